// The page: the library's module (gmpe_web.js, a factory createGmpe), the
// example coefficient file or the user's own, the inputs and the link's
// query, the four views drawn as the inputs change, the table and its CSV,
// and casetab's line for the chosen scenario.
import { Chart } from './chart.js';
import {
  MECHANISMS, periodName, quantity, readList, readMechanism, readOne, readPeriod, readRuptures,
  readTruncation, shortFloat, unit,
} from './numbers.js';
import { PAGE_ROWS, csvText, download, fillTable } from './table.js';
import * as views from './views.js';

const DEFAULT_RUPTURES = [
  '# m   rate (1/yr)  rjb (km)  mech',
  '5.5   0.02         15        S',
  '6.0   0.01         25        S',
  '6.5   0.004        10        R',
  '7.0   0.002        40        R',
  '7.5   0.0005       60        N',
].join('\n');

const DEFAULTS = {
  view: 'spectrum', period: '0.2', m: '5.5, 6.5, 7.5', rjb: '10, 50', v30: '760', mech: 'S',
  trunc: '3', ruptures: DEFAULT_RUPTURES,
};

// The link's parameters, in the order the page writes them.
// A rupture set typed or pasted in, like a coefficient file of the user's,
// is not in the link: the page says so while one is in use.
const PARAMS = ['view', 'period', 'm', 'rjb', 'v30', 'mech', 'trunc'];

const $ = (id) => document.getElementById(id);

let gmpe = null;
let periods = [];
let chart = null;
let lastTable = null;  // {names, heads, columns, view, caption, first}
let firstView = false;

function field(name) {
  return $(name);
}

function viewChosen() {
  const checked = document.querySelector('input[name="view"]:checked');
  return checked ? checked.value : DEFAULTS.view;
}

function setView(v) {
  for (const r of document.querySelectorAll('input[name="view"]')) r.checked = r.value === v;
}

function showError(el, message) {
  el.textContent = message ?? '';
  el.hidden = !message;
}

// A field's error below it, tied to it for assistive technology.
function fieldError(name, message) {
  const input = field(name);
  const el = $(`${name}-error`);
  showError(el, message);
  if (message) input.setAttribute('aria-invalid', 'true');
  else input.removeAttribute('aria-invalid');
}

function fillPeriods() {
  const select = $('period-select');
  const options = [new Option('(not in the file)', '')];
  options[0].disabled = true;
  periods.forEach((p, k) => options.push(new Option(quantity(p), String(k))));
  select.replaceChildren(...options);
}

// The select follows the text: the file's period it names, or none.
function syncPeriodSelect(per) {
  const k = per === undefined ? -1 : periods.indexOf(per);
  $('period-select').value = k < 0 ? '' : String(k);
}

// Every input read as the programs read it; each field's error shown.
function readInputs() {
  const inp = { periods, mech: $('mech').value };
  const per = readPeriod(gmpe, field('period').value, periods);
  fieldError('period', per.error);
  inp.per = per.value;
  inp.perInFile = per.error === undefined;
  syncPeriodSelect(per.value);
  const m = readList(gmpe, 'm', field('m').value);
  fieldError('m', m.error);
  inp.ms = m.values;
  const rjb = readList(gmpe, 'rjb', field('rjb').value);
  fieldError('rjb', rjb.error);
  inp.rjbs = rjb.values;
  const v30 = readOne(gmpe, 'v30', field('v30').value);
  fieldError('v30', v30.error);
  inp.v30 = v30.value;
  const trunc = readTruncation(gmpe, field('trunc').value);
  fieldError('trunc', trunc.error);
  inp.trunc = trunc.value;
  const rup = readRuptures(gmpe, field('ruptures').value);
  fieldError('ruptures', rup.error);
  inp.ruptures = rup.value;
  $('ruptures-note').hidden = field('ruptures').value === DEFAULTS.ruptures;
  return inp;
}

function drawCasetab(inp) {
  const line = $('casetab-line');
  const note = $('casetab-note');
  $('casetab-header').textContent = gmpe.casetabHeader();
  const missing = [['period', inp.per], ['magnitude', inp.ms], ['distance', inp.rjbs], ['V30', inp.v30]]
    .filter(([, v]) => v === undefined).map(([n]) => n);
  if (missing.length) {
    line.textContent = '';
    showError(note, `casetab's line waits for a valid ${missing.join(', ')}.`);
    return;
  }
  showError(note, '');
  line.textContent = gmpe.casetabLine(inp.per, inp.ms[0], inp.rjbs[0], inp.v30, inp.mech);
  const number = MECHANISMS.find((x) => x.letter === inp.mech).number;
  $('casetab-scenario').textContent = `per ${shortFloat(inp.per)}, m ${shortFloat(inp.ms[0])}, `
    + `rjb ${shortFloat(inp.rjbs[0])}, v30 ${shortFloat(inp.v30)}, imech ${number}`;
}

// What each view needs, by the name the user sees.
const NEEDS = {
  spectrum: [['ms', 'magnitudes'], ['rjbs', 'distances'], ['v30', 'V30']],
  distance: [['perInFile', 'period'], ['ms', 'magnitudes'], ['v30', 'V30']],
  magnitude: [['perInFile', 'period'], ['rjbs', 'distances'], ['v30', 'V30']],
  hazard: [['perInFile', 'period'], ['v30', 'V30'], ['trunc', 'truncation'], ['ruptures', 'rupture set']],
};

function drawView(inp) {
  const view = viewChosen();
  document.body.dataset.view = view;
  $('hazard-inputs').hidden = view !== 'hazard';
  const missing = NEEDS[view].filter(([k]) => inp[k] === undefined || inp[k] === false).map(([, n]) => n);
  const table = $('values');
  if (missing.length) {
    chart.clear(`The ${view} view waits for a valid ${missing.join(', ')}.`);
    table.replaceChildren();
    lastTable = null;
    pageButtons(0, 0);
    return;
  }
  const out = views[view](gmpe, inp);
  if (out.error) {
    chart.clear(`The hazard curve cannot be computed: ${out.error}`);
    table.replaceChildren();
    lastTable = null;
    pageButtons(0, 0);
    return;
  }
  const drawn = chart.draw(out.chart);
  let names;
  let heads;
  if (view === 'hazard') {
    names = out.columnNames;
    heads = out.columnHeads;
  } else {
    names = [...views.SCENARIO_COLUMNS, ...views.VALUE_COLUMNS];
    const u = view === 'spectrum' ? 'g' : unit(inp.per);
    heads = ['per (s)', 'm', 'rjb (km)', 'v30 (m/s)', 'mech', 'status', `y (${u})`, 'sigma', 'tau', 'phi', 'ln_y'];
  }
  const first = lastTable && lastTable.view === view ? lastTable.first : 0;
  lastTable = { names, heads, columns: out.columns, view, caption: `The ${view} view's values`, first };
  showRows(first);
  if (drawn && !firstView) {
    firstView = true;
    performance.mark('gmpe-first-view');
    document.body.dataset.firstView = String(performance.now());
  }
}

// The link of the page as it stands (the truncation outside the hazard view
// only when it is not the default).
function writeQuery() {
  const q = new URLSearchParams();
  const view = viewChosen();
  const values = {
    view,
    period: field('period').value.trim(),
    m: field('m').value.split(',').map((s) => s.trim()).join(','),
    rjb: field('rjb').value.split(',').map((s) => s.trim()).join(','),
    v30: field('v30').value.trim(),
    mech: $('mech').value,
    trunc: field('trunc').value.trim(),
  };
  for (const name of PARAMS) {
    if (name === 'trunc' && view !== 'hazard' && values.trunc === DEFAULTS.trunc) continue;
    q.set(name, values[name]);
  }
  history.replaceState(null, '', `${location.pathname}?${q.toString()}`);
}

// One page of the table's rows, from `first` on, and the buttons to the
// others.
function showRows(first) {
  const t = lastTable;
  t.first = fillTable($('values'), t.caption, t.names, t.heads, t.columns, first);
  pageButtons(t.first, t.columns[t.names[0]].length);
}

function pageButtons(first, n) {
  $('rows-previous').disabled = first === 0;
  $('rows-next').disabled = first + PAGE_ROWS >= n;
  $('rows-shown').textContent = n > PAGE_ROWS ? `rows ${first + 1} to ${Math.min(n, first + PAGE_ROWS)} of ${n}` : '';
}

// The link follows the inputs a moment after they change: the browser's
// history takes tens of milliseconds a call and limits how often it may be
// called, which a redraw on each key need not wait for.
let queryTimer = null;
function queueQuery() {
  clearTimeout(queryTimer);
  queryTimer = setTimeout(() => {
    queryTimer = null;
    writeQuery();
    document.body.dataset.query = location.search;
  }, 200);
}

function update(initial = false) {
  const inp = readInputs();
  drawCasetab(inp);
  drawView(inp);
  if (!initial) queueQuery();
}

// The link's query: each value read as the inputs are; a bad one is named,
// with its value, in the page's query error, and the input keeps its
// default.
function applyQuery() {
  const q = new URLSearchParams(location.search);
  const errors = [];
  const bad = (name, value, why) => errors.push(`${name}=${value}: ${why}`);
  for (const [name, value] of q) {
    switch (name) {
      case 'view': {
        const v = value.trim().toLowerCase();
        if (views.VIEWS.includes(v)) setView(v);
        else bad(name, value, `not a view (${views.VIEWS.join(', ')})`);
        break;
      }
      case 'period': {
        const r = readPeriod(gmpe, value, periods);
        if (r.error === undefined) field('period').value = value.trim();
        else bad(name, value, r.error);
        break;
      }
      case 'm':
      case 'rjb': {
        const r = readList(gmpe, name, value);
        if (r.error === undefined) field(name).value = value.split(',').map((s) => s.trim()).join(', ');
        else bad(name, value, r.error);
        break;
      }
      case 'v30': {
        const r = readOne(gmpe, name, value);
        if (r.error === undefined) field(name).value = value.trim();
        else bad(name, value, r.error);
        break;
      }
      case 'mech': {
        const r = readMechanism(value);
        if (r.error === undefined) $('mech').value = r.value;
        else bad(name, value, r.error);
        break;
      }
      case 'trunc': {
        const r = readTruncation(gmpe, value);
        if (r.error === undefined) field(name).value = value.trim();
        else bad(name, value, r.error);
        break;
      }
      default:
        bad(name, value, `not a parameter of the page (${PARAMS.join(', ')})`);
    }
  }
  const box = $('query-error');
  if (errors.length) {
    const head = document.createElement('p');
    head.textContent = errors.length === 1
      ? "The link has a value the page cannot use; that input keeps the page's default:"
      : "The link has values the page cannot use; those inputs keep the page's defaults:";
    const list = document.createElement('ul');
    for (const e of errors) {
      const li = document.createElement('li');
      li.textContent = e;
      list.append(li);
    }
    box.replaceChildren(head, list);
    box.hidden = false;
  }
}

async function openCoefficientFile(input) {
  const file = input.files && input.files[0];
  if (!file) return;
  const text = await file.text();
  input.value = '';
  const message = gmpe.loadCoeffsNamed(file.name, text);
  const error = $('coeffs-error');
  if (message !== '') {
    // The model in use is unchanged: so is everything the page shows.
    showError(error, message);
    return;
  }
  showError(error, '');
  periods = Array.from(gmpe.periods());
  fillPeriods();
  $('coeffs-status').textContent = `Coefficients: ${file.name}, your own file. `
    + 'It is not in the link: a link opens with the example file.';
  $('coeffs-status').dataset.own = 'true';
  update();
}

function bind() {
  for (const name of ['period', 'm', 'rjb', 'v30', 'trunc', 'ruptures']) {
    field(name).addEventListener('input', () => update());
  }
  $('mech').addEventListener('change', () => update());
  for (const r of document.querySelectorAll('input[name="view"]')) r.addEventListener('change', () => update());
  $('period-select').addEventListener('change', (e) => {
    const k = Number(e.target.value);
    const p = periods[k];
    field('period').value = p > 0 ? shortFloat(p) : periodName(p);
    update();
  });
  $('coeffs-file').addEventListener('change', (e) => {
    openCoefficientFile(e.target).catch((err) => showError($('coeffs-error'), String(err)));
  });
  $('download-csv').addEventListener('click', () => {
    if (lastTable) download(`gmpe-${lastTable.view}.csv`, csvText(lastTable.names, lastTable.columns));
  });
  $('rows-previous').addEventListener('click', () => {
    if (lastTable) showRows(Math.max(0, lastTable.first - PAGE_ROWS));
  });
  $('rows-next').addEventListener('click', () => {
    if (lastTable) showRows(lastTable.first + PAGE_ROWS);
  });
  $('inputs').addEventListener('submit', (e) => e.preventDefault());
}

function setDefaults() {
  setView(DEFAULTS.view);
  for (const name of ['period', 'm', 'rjb', 'v30', 'trunc', 'ruptures']) field(name).value = DEFAULTS[name];
  $('mech').value = DEFAULTS.mech;
}

async function start() {
  const status = $('load-status');
  setDefaults();
  gmpe = await createGmpe(); // eslint-disable-line no-undef
  const response = await fetch('coeffs.txt');
  if (!response.ok) throw new Error(`coeffs.txt: ${response.status} ${response.statusText}`);
  const message = gmpe.loadCoeffsNamed('coeffs.txt', await response.text());
  if (message !== '') throw new Error(message);
  periods = Array.from(gmpe.periods());
  fillPeriods();
  $('coeffs-status').textContent = 'Coefficients: coeffs.txt, the illustrative example file.';
  chart = new Chart($('chart'), $('legend'), $('chart-note'));
  applyQuery();
  bind();
  update(true);
  status.hidden = true;
  document.body.dataset.state = 'ready';
}

start().catch((err) => {
  const status = $('load-status');
  status.textContent = `The page could not start: ${err && err.message ? err.message : err}`;
  status.classList.add('error');
  status.hidden = false;
  document.body.dataset.state = 'failed';
});
