// Numbers as the programs read them.  Every number that the user types or
// that the link gives goes through the library's free-form reader
// (gmpe.readNumber), so that a scenario of the page is, bit for bit, the one
// that casetab reads from the same text.  The reader's value is a float held
// exactly in a double.

// The mechanisms: the letter the library takes, casetab's number, the name.
export const MECHANISMS = [
  { letter: 'U', number: -1, name: 'unspecified mechanism' },
  { letter: 'S', number: 0, name: 'strike-slip' },
  { letter: 'N', number: 1, name: 'normal' },
  { letter: 'R', number: 2, name: 'reverse' },
];

export function mechanismName(letter) {
  const m = MECHANISMS.find((x) => x.letter === letter);
  return m ? m.name : `mechanism ${letter}`;
}

// The shortest decimal that reads back as the same float: 0.2 for the float
// nearest 0.2 (as Python's "{:g}" shows a float32 of the package).
export function shortFloat(x) {
  if (!Number.isFinite(x)) return String(x);
  const f = Math.fround(x);
  for (let p = 1; p <= 9; p += 1) {
    const s = Number(f.toPrecision(p));
    if (Math.fround(s) === f) return String(s);
  }
  return String(f);
}

// What the reader says after its "input error: NAME, line 1: ", the part
// that tells what was wrong with the text.
function readerDetail(message) {
  return message.trim().replace(/^input error: [^,]*, line \d+: /, '');
}

// One number: {value} or {error}.  The reader reads the first value of a
// line and leaves the rest; here a second value is refused instead, so that
// what the user sees is what is used.
export function readOne(gmpe, name, text) {
  const t = text.trim();
  if (t === '') return { error: 'no value' };
  if (/[\s,]/.test(t)) return { error: `expected one number, found "${t}"` };
  const r = gmpe.readNumber(name, t);
  if (r.error !== '') return { error: readerDetail(r.error) };
  if (Number.isNaN(r.value)) return { error: `"${t}" gives no number` };
  return { value: r.value };
}

// A comma-separated list of numbers: {values} or {error}.
export function readList(gmpe, name, text) {
  const values = [];
  const items = text.split(',');
  for (let k = 0; k < items.length; k += 1) {
    const r = readOne(gmpe, name, items[k]);
    if (r.error !== undefined) {
      return { error: items.length > 1 ? `item ${k + 1}: ${r.error}` : r.error };
    }
    values.push(r.value);
  }
  return { values };
}

// The name of a period as the link and the hazard axis give it: PGA, PGV,
// SA(0.2).
export function periodName(per) {
  if (per < 0) return 'PGV';
  if (per === 0) return 'PGA';
  return `SA(${shortFloat(per)})`;
}

// The quantity of a period as the package's pictures name it: PGA, PGV,
// SA(0.2 s).
export function quantity(per) {
  if (per < 0) return 'PGV';
  if (per === 0) return 'PGA';
  return `SA(${shortFloat(per)} s)`;
}

// The unit of the median of a period: cm/s for peak velocity, else g.
export function unit(per) {
  return per < 0 ? 'cm/s' : 'g';
}

// A period given as a number (0 PGA, -1 PGV, > 0 SA(T) s) or a name (PGA,
// PGV, SA(T)): {value} when the coefficient file has it; {value,
// notInFile: true, error} when it reads but the file has no such row (casetab
// says so itself for such a scenario); {error} when it does not read.
export function readPeriod(gmpe, text, periods) {
  const t = text.trim();
  let r;
  if (/^PGA$/i.test(t)) r = { value: 0 };
  else if (/^PGV$/i.test(t)) r = { value: -1 };
  else {
    const sa = /^SA\s*\((.*?)\s*(s)?\)$/i.exec(t);
    if (sa) {
      r = readOne(gmpe, 'period', sa[1]);
      if (r.error === undefined && !(r.value > 0)) {
        return { error: `SA(T) takes a period T above 0 s, found "${t}"` };
      }
    } else {
      r = readOne(gmpe, 'period', t);
    }
  }
  if (r.error !== undefined) return r;
  if (!periods.includes(r.value)) {
    return {
      value: r.value,
      notInFile: true,
      error: `${shortFloat(r.value)} s is not a period of the coefficient file `
        + `(it has ${periods.map(periodName).join(', ')})`,
    };
  }
  return r;
}

// A truncation of the normal distribution in standard deviations: a number
// above 0, or "none" (or nothing) for none.
export function readTruncation(gmpe, text) {
  const t = text.trim();
  if (t === '' || /^none$/i.test(t)) return { value: Infinity };
  const r = readOne(gmpe, 'trunc', t);
  if (r.error !== undefined) return r;
  if (!(r.value > 0)) return { error: `a truncation is above 0 standard deviations, or none; found "${t}"` };
  return r;
}

// A mechanism as a letter (U, S, N, R, any case) or casetab's number (-1, 0,
// 1, 2): {value: letter} or {error}.
export function readMechanism(text) {
  const t = text.trim();
  const m = MECHANISMS.find((x) => x.letter === t.toUpperCase() || String(x.number) === t);
  if (!m) return { error: `"${t}" is not a mechanism (U, S, N, R)` };
  return { value: m.letter };
}

// The rupture set of the hazard view: one rupture a line, "m rate rjb mech"
// (blank lines and lines from # or ! on are passed over).  m and rjb are read
// as the programs read them; the rate is an annual rate, a double.
export function readRuptures(gmpe, text) {
  const m = [];
  const rate = [];
  const rjb = [];
  let mech = '';
  const lines = text.split('\n');
  for (let k = 0; k < lines.length; k += 1) {
    const line = lines[k].replace(/[#!].*$/, '').trim();
    if (line === '') continue;
    const where = `line ${k + 1}`;
    const f = line.split(/[\s,]+/);
    if (f.length !== 4) return { error: `${where}: expected "m rate rjb mech", found "${line}"` };
    const mr = readOne(gmpe, 'm', f[0]);
    if (mr.error !== undefined) return { error: `${where}, m: ${mr.error}` };
    const rr = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(f[1]) ? Number(f[1]) : NaN;
    if (!(rr >= 0) || !Number.isFinite(rr)) return { error: `${where}, rate: expected a rate of 0 or more a year, found "${f[1]}"` };
    const dr = readOne(gmpe, 'rjb', f[2]);
    if (dr.error !== undefined) return { error: `${where}, rjb: ${dr.error}` };
    const me = readMechanism(f[3]);
    if (me.error !== undefined) return { error: `${where}, mech: ${me.error}` };
    m.push(mr.value);
    rate.push(rr);
    rjb.push(dr.value);
    mech += me.value;
  }
  if (m.length === 0) return { error: 'no rupture' };
  return { value: { m, rate, rjb, mech } };
}
