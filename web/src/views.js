// The four views: the scenarios each draws, evaluated in one call of the
// module, and what the chart and the table show of them.
import { BAND_LABEL } from './chart.js';
import { mechanismName, periodName, quantity, shortFloat, unit } from './numbers.js';

export const VIEWS = ['spectrum', 'distance', 'magnitude', 'hazard'];

// n values from a to b (a, b > 0), evenly spaced on a log axis, as floats.
function logSpaced(a, b, n) {
  const out = [];
  for (let k = 0; k < n; k += 1) out.push(Math.fround(a * (b / a) ** (k / (n - 1))));
  return out;
}

// The sweeps of the distance and magnitude views.
export const DISTANCES = logSpaced(1, 300, 121);
export const MAGNITUDES = Array.from({ length: 91 }, (_, k) => Math.fround(4 + 0.05 * k));

// The scenario columns and the values of a table, by name.
export const SCENARIO_COLUMNS = ['per', 'm', 'rjb', 'v30', 'mech', 'status'];
export const VALUE_COLUMNS = ['y', 'sigma', 'tau', 'phi', 'ln_y'];

// Evaluates a list of scenarios (arrays per, m, rjb, v30 and a string of
// mechanism letters) in one call; the table's columns by name.
function evaluate(gmpe, s) {
  const r = gmpe.evaluate(s.per, s.m, s.rjb, s.v30, s.mech);
  const columns = {
    per: s.per, m: s.m, rjb: s.rjb, v30: s.v30, mech: Array.from(s.mech), status: r.status,
  };
  for (const name of VALUE_COLUMNS) columns[name] = r[name];
  return columns;
}

function scenarios() {
  return { per: [], m: [], rjb: [], v30: [], mech: '' };
}

function push(s, per, m, rjb, v30, mech) {
  s.per.push(per);
  s.m.push(m);
  s.rjb.push(rjb);
  s.v30.push(v30);
  s.mech += mech;
}

// The curves of a set of evaluated scenarios: n points each, in order.
function curves(columns, labels, n) {
  const { y, sigma } = columns;
  return labels.map((label, c) => {
    const mid = y.slice(c * n, (c + 1) * n);
    const s = sigma.slice(c * n, (c + 1) * n);
    return {
      label,
      y: mid,
      lo: mid.map((v, k) => v / Math.exp(s[k])),
      hi: mid.map((v, k) => v * Math.exp(s[k])),
    };
  });
}

// Why a curve of the scenarios has nothing to draw: the first status that is
// not "ok", else no value above 0.
function nothing(columns, title) {
  const bad = columns.status.find((s) => s !== 'ok');
  return `Nothing to draw for ${title}: ${bad ?? 'the model gives no value above 0 here'}.`;
}

// The parts of a title that every curve shares.
function title(parts) {
  return parts.filter((p) => p !== null).join(', ');
}

// in: {per, ms, rjbs, v30, mech, periods}.  The spectrum: a curve per
// magnitude at the first distance, over the file's periods of SA.
export function spectrum(gmpe, inp) {
  const pers = inp.periods.filter((p) => p > 0).sort((a, b) => a - b);
  const r = inp.rjbs[0];
  const s = scenarios();
  for (const m of inp.ms) for (const p of pers) push(s, p, m, r, inp.v30, inp.mech);
  const columns = evaluate(gmpe, s);
  const t = title([
    inp.ms.length === 1 ? `M ${shortFloat(inp.ms[0])}` : null,
    `Rjb = ${shortFloat(r)} km`, `V30 = ${shortFloat(inp.v30)} m/s`, mechanismName(inp.mech),
  ]);
  return {
    columns,
    chart: {
      title: t, xLabel: 'Period T (s)', yLabel: 'Spectral acceleration SA (g)', x: pers,
      curves: curves(columns, inp.ms.map((m) => `M ${shortFloat(m)}`), pers.length),
      bands: true, nothing: nothing(columns, t),
    },
  };
}

export function distance(gmpe, inp) {
  const s = scenarios();
  for (const m of inp.ms) for (const r of DISTANCES) push(s, inp.per, m, r, inp.v30, inp.mech);
  const columns = evaluate(gmpe, s);
  const t = title([quantity(inp.per), mechanismName(inp.mech), `V30 = ${shortFloat(inp.v30)} m/s`]);
  return {
    columns,
    chart: {
      title: t, xLabel: 'Rjb (km)', yLabel: `${quantity(inp.per)} (${unit(inp.per)})`, x: DISTANCES,
      curves: curves(columns, inp.ms.map((m) => `M ${shortFloat(m)}`), DISTANCES.length),
      bands: true, nothing: nothing(columns, t),
    },
  };
}

export function magnitude(gmpe, inp) {
  const s = scenarios();
  for (const r of inp.rjbs) for (const m of MAGNITUDES) push(s, inp.per, m, r, inp.v30, inp.mech);
  const columns = evaluate(gmpe, s);
  const t = title([quantity(inp.per), mechanismName(inp.mech), `V30 = ${shortFloat(inp.v30)} m/s`]);
  return {
    columns,
    chart: {
      title: t, xLabel: 'Magnitude M', yLabel: `${quantity(inp.per)} (${unit(inp.per)})`, x: MAGNITUDES,
      curves: curves(columns, inp.rjbs.map((r) => `Rjb = ${shortFloat(r)} km`), MAGNITUDES.length),
      bands: true, nothing: nothing(columns, t), logX: false,
    },
  };
}

// The levels of a hazard curve: g, or cm/s for peak velocity.
export function hazardLevels(per) {
  return per < 0 ? logSpaced(0.1, 500, 49) : logSpaced(0.001, 5, 49);
}

// in: also {trunc, ruptures: {m, rate, rjb, mech}}.  Returns {error} when the
// library refuses the inputs.
export function hazard(gmpe, inp) {
  const levels = hazardLevels(inp.per);
  const rup = inp.ruptures;
  const r = gmpe.hazardCurve(inp.per, levels, rup.m, rup.rate, rup.rjb, rup.mech, inp.v30, inp.trunc, 0);
  if (r.error !== '') return { error: r.error.trim() };
  const values = Array.from(r.values);
  const u = unit(inp.per);
  const t = title([`Hazard curves, ${periodName(inp.per)}`, 'annual rate of exceedance']);
  const truncation = Number.isFinite(inp.trunc) ? `truncated at ${shortFloat(inp.trunc)}σ` : 'no truncation';
  return {
    columns: { level: levels, rate: values },
    columnNames: ['level', 'rate'],
    columnHeads: [`level (${u})`, 'annual rate of exceedance (1/yr)'],
    chart: {
      title: t,
      xLabel: `${periodName(inp.per)} (${u})`,
      yLabel: 'annual rate of exceedance (1/yr)',
      x: levels,
      curves: [{
        label: `site: V30 = ${shortFloat(inp.v30)} m/s, ${rup.m.length} rupture${rup.m.length === 1 ? '' : 's'}, ${truncation}`,
        y: values,
      }],
      bands: false,
      points: true,
      nothing: 'Nothing to draw: the rate of exceedance is 0 at every level (every curve is 0).',
    },
  };
}

export { BAND_LABEL };
