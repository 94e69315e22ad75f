// The table of a view's values and its CSV file.  The table shows the first
// rows, rounded for reading; the CSV has every row, each number as
// JavaScript prints it (the float the model used or gave, exactly).
import { shortFloat } from './numbers.js';

export const SHOWN_ROWS = 300;

function shown(v) {
  if (typeof v !== 'number') return String(v);
  if (!Number.isFinite(v)) return String(v);
  return shortFloat(Number(v.toPrecision(5)));
}

function csvField(v) {
  const s = String(v);
  return /[",\n]/.test(s) ? `"${s.replace(/"/g, '""')}"` : s;
}

// names: the columns' keys in `columns`; heads: what the table's head shows.
export function fillTable(table, caption, names, heads, columns) {
  const n = columns[names[0]].length;
  const cap = document.createElement('caption');
  cap.textContent = n > SHOWN_ROWS
    ? `${caption}: the first ${SHOWN_ROWS} of ${n} rows (the CSV file has them all)`
    : `${caption}: ${n} row${n === 1 ? '' : 's'}`;
  const head = document.createElement('thead');
  const hr = head.insertRow();
  for (const h of heads) {
    const th = document.createElement('th');
    th.scope = 'col';
    th.textContent = h;
    hr.append(th);
  }
  const body = document.createElement('tbody');
  for (let i = 0; i < Math.min(n, SHOWN_ROWS); i += 1) {
    const row = body.insertRow();
    for (const name of names) row.insertCell().textContent = shown(columns[name][i]);
  }
  table.replaceChildren(cap, head, body);
}

export function csvText(names, columns) {
  const n = columns[names[0]].length;
  const lines = [names.join(',')];
  for (let i = 0; i < n; i += 1) lines.push(names.map((name) => csvField(columns[name][i])).join(','));
  return `${lines.join('\n')}\n`;
}

// Offers text as a file to download (a Blob, nothing sent anywhere).
export function download(name, text) {
  const url = URL.createObjectURL(new Blob([text], { type: 'text/csv' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}
