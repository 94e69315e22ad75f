// The table of a view's values and its CSV file.  The table shows the first
// rows, rounded for reading; the CSV has every row, each number as
// JavaScript prints it (the float the model used or gave, exactly).
import { shortFloat } from './numbers.js';

// Rows a page of the table shows: a page of a view of thousands of
// scenarios is laid out in a few milliseconds, where all of them would hold
// each redraw for a tenth of a second.
export const PAGE_ROWS = 50;

function shown(v) {
  if (typeof v !== 'number') return String(v);
  if (!Number.isFinite(v)) return String(v);
  return shortFloat(Number(v.toPrecision(5)));
}

const ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
function escaped(text) {
  return text.replace(/[&<>"']/g, (c) => ENTITIES[c]);
}

function csvField(v) {
  const s = String(v);
  return /[",\n]/.test(s) ? `"${s.replace(/"/g, '""')}"` : s;
}

// names: the columns' keys in `columns`; heads: what the table's head
// shows; the rows from `first` (a multiple of PAGE_ROWS) on, one page.
// Returns the first row shown (first, or 0 when the table is shorter).
export function fillTable(table, caption, names, heads, columns, first = 0) {
  const n = columns[names[0]].length;
  const start = first < n ? first : 0;
  const end = Math.min(n, start + PAGE_ROWS);
  const cap = document.createElement('caption');
  cap.textContent = n > PAGE_ROWS
    ? `${caption}: rows ${start + 1} to ${end} of ${n} (the CSV file has them all)`
    : `${caption}: ${n} row${n === 1 ? '' : 's'}`;
  const head = document.createElement('thead');
  const hr = head.insertRow();
  for (const h of heads) {
    const th = document.createElement('th');
    th.scope = 'col';
    th.textContent = h;
    hr.append(th);
  }
  // The rows as one piece of markup, parsed at once: several times quicker
  // than a node made for each cell (every text escaped).
  const body = document.createElement('tbody');
  const rows = [];
  for (let i = start; i < end; i += 1) {
    rows.push(`<tr>${names.map((name) => `<td>${escaped(shown(columns[name][i]))}</td>`).join('')}</tr>`);
  }
  body.innerHTML = rows.join('');
  table.replaceChildren(cap, head, body);
  table.dataset.rows = String(n);
  return start;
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
