// The web page in a real browser (headless Chromium through playwright-core,
// which brings no browser of its own): casetab's lines, the redraw, the
// coefficient file's errors, the link's errors, the CSV, the keyboard, the
// network, and a screenshot of each view.
//
//   node page.test.mjs --page DIR --npm DIR --casetab FILE.js --coeffs FILE --screenshots DIR
//
// The expected lines are casetab's own: the test writes a control file of
// the scenarios and runs casetab (FILE.js under node, or the program that
// GMPE_CASETAB names) on it.  Exits 77 (skipped) when no Chromium is found
// (CHROMIUM, or chromium on PATH).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { parseArgs } from 'node:util';
import { serve } from './server.mjs';

const { values: args } = parseArgs({
  options: {
    page: { type: 'string' },
    npm: { type: 'string' },
    casetab: { type: 'string' },
    coeffs: { type: 'string' },
    screenshots: { type: 'string' },
  },
});
for (const name of ['page', 'npm', 'casetab', 'coeffs', 'screenshots']) {
  if (!args[name]) {
    console.error(`page.test.mjs: --${name} is needed`);
    process.exit(2);
  }
}

function findChromium() {
  if (process.env.CHROMIUM) {
    if (fs.existsSync(process.env.CHROMIUM)) return process.env.CHROMIUM;
    console.log(`# CHROMIUM=${process.env.CHROMIUM} does not exist; looking on PATH`);
  }
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = path.join(dir, name);
      try {
        fs.accessSync(file, fs.constants.X_OK);
        return file;
      } catch {
        // not here
      }
    }
  }
  return null;
}

const chromiumPath = findChromium();
if (!chromiumPath) {
  console.log('SKIP: no Chromium (set CHROMIUM, or put chromium on PATH)');
  process.exit(77);
}

const require = createRequire(path.join(path.resolve(args.npm), 'package.json'));
const { chromium } = require('playwright-core');

const WAIT = 60_000; // generous: the machine may be loaded
const TEST = { timeout: 120_000 };

// ---- casetab, the source of the expected lines ----

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'gmpe-web-test-'));

// Runs casetab in a directory of its own on a control file listing the
// scenarios (per, m, rjb, v30, imech as text), with the coefficient file
// `coeffsName` of the text `coeffsText`.  Returns {status, console, lines}.
function runCasetab(tag, scenarios, coeffsName = 'coeffs.txt', coeffsText = null) {
  const dir = path.join(scratch, tag);
  fs.mkdirSync(dir);
  if (coeffsText === null) fs.copyFileSync(args.coeffs, path.join(dir, coeffsName));
  else fs.writeFileSync(path.join(dir, coeffsName), coeffsText);
  const ctl = [
    '! the web page test\'s scenarios',
    'Scenarios of the web page test',
    '! coefficient file',
    coeffsName,
    '! output file',
    'casetab.out',
    '! per  M  Rjb  V30  imech',
    ...scenarios.map((s) => s.join('  ')),
    'STOP',
    '',
  ].join('\n');
  fs.writeFileSync(path.join(dir, 'web.ctl'), ctl);
  const [cmd, cmdArgs] = process.env.GMPE_CASETAB
    ? [process.env.GMPE_CASETAB, ['web.ctl']]
    : [process.execPath, [path.resolve(args.casetab), 'web.ctl']];
  const r = spawnSync(cmd, cmdArgs, { cwd: dir, input: '', encoding: 'utf8', timeout: WAIT });
  const out = path.join(dir, 'casetab.out');
  const lines = fs.existsSync(out) ? fs.readFileSync(out, 'utf8').split('\n') : [];
  if (lines.at(-1) === '') lines.pop();
  return { status: r.status, console: `${r.stdout}${r.stderr}`, lines };
}

const NUMBER = { U: -1, S: 0, N: 1, R: 2 };

// The scenarios: [period as the link gives it, period as the control file
// gives it, m, rjb, v30, mechanism].  Every kind of period (PGA, PGV, SA at
// short and long periods), the four mechanisms, V30 in the nonlinear site
// range (150 to 300 m/s) and above it.
const SCENARIOS = [
  ['0.2', '0.2', '6.5', '10', '760', 'S'],
  ['PGA', '0', '5.0', '10', '760', 'U'],
  ['0', '0.0', '7.0', '0', '270', 'S'],
  ['PGA', '0', '7.5', '50', '180', 'R'],
  ['0', '0', '6.0', '200', '760', 'N'],
  ['PGV', '-1', '6.5', '20', '360', 'S'],
  ['-1', '-1.0', '8.0', '5', '250', 'R'],
  ['-1', '-1', '5.5', '30', '150', 'N'],
  ['pgv', '-1', '7.2', '12', '1100', 'U'],
  ['0.01', '0.01', '6.0', '15', '1100', 'U'],
  ['SA(0.05)', '0.05', '5.8', '3', '200', 'S'],
  ['0.1', '0.10', '6.3', '8', '300', 'N'],
  ['SA(0.2)', '0.2', '4.5', '30', '560', 'N'],
  ['0.3', '0.3', '7.1', '2.5', '180', 'R'],
  ['0.5', '0.5', '6.8', '40', '220', 'U'],
  ['SA(1)', '1.0', '7.0', '30', '760', 'R'],
  ['1', '1', '6.2', '1', '155', 'S'],
  ['2', '2', '7.7', '80', '280', 'N'],
  ['3', '3.0', '7.5', '100', '300', 'U'],
  ['SA(5)', '5', '8.2', '150', '190', 'R'],
  ['7.5', '7.5', '6.9', '25', '450', 'S'],
  ['10', '10.0', '8.0', '60', '400', 'S'],
  ['10', '10', '7.4', '0.5', '240', 'R'],
  ['0.15', '0.15', '6.66', '17.3', '173.2', 'N'],
  ['1.5', '1.5', '5.25', '7.75', '1500', 'U'],
];

// ---- the server and the browser ----

let server;
let context;
let userDataDir;
const offsite = [];
let firstViewMs = null;
let redrawMs = null;
let redrawSameMs = null;

before(async () => {
  server = await serve(args.page);
  userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'gmpe-web-chromium-'));
  const flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) flags.push('--no-sandbox');
  context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: chromiumPath,
    headless: true,
    args: flags,
    acceptDownloads: true,
    viewport: { width: 1280, height: 900 },
    timeout: WAIT,
  });
  context.setDefaultTimeout(WAIT);
  // Every request the page makes is seen here: one for anywhere but the
  // test's server is recorded and refused.
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith(server.url)) return route.continue();
    offsite.push(url);
    return route.abort();
  });
  context.on('request', (req) => {
    const url = req.url();
    if (!url.startsWith(server.url) && !url.startsWith('blob:') && !url.startsWith('data:')) offsite.push(url);
  });
});

after(async () => {
  if (context) await context.close();
  if (server) await server.close();
  if (userDataDir) fs.rmSync(userDataDir, { recursive: true, force: true });
  fs.rmSync(scratch, { recursive: true, force: true });
});

// A new tab on the page with the query; resolves once the page has started.
async function open(query = '', viewport = null) {
  const page = await context.newPage();
  if (viewport) await page.setViewportSize(viewport);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.errors = errors;
  await go(page, query);
  return page;
}

// Loads the page with the query in a tab; resolves once it has started.
async function go(page, query) {
  await page.goto(`${server.url}index.html${query}`);
  await page.waitForFunction(() => document.body.dataset.state !== undefined, null, { timeout: WAIT });
  const state = await page.evaluate(() => document.body.dataset.state);
  assert.equal(state, 'ready', `the page did not start: ${await page.textContent('#load-status')} ${page.errors ?? ''}`);
}

function query(s) {
  const [period, , m, rjb, v30, mech] = s;
  return `?${new URLSearchParams({ period, m, rjb, v30, mech })}`;
}

const text = (page, sel) => page.$eval(sel, (el) => el.textContent);

// ---- the tests ----

test('index.html?period=0.2&m=6.5&rjb=10&v30=760&mech=S shows casetab\'s line', TEST, async () => {
  const expected = runCasetab('one', [['0.2', '6.5', '10', '760', '0']]);
  assert.equal(expected.status, 0, expected.console);
  assert.equal(expected.lines.length, 2, expected.console);
  const page = await open('?period=0.2&m=6.5&rjb=10&v30=760&mech=S');
  assert.equal(await text(page, '#casetab-header'), expected.lines[0]);
  assert.equal(await text(page, '#casetab-line'), expected.lines[1]);
  assert.equal(await page.$eval('#query-error', (el) => el.hidden), true);
  await page.waitForSelector('#chart canvas');
  firstViewMs = await page.evaluate(() => {
    const mark = performance.getEntriesByName('gmpe-first-view')[0];
    return mark ? mark.startTime : null;
  });
  assert.notEqual(firstViewMs, null, 'the page marks its first chart drawn');
  await page.close();
});

test(`casetab's line for ${SCENARIOS.length} scenarios from the link`, TEST, async () => {
  const expected = runCasetab('table', SCENARIOS.map(([, per, m, rjb, v30, mech]) => [per, m, rjb, v30, NUMBER[mech]]));
  assert.equal(expected.status, 0, expected.console);
  assert.equal(expected.lines.length, SCENARIOS.length + 1, `one line a scenario:\n${expected.console}`);
  const page = await context.newPage();
  for (let k = 0; k < SCENARIOS.length; k += 1) {
    await go(page, query(SCENARIOS[k]));
    assert.equal(await page.$eval('#query-error', (el) => el.hidden), true, `no query error for ${query(SCENARIOS[k])}`);
    assert.equal(await text(page, '#casetab-header'), expected.lines[0]);
    assert.equal(await text(page, '#casetab-line'), expected.lines[k + 1], `the line of ${query(SCENARIOS[k])}`);
  }
  await page.close();
});

test('a scenario without a result shows casetab\'s own message', TEST, async () => {
  const normal = runCasetab('normal10', [['10', '6.5', '10', '760', '1']]);
  const line = normal.console.split('\n').find((l) => l.includes('Normal fault motion'));
  assert.ok(line, normal.console);
  const page = await open('?period=10&m=6.5&rjb=10&v30=760&mech=N');
  assert.equal(await text(page, '#casetab-line'), line);

  // A period the file lacks, typed: the page says so at the field, and the
  // line is casetab's message for such a scenario (two lines).
  const missing = runCasetab('per033', [['0.33', '6.5', '10', '760', '1']]);
  const lines = missing.console.split('\n');
  const at = lines.findIndex((l) => l.startsWith(' per not found'));
  assert.ok(at >= 0, missing.console);
  await page.fill('#period', '0.33');
  await page.waitForSelector('#period-error:not([hidden])');
  assert.match(await text(page, '#period-error'), /0\.33 s is not a period of the coefficient file/);
  assert.equal(await text(page, '#casetab-line'), `${lines[at]}\n${lines[at + 1]}`);
  await page.close();
});

test('changing an input redraws the chart and the table and rewrites the link', TEST, async () => {
  const page = await open('?view=distance&period=PGA&m=6.5&rjb=10&v30=760&mech=S');
  await page.waitForSelector('#chart canvas');
  const before = {
    canvas: await page.$eval('#chart canvas', (c) => c.toDataURL()),
    table: await text(page, '#values'),
    legend: await text(page, '#legend'),
    draws: await page.$eval('#chart', (el) => el.dataset.draws),
  };
  await page.fill('#m', '5, 7.5');
  await page.waitForFunction((d) => document.getElementById('chart').dataset.draws !== d, before.draws);
  assert.notEqual(await page.$eval('#chart canvas', (c) => c.toDataURL()), before.canvas);
  assert.notEqual(await text(page, '#values'), before.table);
  const legend = await text(page, '#legend');
  assert.notEqual(legend, before.legend);
  assert.match(legend, /M 5.*M 7\.5/);
  // The link follows a moment later.
  await page.waitForFunction(() => new URLSearchParams(location.search).get('m') === '5,7.5');
  // A redraw of a few thousand scenarios (20 magnitudes x 121 distances,
  // evaluated in one call), timed from the input to the chart drawn (uPlot
  // draws in a microtask, before the next task): printed, not asserted.
  const timed = (id, value) => page.evaluate(async ([i, v]) => {
    const el = document.getElementById(i);
    const t0 = performance.now();
    el.value = v;
    el.dispatchEvent(new Event('input'));
    await new Promise((done) => { setTimeout(done, 0); });
    return (performance.now() - t0).toFixed(1);
  }, [id, value]);
  redrawMs = await timed('m', Array.from({ length: 20 }, (_, k) => 4 + 0.25 * k).join(', '));
  assert.equal(await page.$$eval('#legend li', (li) => li.length), 21);
  redrawSameMs = await timed('v30', '300');
  assert.match(await text(page, '#chart .u-title'), /V30 = 300 m\/s/);
  // A bad value is named at its field; the link keeps what the user typed.
  await page.fill('#v30', '760x');
  await page.waitForSelector('#v30-error:not([hidden])');
  assert.match(await text(page, '#v30-error'), /760x/);
  await page.close();
});

test('a rupture set of the user\'s redraws the hazard curve and is said not to be in the link', TEST, async () => {
  const page = await open('?view=hazard&period=0.2&v30=760');
  assert.equal(await page.$eval('#ruptures-note', (el) => el.hidden), true);
  const draws = await page.$eval('#chart', (el) => el.dataset.draws);
  const table = await text(page, '#values');
  await page.fill('#ruptures', '6.8 0.01 12 R\n5.0 0.1 30 U');
  await page.waitForFunction((d) => document.getElementById('chart').dataset.draws !== d, draws);
  assert.notEqual(await text(page, '#values'), table);
  assert.equal(await page.$eval('#ruptures-note', (el) => el.hidden), false);
  await page.waitForFunction(() => document.body.dataset.query !== undefined);
  const q = new URL(page.url()).searchParams;
  assert.equal(q.get('view'), 'hazard');
  assert.equal(q.has('ruptures'), false, 'the rupture set is not in the link');
  await page.close();
});

test('a bad coefficient file shows the loader\'s message, and nothing else changes', TEST, async () => {
  const good = fs.readFileSync(args.coeffs, 'utf8').split('\n');
  const badText = [...good.slice(0, 6), '   0.25   0.097   0.127  -0.113  abc', ...good.slice(6)].join('\n');
  const expected = runCasetab('badcoeffs', [['0.2', '6.5', '10', '760', '0']], 'bad_coeffs.txt', badText);
  assert.equal(expected.status, 2, expected.console);
  const message = expected.console.split('\n').find((l) => l.includes('input error:'));
  assert.ok(message, expected.console);

  const page = await open('?period=0.2&m=6.5&rjb=10&v30=760&mech=S');
  const line = await text(page, '#casetab-line');
  const status = await text(page, '#coeffs-status');
  const draws = await page.$eval('#chart', (el) => el.dataset.draws);
  await page.setInputFiles('#coeffs-file', { name: 'bad_coeffs.txt', mimeType: 'text/plain', buffer: Buffer.from(badText) });
  await page.waitForSelector('#coeffs-error:not([hidden])');
  assert.equal(await text(page, '#coeffs-error'), message);
  assert.equal(await text(page, '#casetab-line'), line);
  assert.equal(await text(page, '#coeffs-status'), status);
  assert.equal(await page.$eval('#chart', (el) => el.dataset.draws), draws);

  // A good file of the user's: in use, and the page says so.
  await page.setInputFiles('#coeffs-file', { name: 'my_coeffs.txt', mimeType: 'text/plain', buffer: fs.readFileSync(args.coeffs) });
  await page.waitForFunction(() => document.getElementById('coeffs-status').dataset.own === 'true');
  assert.equal(await page.$eval('#coeffs-error', (el) => el.hidden), true);
  assert.match(await text(page, '#coeffs-status'), /my_coeffs\.txt, your own file.*not in the link/);
  assert.equal(await text(page, '#casetab-line'), line);
  await page.close();
});

test('a bad value in the link is shown, naming the parameter and the value', TEST, async () => {
  const cases = [
    ['period=0.33', /period=0\.33: 0\.33 s is not a period of the coefficient file/],
    ['period=SA(0.33)', /period=SA\(0\.33\): 0\.33 s is not a period/],
    ['period=PGX', /period=PGX: expected a number, found "PGX"/],
    ['m=6.5x', /m=6\.5x: expected a number, found "6\.5x"/],
    ['rjb=10,,20', /rjb=10,,20: item 2: no value/],
    ['v30=fast', /v30=fast: expected a number, found "fast"/],
    ['mech=X', /mech=X: "X" is not a mechanism/],
    ['view=map', /view=map: not a view/],
    ['trunc=-1', /trunc=-1: a truncation is above 0/],
    ['colour=red', /colour=red: not a parameter of the page/],
    ['ruptures=6 0.01 10 S', /ruptures=6 0\.01 10 S: not a parameter of the page/],
  ];
  const page = await context.newPage();
  for (const [q, re] of cases) {
    await go(page, `?${q}`);
    assert.equal(await page.$eval('#query-error', (el) => el.hidden), false, `an error for ${q}`);
    assert.match(await text(page, '#query-error'), re);
  }
  await page.close();
});

test('Download CSV gives every row of the table, numbers in full', TEST, async () => {
  const page = await open('?view=spectrum&m=5,6,7&rjb=20&v30=300&mech=R');
  // The spectrum of two magnitudes has more rows than a page of the table:
  // the table shows them a page at a time, the CSV file all of them.
  const rows = Number(await page.$eval('#values', (t) => t.dataset.rows));
  assert.ok(rows > 50, `more rows than a page: ${rows}`);
  assert.equal(await page.$$eval('#values tbody tr', (trs) => trs.length), 50);
  const firstRow = await text(page, '#values tbody tr');
  await page.click('#rows-next');
  await page.waitForFunction(() => /rows 51 to/.test(document.getElementById('rows-shown').textContent));
  assert.notEqual(await text(page, '#values tbody tr'), firstRow);
  await page.click('#rows-previous');
  await page.waitForFunction(() => /rows 1 to 50 of/.test(document.getElementById('rows-shown').textContent));
  assert.equal(await text(page, '#values tbody tr'), firstRow);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-csv')]);
  assert.equal(download.suggestedFilename(), 'gmpe-spectrum.csv');
  const csv = fs.readFileSync(await download.path(), 'utf8').trimEnd().split('\n');
  assert.equal(csv[0], 'per,m,rjb,v30,mech,status,y,sigma,tau,phi,ln_y');
  assert.equal(csv.length - 1, rows);
  const first = csv[1].split(',');
  assert.equal(first[5], 'ok');
  assert.equal(first[4], 'R');
  // Each value as JavaScript prints the float the model gave, so that it
  // reads back as that float.
  const y = Number(first[6]);
  assert.equal(Math.fround(y), y);
  assert.ok(first[6].length > 8, `a full-precision y: ${first[6]}`);
  await page.close();
});

test('the keyboard moves between the views', TEST, async () => {
  const page = await open('?view=spectrum');
  await page.focus('#view-spectrum');
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction(() => document.body.dataset.view === 'distance');
  await page.waitForFunction(() => new URLSearchParams(location.search).get('view') === 'distance');
  const outline = await page.$eval('#view-distance + label', (el) => getComputedStyle(el).outlineStyle);
  assert.notEqual(outline, 'none', 'the focused tab shows its focus');
  await page.close();
});

const VIEW_AXES = {
  spectrum: ['Period T (s)', 'Spectral acceleration SA (g)'],
  distance: ['Rjb (km)', 'SA(0.2 s) (g)'],
  magnitude: ['Magnitude M', 'SA(0.2 s) (g)'],
  hazard: ['SA(0.2) (g)', 'annual rate of exceedance (1/yr)'],
};

test('a screenshot of each view, and of the page on a phone', TEST, async () => {
  fs.mkdirSync(args.screenshots, { recursive: true });
  for (const [view, axes] of Object.entries(VIEW_AXES)) {
    const page = await open(`?view=${view}&period=0.2&m=5.5,6.5,7.5&rjb=10,50&v30=760&mech=S`);
    await page.waitForSelector('#chart canvas');
    // uPlot draws the axes' labels on its canvas; the chart's description
    // names them for assistive technology.
    const described = await page.$eval('#chart .uplot', (el) => el.getAttribute('aria-label'));
    for (const label of axes) assert.ok(described.includes(label), `${view}: the axis "${label}" in "${described}"`);
    assert.ok((await text(page, '#chart .u-title')).length > 0, `${view}: a title`);
    assert.ok((await text(page, '#legend')).length > 0, `${view}: a legend`);
    await page.screenshot({ path: path.join(args.screenshots, `${view}.png`), fullPage: false });
    assert.deepEqual(page.errors, []);
    await page.close();
  }
  const phone = await open('?view=spectrum', { width: 390, height: 844 });
  await phone.waitForSelector('#chart canvas');
  const fits = await phone.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth + 1);
  assert.ok(fits, 'nothing wider than a phone\'s screen');
  const chartWidth = await phone.$eval('#chart canvas', (c) => c.getBoundingClientRect().width);
  assert.ok(chartWidth <= 390, `the chart fits the phone: ${chartWidth}`);
  await phone.screenshot({ path: path.join(args.screenshots, 'phone.png'), fullPage: true });
  await phone.close();
});

test('no request leaves the test\'s server on 127.0.0.1', TEST, async () => {
  assert.deepEqual(offsite, []);
  const served = new Set(server.requests.map((u) => new URL(u, server.url).pathname));
  for (const file of ['/index.html', '/app.js', '/style.css', '/gmpe_web.js', '/gmpe_web.wasm', '/coeffs.txt']) {
    assert.ok(served.has(file), `${file} served`);
  }
});

test('the page\'s size and its time to the first view', TEST, () => {
  const size = (f) => fs.statSync(path.join(args.page, f)).size;
  const kib = (n) => `${n} bytes (${(n / 1024).toFixed(1)} KiB)`;
  console.log(`# gmpe_web.wasm ${kib(size('gmpe_web.wasm'))}, gmpe_web.js ${kib(size('gmpe_web.js'))}, `
    + `app.js ${kib(size('app.js'))}, style.css ${kib(size('style.css'))}`);
  console.log(`# time to the first view (navigation start to the first chart drawn): ${firstViewMs?.toFixed(0)} ms`);
  console.log(`# a redraw of the distance view, 20 magnitudes x 121 distances: ${redrawMs} ms as a new chart, `
    + `${redrawSameMs} ms as new data on the same chart (another V30)`);
  assert.notEqual(firstViewMs, null);
});

process.on('exit', () => {
  // a run stopped part-way leaves no scratch files behind
  fs.rmSync(scratch, { recursive: true, force: true });
});
