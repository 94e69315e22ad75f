#!/usr/bin/env python3
"""Writes the end-to-end cases under tests/e2e/cases/: the input files, the
answer typed at the prompt, and the expected console output, files and exit
status of each run.

The expected numbers are derived here, in double precision, from the formulas
of the model (with the predictor values and coefficients rounded to 32-bit
floats as the programs hold them), and laid out from the documented column
layouts.  Nothing here is taken from the programs' own output.  Most cases use
designed coefficients: with c = (-1, 0, 0, 0), rref = 1 and e(mech) = ln(A F),
e5 = e7 = ln 10, amh = 6, the median is y = A F 10^(m - 6) / r with
F = 1.13, 2.29, 0.71, 3.67 for U, S, N, R and A the period's scale below.  Values that
fall close to a rounding boundary of a printed field are reported, so that the
case can be moved away from it.

Run it after changing a case:  python3 tests/e2e/derive.py
It rewrites tests/e2e/cases/ as a whole; the cases written by hand live in
tests/e2e/hand/, which it never touches.
"""
import math
import os
import shutil
import struct
import sys

import gmpy2

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.join(HERE, 'cases')
EXAMPLES = os.path.join(HERE, '..', '..', 'examples')


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


# ---------------------------------------------------------------- number fields
def warn_near(x, text):
    print('near a rounding boundary: %r -> %s' % (x, text), file=sys.stderr)


def sci(x):
    x = f32(x)
    if math.isinf(x):
        return ' -Infinity' if x < 0 else '  Infinity'
    if x == 0:
        return ' 0.000E+00'
    long = '%.9E' % abs(x)
    rest = int(long[5:11])
    if abs(rest - 500000) < 200:
        warn_near(x, long)
    return ('-' if x < 0 else ' ') + '%.3E' % abs(x)


def fixed(x, w, d):
    x = f32(x)
    if x == 0:
        x = 0.0
    t = '%.*f' % (d, x)
    if len(t) == w + 1 and t.startswith('0.'):
        t = t[1:]
    elif len(t) == w + 1 and t.startswith('-0.'):
        t = '-' + t[2:]
    if len(t) > w:
        return '*' * w
    return t.rjust(w)


def integer(v, w):
    t = str(v)
    return '*' * w if len(t) > w else t.rjust(w)


def free(x):
    """The shortest text that reads back as the same 32-bit float."""
    x = f32(x)
    for p in range(1, 10):
        t = '%.*g' % (p, x)
        if f32(float(t)) == x:
            break
    if 'e' in t:
        mant, exp = t.split('e')
        t = mant + 'e' + exp[0] + exp[1:].rjust(2, '0')
    return t


# ---------------------------------------------------------------- the model
PER_HJ = [0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.075, 0.09, 0.1, 0.12, 0.15, 0.17, 0.2, 0.24, 0.3,
          0.36, 0.4, 0.46, 0.5, 0.6, 0.75, 0.85, 1, 1.5, 2, 3, 4, 5, 7.5, 10]
C_HJ = [-0.36, -0.34, -0.33, -0.31, -0.29, -0.25, -0.23, -0.23, -0.25, -0.26, -0.28, -0.29, -0.31,
        -0.38, -0.44, -0.48, -0.5, -0.55, -0.6, -0.66, -0.69, -0.69, -0.7, -0.72, -0.73, -0.74,
        -0.75, -0.75, -0.692, -0.65]
B1 = [-0.64, -0.63, -0.62, -0.61, -0.64, -0.64, -0.64, -0.64, -0.6, -0.56, -0.53, -0.53, -0.52,
      -0.52, -0.52, -0.51, -0.51, -0.5, -0.5, -0.49, -0.47, -0.46, -0.44, -0.4, -0.38, -0.34,
      -0.31, -0.291, -0.247, -0.215]
B2 = [-0.14, -0.12, -0.11, -0.11, -0.11, -0.11, -0.11, -0.12, -0.13, -0.14, -0.18, -0.19, -0.19,
      -0.16, -0.14, -0.11, -0.1, -0.08, -0.06, -0.03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]
TAB = [f32(p) for p in PER_HJ]


# Float32 arithmetic: every operation rounded to a 32-bit float, as the
# programs compute; the elementary functions correctly rounded.
def add(a, b): return f32(a + b)
def sub(a, b): return f32(a - b)
def mul(a, b): return f32(a * b)
def div(a, b): return f32(a / b)
def fsqrt(x): return f32(math.sqrt(x))


# The elementary functions rounded once, at 24 bits (float results, subnormals
# included) or 53 bits (the double results of the distance series), by MPFR.
F32 = gmpy2.context(precision=24, emin=-148, emax=128, subnormalize=True)
F64 = gmpy2.context(precision=53, emin=-1073, emax=1024, subnormalize=True)


def rounded(ctx, fn, *args):
    exact = [gmpy2.mpfr(a, 53) for a in args]  # float and double arguments held exactly
    with gmpy2.local_context(ctx):
        return float(fn(*exact))


def flog(x): return rounded(F32, gmpy2.log, x)
def flog10(x): return rounded(F32, gmpy2.log10, x)
def fexp(x): return rounded(F32, gmpy2.exp, x)
def fpow(x, y): return rounded(F32, lambda a, b: a ** b, x, y)
def dlog10(x): return rounded(F64, gmpy2.log10, x)
def dexp10(x): return rounded(F64, gmpy2.exp10, x)


TAB = [f32(p) for p in PER_HJ]
C_HJ = [f32(v) for v in C_HJ]
B1 = [f32(v) for v in B1]
B2 = [f32(v) for v in B2]


def lower_row(t):
    """The table row at or below t (the first or last row outside the table)."""
    if t <= TAB[0]:
        return 0
    if t >= TAB[-1]:
        return len(TAB) - 1
    return max(j for j in range(len(TAB)) if TAB[j] <= t)


def linear_slope(per):
    t = f32(0.01) if per == 0 else f32(0.5) if per < 0 else min(per, f32(10.0))
    j = lower_row(t)
    if t <= TAB[0] or t >= TAB[-1]:
        return C_HJ[j]
    slope = div(sub(C_HJ[j + 1], C_HJ[j]), sub(TAB[j + 1], TAB[j]))
    return add(mul(sub(t, TAB[j]), slope), C_HJ[j])


def nonlinear_slope(per, v30):
    """Slope model 3."""
    p = f32(0.5) if per < 0 else per
    j = lower_row(p)
    b1, b2 = B1[j], B2[j]
    if v30 < 180:
        return b1
    if v30 < 300:
        return add(div(mul(sub(b1, b2), flog(div(v30, 300.0))), flog(div(180.0, 300.0))), b2)
    if v30 < 760:
        return div(mul(b2, flog(div(v30, 760.0))), flog(div(300.0, 760.0)))
    return 0.0


def nonlinear_factor(bnl, pga, a1, low, a2):
    ref = f32(0.1)
    if a1 == a2:
        return fpow(div(max(pga, low) if pga >= low else low, ref), bnl)
    dx = flog(div(a2, a1))
    dy = mul(bnl, flog(div(a2, low)))
    c = div(sub(mul(3.0, dy), mul(bnl, dx)), mul(dx, dx))
    d = div(-sub(mul(2.0, dy), mul(bnl, dx)), mul(mul(dx, dx), dx))
    if pga <= a1:
        return fpow(div(low, ref), bnl)
    if pga <= a2:
        l = flog(div(pga, a1))
        ll = mul(l, l)
        return fexp(add(add(mul(bnl, flog(div(low, ref))), mul(c, ll)), mul(d, mul(ll, l))))
    return fpow(div(pga, ref), bnl)


def predict(per, m, rjb, v30, mech, row, ref):
    per, m, rjb, v30 = f32(per), f32(m), f32(rjb), f32(v30)
    k = 'USNR'.index(mech)

    def fm(c):
        e = c['e']
        dm = sub(m, c['amh'])
        if m < c['amh']:
            ms = add(mul(dm, e[4]), mul(mul(dm, dm), e[5]))
        else:
            ms = add(mul(dm, e[6]), mul(mul(dm, dm), e[7]))
        return f32(9.99) if k > 0 and e[k] == 0 else add(ms, e[k])

    def fd(c):
        r = fsqrt(add(mul(rjb, rjb), mul(c['h'], c['h'])))
        l = flog(div(r, c['rref']))
        dmr, dr = sub(m, c['amref']), sub(r, c['rref'])
        cc = c['c']
        return add(add(add(mul(cc[0], l), mul(mul(cc[1], dmr), l)), mul(cc[2], dr)), mul(mul(cc[3], dmr), dr))

    fmp, fdp = fm(ref), fd(ref)
    pga4nl = fexp(add(add(fmp, fdp), 0.0))
    bv = linear_slope(per)
    lin = fpow(10.0, mul(flog10(div(v30, row['vref'])), bv))
    nl = nonlinear_factor(nonlinear_slope(per, v30), pga4nl, row['a1'], row['pga_low'], row['a2'])
    fs = flog(mul(lin, nl))
    fmv, fdv = fm(row), fd(row)
    return dict(y=fexp(add(add(fmv, fdv), fs)), sig=fexp(row['sigt_u'] if mech == 'U' else row['sigt_m']),
                fm=fmv, fd=fdv, fs=fs, pga4nl=pga4nl)


# ---------------------------------------------------------------- coefficient files
FIELDS = (['per'] + ['e%d' % i for i in range(1, 9)] + ['amh', 'c1', 'c2', 'c3', 'c4', 'amref', 'rref', 'h',
          'blin', 'vref', 'b1', 'b2', 'v1', 'v2', 'a1', 'pga_low', 'a2', 'sig1', 'sig2_u', 'sigt_u',
          'sig2_m', 'sigt_m'])


class CoeffFile:
    def __init__(self, title, rows):
        self.title = title
        self.rows = rows  # lists of 31 number texts, in file order

    def text(self):
        out = [self.title, '! invented for the tests', '  '.join(FIELDS)]
        out.append(' '.join(['9'] * 17))  # stage-1 record: never reaches a prediction
        out += [' '.join(r) for r in self.rows]
        return '\n'.join(out) + '\n'

    def parsed(self):
        return [dict(per=f32(float(r[0])), e=[f32(float(v)) for v in r[1:9]], amh=f32(float(r[9])),
                     c=[f32(float(v)) for v in r[10:14]], amref=f32(float(r[14])), rref=f32(float(r[15])),
                     h=f32(float(r[16])), vref=f32(float(r[18])), a1=f32(float(r[23])),
                     pga_low=f32(float(r[24])), a2=f32(float(r[25])), sigt_u=f32(float(r[28])),
                     sigt_m=f32(float(r[30]))) for r in self.rows]

    def find(self, per):
        for i, r in enumerate(self.parsed()):
            if r['per'] == f32(per):
                return i
        return None

    def reference(self):
        rows = self.parsed()
        return [r for r in rows if r['per'] == 0][-1]


LN = lambda x: '%.9g' % math.log(x)
SCALE = [('-1', 43.7), ('0', 1.0), ('0.01', 1.03), ('0.2', 2.17), ('1', 0.557), ('5', 0.173), ('10', 0.0913)]


def designed_rows(h='0', scale=SCALE):
    rows = []
    for per, a in scale:
        e = [LN(a * f) for f in (1.13, 2.29, 0.71, 3.67)]
        if float(per) == 10:
            e[2] = '999.99'
        rows.append([per] + e + [LN(10), '0', LN(10), '0', '6', '-1', '0', '0', '0', '6', '1', h, '0', '760',
                                 '0', '0', '180', '300', '0.03', '0.06', '0.09', '0', '0', LN(1.7), '0', LN(1.45)])
    return rows


DESIGNED = CoeffFile('Designed coefficients for the tests (no published model)', designed_rows())
DESIGNED_H3 = CoeffFile('Designed coefficients with a depth term of 3 km', designed_rows(h='3'))


def example_coeffs():
    with open(os.path.join(EXAMPLES, 'coeffs.txt')) as f:
        lines = f.read().split('\n')
    rows = [l.split() for l in lines[5:] if l.strip()]
    return CoeffFile(lines[0], rows), '\n'.join(lines)


# ---------------------------------------------------------------- writing a case
def write_case(name, prog, files, stdin, stdout, status, expected):
    d = os.path.join(CASES, name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(os.path.join(d, 'in'))
    for fname, content in files.items():
        path = os.path.join(d, 'in', fname)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w', newline='', encoding='latin-1') as f:
            f.write(content)
    if expected:
        os.makedirs(os.path.join(d, 'expected'))
    for fname, content in expected.items():
        with open(os.path.join(d, 'expected', fname), 'w', newline='') as f:
            f.write(content)
    with open(os.path.join(d, 'cmd'), 'w') as f:
        f.write(prog + '\n')
    if stdin is not None:
        with open(os.path.join(d, 'stdin'), 'w', encoding='latin-1') as f:
            f.write(stdin)
    with open(os.path.join(d, 'stdout'), 'w') as f:
        f.write(stdout)
    with open(os.path.join(d, 'status'), 'w') as f:
        f.write('%d\n' % status)


def prompt(prog):
    return ' Enter name of control file (cr = %s.ctl): ' % prog


NOT_EXIST = ' ******* FILE DOES NOT EXIST ******* \n'
NORMAL_10 = ' Normal fault motion for T = 10 s is undefined, skipping to next set of predictor variables\n'


# ---------------------------------------------------------------- casetab
CT_LABELS = [('T', 7), ('M', 12), ('Rjb', 19), ('V30', 26), ('imech', 32), ('Y(g)', 43), ('Y(cgs)', 54),
             ('Y/e^sig_LnY', 66), ('Y*e^sig_LnY', 78), ('e^sig_lnY', 89), ('981*exp(fm)', 101),
             ('981*exp(fd)', 113), ('981*exp(fs)', 125), ('pga4nl(g)', 136), ('pga4nl(cgs)', 148)]


def casetab_header():
    s = ''
    for text, last in CT_LABELS:
        s = s.ljust(last - len(text)) + text
    return s + '\n'


def casetab_line(coeffs, per, m, rjb, v30, imech):
    mech = {-1: 'U', 0: 'S', 1: 'N', 2: 'R'}[imech]
    i = coeffs.find(per)
    p = predict(per, m, rjb, v30, mech, coeffs.parsed()[i], coeffs.reference())
    yg = p['y']
    ycgs = mul(981.0, yg) if per >= 0 else yg
    return (' ' + fixed(per, 6, 3) + ' ' + fixed(m, 4, 2) + ' ' + fixed(rjb, 6, 2) + ' ' + fixed(v30, 6, 1) +
            '    ' + integer(imech, 2) + ' ' + sci(yg) + ' ' + sci(ycgs) + '  ' + sci(div(ycgs, p['sig'])) + '  ' +
            sci(mul(ycgs, p['sig'])) + ' ' + sci(p['sig']) + '  ' + sci(mul(981.0, fexp(p['fm']))) + '  ' +
            sci(mul(981.0, fexp(p['fd']))) + '  ' + sci(mul(981.0, fexp(p['fs']))) + ' ' + sci(p['pga4nl']) +
            '  ' + sci(mul(981.0, p['pga4nl'])) + '\n')


def casetab_run(coeffs, scenarios):
    """Scenario lines as (values, ...): the expected result lines and messages."""
    out, console = '', ''
    for per, m, rjb, v30, imech in scenarios:
        if imech not in (-1, 0, 1, 2):
            console += ' ERROR, imech = %d not valid; go to next record\n' % imech
            continue
        i = coeffs.find(per)
        if i is None:
            console += ' per not found in gmpe coefficient file, go to next record\n per = %s\n' % free(per)
            continue
        if imech == 1 and f32(per) == 10 and coeffs.parsed()[i]['e'][2] == f32(999.99):
            console += NORMAL_10
            continue
        out += casetab_line(coeffs, per, m, rjb, v30, imech)
    return out, console


def casetab_ctl(coeff_name, out_name, lines, end='STOP'):
    return ('! casetab test\nTitle of the run\n! coefficient file\n%s\n! output file\n%s\n'
            '! per M Rjb V30 imech\n' % (coeff_name, out_name)) + ''.join(l + '\n' for l in lines) + \
           (end + '\n' if end is not None else '')


def casetab_cases():
    c = DESIGNED
    # (line as written, values it stands for)
    lines = [
        ('0.0 7.0 10.0 760.0 0', (0, 7, 10, 760, 0)),
        ('  0  5.5  20  760  -1', (0, 5.5, 20, 760, -1)),
        ('0,6.5,40,760,1', (0, 6.5, 40, 760, 1)),
        ('0.0 , 6.0 , 25.0 , 760.0 , 2', (0, 6, 25, 760, 2)),
        ('-1.0 7.5 15.0 760.0 2 extra words', (-1, 7.5, 15, 760, 2)),
        ('0.2 6.0 12.5 760.0 0', (0.2, 6, 12.5, 760, 0)),
        ('0.20 6.0 12.5 400.0 0', (0.2, 6, 12.5, 400, 0)),
        ('1.0 7.0 30.0 1000.0 -1', (1, 7, 30, 1000, -1)),
        ('1.0 8.0 2.0 250.0 2', (1, 8, 2, 250, 2)),
        ('0.01 5.0 7.0 150.0 1', (0.01, 5, 7, 150, 1)),
        ('10.0 7.0 50.0 760.0 1', (10, 7, 50, 760, 1)),
        ('10.0 7.0 50.0 760.0 0', (10, 7, 50, 760, 0)),
        ('0.0 6.0 10.0 760.0 3', (0, 6, 10, 760, 3)),
        ('0.5 6.0 10.0 760.0 0', (0.5, 6, 10, 760, 0)),
        ('0 10.5 80 760 -1', (0, 10.5, 80, 760, -1)),
        ('5.0 6.2 /', (5, 6.2, 80, 760, -1)),
        ('-1 7.3 3.5 760 0', (-1, 7.3, 3.5, 760, 0)),
    ]
    out, console = casetab_run(c, [v for _, v in lines])
    ctl = casetab_ctl('designed.txt', 'results.out', [l for l, _ in lines], end='stop')
    write_case('casetab_scenarios', 'casetab', {'casetab.ctl': ctl, 'designed.txt': c.text()}, '\n',
               prompt('casetab') + ' f_coeff  = designed.txt\n' + console, 0,
               {'results.out': casetab_header() + out, 'debug.out': ''})

    # A missing name is asked for again; the name typed is trimmed; end lines
    # in other forms.
    two = [('0 6 10 760 -1', (0, 6, 10, 760, -1))]
    out, _ = casetab_run(c, [v for _, v in two])
    for tag, end in (('mixed', '  Stop'), ('stopped', 'STOPPED here'), ('tail', 'stop and more')):
        ctl = casetab_ctl('designed.txt', 'r.out', [l for l, _ in two], end=end)
        write_case('casetab_end_' + tag, 'casetab', {'run 1.ctl': ctl, 'designed.txt': c.text()},
                   'nothere.ctl\n   run 1.ctl  \n',
                   prompt('casetab') + NOT_EXIST + prompt('casetab') + ' f_coeff  = designed.txt\n', 0,
                   {'r.out': casetab_header() + out, 'debug.out': ''})

    # Fatal cases: what was written before the error is kept.
    kept = casetab_header() + out
    fatal = [
        ('short_end_line', [l for l, _ in two] + ['sto'], 'STOP',
         ' input error: casetab.ctl, line 9: expected a number, found "sto"\n'),
        ('no_stop', [l for l, _ in two], None,
         ' input error: casetab.ctl, line 9: unexpected end of file, expected a scenario line or the STOP line\n'),
        ('blank_line', [l for l, _ in two] + [''], 'STOP',
         ' input error: casetab.ctl, line 9: the line ends after 0 of 5 values\n'),
        ('comment_line', [l for l, _ in two] + ['! a comment'], 'STOP',
         ' input error: casetab.ctl, line 9: expected a number, found "!"\n'),
        ('short_line', [l for l, _ in two] + ['0 6 10'], 'STOP',
         ' input error: casetab.ctl, line 9: the line ends after 3 of 5 values\n'),
        ('real_imech', [l for l, _ in two] + ['0 6 10 760 1.0'], 'STOP',
         ' input error: casetab.ctl, line 9: expected an integer, found "1.0"\n'),
    ]
    for tag, ls, end, msg in fatal:
        ctl = casetab_ctl('designed.txt', 'r.out', ls, end=end)
        write_case('casetab_error_' + tag, 'casetab', {'casetab.ctl': ctl, 'designed.txt': c.text()}, '\n',
                   prompt('casetab') + ' f_coeff  = designed.txt\n' + msg, 2,
                   {'r.out': kept, 'debug.out': ''})

    ctl = casetab_ctl('missing.txt', 'r.out', [l for l, _ in two])
    write_case('casetab_error_missing_coeffs', 'casetab', {'casetab.ctl': ctl}, '\n',
               prompt('casetab') + ' f_coeff  = missing.txt\n'
               ' input error: missing.txt: cannot open file: No such file or directory\n', 2, {'debug.out': ''})
    ctl = casetab_ctl('designed.txt', 'nodir/r.out', [l for l, _ in two])
    write_case('casetab_error_output_not_created', 'casetab', {'casetab.ctl': ctl, 'designed.txt': c.text()},
               '\n', prompt('casetab') + ' f_coeff  = designed.txt\n'
               ' error: cannot create nodir/r.out: No such file or directory\n', 3, {'debug.out': ''})
    write_case('casetab_error_no_answer', 'casetab', {}, None,
               prompt('casetab') + '\n input error: standard input: input ended at the prompt for the control '
               'file name\n', 2, {'debug.out': ''})
    write_case('casetab_error_answers_run_out', 'casetab', {}, 'a.ctl\nb.ctl\n',
               (prompt('casetab') + NOT_EXIST) * 2 + prompt('casetab') +
               '\n input error: standard input: input ended at the prompt for the control file name\n',
               2, {'debug.out': ''})
    ctl = casetab_ctl('designed.txt', 'r.out', []).replace('Title of the run\n', '')
    write_case('casetab_error_control_ends_early', 'casetab', {'casetab.ctl': ctl.split('! output')[0]}, '\n',
               prompt('casetab') + ' f_coeff  = designed.txt\n'
               ' input error: designed.txt: cannot open file: No such file or directory\n'
               if False else prompt('casetab') +
               ' input error: casetab.ctl, line 4: unexpected end of file, expected the coefficient file name\n',
               2, {'debug.out': ''})

    # The demo: the example coefficients and control file.
    ex, ex_text = example_coeffs()
    with open(os.path.join(EXAMPLES, 'casetab.ctl')) as f:
        demo = f.read()
    scen = []
    for l in demo.split('\n')[7:]:
        if l.strip().upper().startswith('STOP'):
            break
        v = l.split()
        scen.append((float(v[0]), float(v[1]), float(v[2]), float(v[3]), int(v[4])))
    out, console = casetab_run(ex, scen)
    write_case('casetab_demo', 'casetab', {'casetab.ctl': demo, 'coeffs.txt': ex_text}, '\n',
               prompt('casetab') + ' f_coeff  = coeffs.txt\n' + console, 0,
               {'casetab.out': casetab_header() + out, 'debug.out': ''})


# ---------------------------------------------------------------- the sweeps
def suffix(per):
    per = f32(per)
    if per < 0:
        return '.pgv'
    if per == 0:
        return '.pga'
    return '.t' + '%.3f' % per


def sweep_data(first, ys, sigs):
    fields = [first]
    for y, s in zip(ys, sigs):
        fields += [y, div(y, s), mul(y, s)]
    lines = []
    for k in range(0, len(fields), 60):
        lines.append(''.join(' ' + sci(v) for v in fields[k:k + 60]))
    return '\n'.join(lines) + '\n'


def sweep_y(coeffs, i, per, m, rjb, v30, mech):
    p = predict(per, m, rjb, v30, mech, coeffs.parsed()[i], coeffs.reference())
    y = p['y']
    if f32(per) >= 0:
        y = mul(y, 981.0)
    return y, p['sig']


def magnitudes(mstart, dmag, mstop):
    mstart, dmag, mstop = f32(mstart), f32(dmag), f32(mstop)
    n = 1
    if dmag != 0:
        q = (mstop - mstart) / dmag + f32(1.1)
        n = max(1, int(q)) if q >= 1 else 1
    return [f32(mstart + j * dmag) for j in range(n)]


def magsweep_ctl(coeff, stem, mech, v30, mags, rjbs, pers):
    return ('magsweep test\n! title follows\nTitle line\n! coefficient file\n%s\n! stem\n%s\n! mechanism\n%s\n'
            '! v30\n%s\n! mstart dmag mstop\n%s\n! number of distances\n%d\n! distances\n%s\n'
            '! number of periods\n%d\n! periods\n%s\n' %
            (coeff, stem, mech, v30, mags, len(rjbs), '\n'.join(rjbs), len(pers), ' '.join(pers)))


def magsweep_expected(coeffs, stem, mech_field, v30, mags, rjbs, pers):
    """Files and console lines of a run, from the documented layouts."""
    mech = mech_field.strip().upper()
    files, console = {}, ''
    rj = [f32(float(r)) for r in rjbs]
    for p in pers:
        per = f32(float(p))
        i = coeffs.find(per)
        if i is None:
            console += (' per not found in gmpe coefficient file, returning for another period\n'
                        ' per = %s\n' % free(per))
            continue
        if mech == 'N' and per == 10 and coeffs.parsed()[i]['e'][2] == f32(999.99):
            console += NORMAL_10
            continue
        head = ' ' * 10 + 'M' + ''.join(' ' * 5 + 'y' + fixed(r, 5, 1) + ' y/sig' + fixed(r, 5, 1) +
                                          ' y*sig' + fixed(r, 5, 1) for r in rj)
        body = ''
        for m in mags:
            res = [sweep_y(coeffs, i, per, m, r, f32(float(v30)), mech[0]) for r in rj]
            body += sweep_data(m, [a for a, _ in res], [b for _, b in res])
        files[stem + suffix(per) + '.out'] = head + '\n' + body
    return files, console


def magsweep_case(name, stem='run1', mech='U', v30='760.0', mrange=('5.0', '0.5', '8.0'),
                  rjbs=('10.0', '30.0', '100.0'), pers=('0.0', '0.2', '1.0', '-1.0'), coeffs=DESIGNED):
    ctl = magsweep_ctl('designed.txt', stem, mech, v30, ' '.join(mrange), list(rjbs), list(pers))
    mags = magnitudes(*(float(x) for x in mrange))
    files, console = magsweep_expected(coeffs, stem, mech, v30, mags, list(rjbs), list(pers))
    files['debug.out'] = ''
    write_case(name, 'magsweep', {'magsweep.ctl': ctl, 'designed.txt': coeffs.text()}, '\n',
               prompt('magsweep') + ' f_coeff  = designed.txt\n' + console, 0, files)


def magsweep_cases():
    magsweep_case('magsweep_example')
    magsweep_case('magsweep_mstop_7_9', mrange=('5', '0.5', '7.9'), rjbs=('20',), pers=('0',))
    magsweep_case('magsweep_mstop_7_96', mrange=('5', '0.5', '7.96'), rjbs=('20',), pers=('0',))
    magsweep_case('magsweep_step_0', mrange=('5', '0', '8'), rjbs=('20',), pers=('0',))
    magsweep_case('magsweep_step_negative', mrange=('8', '-0.75', '5.5'), rjbs=('20',), pers=('0',))
    magsweep_case('magsweep_mstop_below', mrange=('6', '0.5', '5'), rjbs=('20',), pers=('0',))
    # The count uses the float nearest 1.1: 0.9 - 0 + 1.1 is then exactly 2, two
    # magnitudes (0 and 1, a tenth of a step past the end); with the double 1.1
    # it would fall just short of 2, one magnitude.
    magsweep_case('magsweep_mstop_tenth_of_a_step', mrange=('0', '1', '0.9'), rjbs=('20',), pers=('0',))
    d19 = tuple('%d.0' % (5 * k + 3) for k in range(19))
    magsweep_case('magsweep_19_distances', mrange=('6', '1', '7'), rjbs=d19, pers=('0.2',), mech='S')
    magsweep_case('magsweep_20_distances', mrange=('6', '1', '7'), rjbs=d19 + ('150.0',), pers=('0.2',), mech='S')
    magsweep_case('magsweep_wide_distance', mrange=('6', '1', '6'), rjbs=('999.9', '1000.0', '0.0'),
                  pers=('0',), coeffs=DESIGNED_H3)
    magsweep_case('magsweep_suffixes', mrange=('6', '1', '6'), rjbs=('10',),
                  pers=('0.01', '5', '10', '-1', '0.3', '0.2', '0.20'), mech='R', v30='300')
    for tag, mech in (('N', 'N'), ('n', 'n'), ('N_fault', 'N fault')):
        magsweep_case('magsweep_normal_10s_' + tag, mech=mech, mrange=('7', '1', '7'), rjbs=('50',),
                      pers=('10', '1'))

    # An invalid mechanism stops at the first call: the first file keeps its header.
    ctl = magsweep_ctl('designed.txt', 'run1', 'X', '760', '5 1 6', ['10'], ['0', '1'])
    files = {'run1.pga.out': ' ' * 10 + 'M' + '     y 10.0 y/sig 10.0 y*sig 10.0\n', 'debug.out': ''}
    write_case('magsweep_invalid_mechanism', 'magsweep', {'magsweep.ctl': ctl, 'designed.txt': DESIGNED.text()},
               '\n', prompt('magsweep') + ' f_coeff  = designed.txt\n mech = X not a valid value; QUITTING\n', 1,
               files)
    ctl = magsweep_ctl('designed.txt', 'run1', '', '760', '5 1 6', ['10'], ['0'])
    files = {'run1.pga.out': ' ' * 10 + 'M' + '     y 10.0 y/sig 10.0 y*sig 10.0\n', 'debug.out': ''}
    write_case('magsweep_blank_mechanism', 'magsweep', {'magsweep.ctl': ctl, 'designed.txt': DESIGNED.text()},
               '\n', prompt('magsweep') + ' f_coeff  = designed.txt\n mech =   not a valid value; QUITTING\n', 1,
               files)

    # Limits, checked before any result file exists.
    ctl = magsweep_ctl('designed.txt', 'run1', 'U', '760', '5 1 6', ['10'] * 21, ['0'])
    write_case('magsweep_limit_distances', 'magsweep', {'magsweep.ctl': ctl, 'designed.txt': DESIGNED.text()},
               '\n', prompt('magsweep') + ' input error: magsweep.ctl, line 15: the number of distances is 21; it '
               'must be 1 to 20\n', 2, {'debug.out': ''})
    ctl = magsweep_ctl('designed.txt', 'run1', 'U', '760', '5 1 6', [], ['0'])
    write_case('magsweep_limit_no_distance', 'magsweep', {'magsweep.ctl': ctl, 'designed.txt': DESIGNED.text()},
               '\n', prompt('magsweep') + ' input error: magsweep.ctl, line 15: the number of distances is 0; it '
               'must be 1 to 20\n', 2, {'debug.out': ''})
    ctl = magsweep_ctl('designed.txt', 'run1', 'U', '760', '4 0.02 8', ['10'], ['0'])
    write_case('magsweep_limit_magnitudes', 'magsweep', {'magsweep.ctl': ctl, 'designed.txt': DESIGNED.text()},
               '\n', prompt('magsweep') + ' input error: magsweep.ctl, line 13: the magnitude range gives more than 200 '
               'magnitudes\n', 2, {'debug.out': ''})
    stem = 's' * 70
    ctl = magsweep_ctl('designed.txt', stem, 'U', '760', '5 1 6', ['10'], ['0', '0.2'])
    write_case('magsweep_limit_name', 'magsweep', {'magsweep.ctl': ctl, 'designed.txt': DESIGNED.text()},
               '\n', prompt('magsweep') + ' input error: magsweep.ctl, line 7: result file name "%s..." is longer than '
               '80 characters\n' % (stem + '.t0.200.out')[:40], 2, {'debug.out': ''})
    ctl = magsweep_ctl('missing.txt', 'run1', 'U', '760', '5 1 6', ['10'], ['0'])
    write_case('magsweep_missing_coeffs', 'magsweep', {'magsweep.ctl': ctl}, '\n',
               prompt('magsweep') + ' ******* COEFF FILE missing.txt DOES NOT EXIST ******* \n QUITTING!!!!\n', 1,
               {'debug.out': ''})
    ctl = magsweep_ctl('designed.txt', 'run1', 'U', '7x60', '5 1 6', ['10'], ['0'])
    write_case('magsweep_error_not_a_number', 'magsweep', {'magsweep.ctl': ctl, 'designed.txt': DESIGNED.text()},
               '\n', prompt('magsweep') + ' input error: magsweep.ctl, line 11: expected a number, found "7x60"\n',
               2, {'debug.out': ''})


def distsweep_ctl(coeff, stem, mech, v30, mags, series, pers, between=''):
    return ('! distsweep test\nTitle\n! coefficient file\n%s\n! stem\n%s\n! mechanism\n%s\n! v30\n%s\n'
            '! number of magnitudes\n%d\n! magnitudes\n%s\n! rjbstart rjbstop nrjb\n%s\n! number of periods\n'
            '%d\n! periods\n%s\n' % (coeff, stem, mech, v30, len(mags), between.join(m + '\n' for m in mags)[:-1],
                                      series, len(pers), ' '.join(pers)))


def distances(start, stop, n):
    start, stop = f32(start), f32(stop)
    drjb = 0.0
    if n != 1 and start != 0:
        drjb = f32(dlog10(f32(stop / start)) / (n - 1))
    if start == 0:
        return [0.0] * n
    return [f32(dexp10(f32(dlog10(start) + k * drjb))) for k in range(n)]


def distsweep_expected(coeffs, stem, mech_field, v30, mags, rjbs, pers):
    files, console = {}, ''
    stage1 = [9.0] * 17
    debug = '\n pga4nl coefficients:\n' + ''.join(' ' + sci(v) for v in stage1[:16]) + '\n ' + sci(stage1[16]) + '\n'
    debug += ' nper_gmpe =  ' + integer(len(coeffs.rows), 5) + '\n'
    ms = [f32(float(m)) for m in mags]
    mech = mech_field.upper()
    for p in pers:
        per = f32(float(p))
        i = coeffs.find(per)
        if i is None:
            console += (' per not found in gmpe coefficient file, returning for another period\n'
                        ' per = %s\n' % free(per))
            continue
        debug += ' index_per, per_gmpe(index_per) =  ' + integer(i + 1, 5) + ' ' + sci(per) + '\n'
        if mech.ljust(10) == 'N' + ' ' * 9 and per == 10 and coeffs.parsed()[i]['e'][2] == f32(999.99):
            console += NORMAL_10
            continue
        head = ' ' * 8 + 'rjb' + ''.join(' ' * 6 + 'y' + fixed(m, 4, 2) + '  y/sig' + fixed(m, 4, 2) + '  y*sig' +
                                         fixed(m, 4, 2) for m in ms)
        body = ''
        for r in rjbs:
            res = [sweep_y(coeffs, i, per, m, r, f32(float(v30)), mech[0]) for m in ms]
            body += sweep_data(r, [a for a, _ in res], [b for _, b in res])
        files[stem + suffix(per) + '.out'] = head + '\n' + body
    files['debug.out'] = debug
    return files, console


def distsweep_case(name, stem='run1', mech='U', v30='760', mags=('5', '7'), series=('1', '200', 30),
                   pers=('0', '-1', '0.2'), coeffs=DESIGNED):
    ctl = distsweep_ctl('designed.txt', stem, mech, v30, list(mags), '%s %s %d' % series, list(pers))
    rj = distances(float(series[0]), float(series[1]), series[2])
    files, console = distsweep_expected(coeffs, stem, mech, v30, list(mags), rj, list(pers))
    write_case(name, 'distsweep', {'distsweep.ctl': ctl, 'designed.txt': coeffs.text()}, '\n',
               prompt('distsweep') + ' f_coeff  = designed.txt\n' + console, 0, files)


def distsweep_cases():
    distsweep_case('distsweep_example')
    distsweep_case('distsweep_one_distance', series=('35', '200', 1), pers=('0',), mech='s')
    distsweep_case('distsweep_start_zero', series=('0', '200', 4), pers=('0',), coeffs=DESIGNED_H3)
    distsweep_case('distsweep_decades', series=('1', '100', 3), pers=('1',), mech='R', v30='400')
    distsweep_case('distsweep_no_distance', series=('1', '100', 0), pers=('0', '1'))
    # Without a distance there is no scenario: the invalid code is never decoded.
    distsweep_case('distsweep_invalid_mechanism_no_distance', mech='X', series=('1', '100', 0), pers=('0', '1'))
    distsweep_case('distsweep_5_magnitudes', mags=('5', '5.5', '6', '6.5', '7.25'), series=('2', '50', 4),
                   pers=('0.2',))
    distsweep_case('distsweep_20_magnitudes', mags=tuple('%.1f' % (4.1 + 0.2 * k) for k in range(20)),
                   series=('3', '30', 2), pers=('-1',))
    distsweep_case('distsweep_periods_missing_and_twice', pers=('0.5', '1', '0.5', '1.0', '0'),
                   series=('5', '80', 3))
    distsweep_case('distsweep_normal_10s', mech='n', pers=('10', '5'), series=('10', '20', 2))
    distsweep_case('distsweep_normal_10s_defined', mech='N', pers=('10',), series=('10', '20', 2),
                   coeffs=CoeffFile(DESIGNED.title, [r if r[0] != '10' else r[:3] + ['-1.5'] + r[4:]
                                                     for r in designed_rows()]))
    distsweep_case('distsweep_no_period', pers=(), series=('5', '80', 3))

    # "N x" passes the 10 s guard and is rejected at the first call.
    ctl = distsweep_ctl('designed.txt', 'run1', 'N x', '760', ['6'], '10 20 2', ['10', '0'])
    files, _ = distsweep_expected(DESIGNED, 'run1', 'U', '760', ['6'], [], ['10'])
    debug = files['debug.out']
    write_case('distsweep_invalid_mechanism', 'distsweep', {'distsweep.ctl': ctl, 'designed.txt': DESIGNED.text()},
               '\n', prompt('distsweep') + ' f_coeff  = designed.txt\n mech = N not a valid value; QUITTING\n', 1,
               {'debug.out': debug, 'run1.t10.000.out': files['run1.t10.000.out']})
    ctl = distsweep_ctl('designed.txt', 'run1', 'U', '760', ['6', '7'], '10 20 2', ['0'], between='! oops\n')
    write_case('distsweep_comment_among_magnitudes', 'distsweep',
               {'distsweep.ctl': ctl, 'designed.txt': DESIGNED.text()}, '\n',
               prompt('distsweep') + ' input error: distsweep.ctl, line 15: expected a number, found "!"\n', 2,
               {'debug.out': ''})
    ctl = distsweep_ctl('designed.txt', 'run1', 'U', '760', ['6'] * 21, '10 20 2', ['0'])
    write_case('distsweep_limit_magnitudes', 'distsweep', {'distsweep.ctl': ctl, 'designed.txt': DESIGNED.text()},
               '\n', prompt('distsweep') + ' input error: distsweep.ctl, line 12: the number of magnitudes is 21; '
               'it must be 1 to 20\n', 2, {'debug.out': ''})
    ctl = distsweep_ctl('designed.txt', 'run1', 'U', '760', ['6'], '10 20 601', ['0'])
    write_case('distsweep_limit_distances', 'distsweep', {'distsweep.ctl': ctl, 'designed.txt': DESIGNED.text()},
               '\n', prompt('distsweep') + ' input error: distsweep.ctl, line 16: the number of distances is 601; '
               'it must be 0 to 600\n', 2, {'debug.out': ''})
    ctl = distsweep_ctl('designed.txt', 'run1', 'U', '760', ['6'], '10 20 2', ['0'] * 121)
    write_case('distsweep_limit_periods', 'distsweep', {'distsweep.ctl': ctl, 'designed.txt': DESIGNED.text()},
               '\n', prompt('distsweep') + ' input error: distsweep.ctl, line 18: the number of periods is 121; '
               'it must be 0 to 120\n', 2, {'debug.out': ''})
    ctl = distsweep_ctl('missing.txt', 'run1', 'U', '760', ['6'], '10 20 2', ['0'])
    write_case('distsweep_missing_coeffs', 'distsweep', {'distsweep.ctl': ctl}, '\n',
               prompt('distsweep') + ' ******* COEFF FILE missing.txt DOES NOT EXIST ******* \n QUITTING!!!!\n', 1,
               {'debug.out': ''})


def fault_cases():
    """Files that cannot be created, read or written, and hostile bytes."""
    c = DESIGNED
    two = [('0 6 10 760 -1', (0, 6, 10, 760, -1))]
    ok_out, _ = casetab_run(c, [v for _, v in two])
    ctl = casetab_ctl('designed.txt', 'r.out', [l for l, _ in two])
    write_case('fault_debug_out_is_a_directory', 'casetab',
               {'casetab.ctl': ctl, 'designed.txt': c.text(), 'debug.out/keep': ''}, '\n',
               ' error: cannot create debug.out: Is a directory\n', 3, {})
    ctl = casetab_ctl('designed.txt', '/dev/full', [l for l, _ in two])
    write_case('fault_casetab_disk_full', 'casetab', {'casetab.ctl': ctl, 'designed.txt': c.text()}, '\n',
               prompt('casetab') + ' f_coeff  = designed.txt\n'
               ' error: cannot write /dev/full: No space left on device\n', 3, {'debug.out': ''})
    write_case('fault_casetab_empty_control_file', 'casetab', {'casetab.ctl': ''}, '\n',
               prompt('casetab') + ' input error: casetab.ctl, line 1: unexpected end of file, expected the '
               'title line\n', 2, {'debug.out': ''})
    for prog in ('magsweep', 'distsweep'):
        write_case('fault_%s_no_answer' % prog, prog, {}, None,
                   prompt(prog) + '\n input error: standard input: input ended at the prompt for the control '
                   'file name\n', 2, {'debug.out': ''})
    write_case('fault_distsweep_control_is_a_directory', 'distsweep', {'distsweep.ctl/keep': ''}, '\n',
               prompt('distsweep') + ' input error: distsweep.ctl, line 1: cannot read file: Is a directory\n',
               2, {'debug.out': ''})
    ctl = magsweep_ctl('designed.txt', 'run1', 'U', '760', '5 1 6', ['10'], ['0'])
    write_case('fault_magsweep_coeffs_is_a_directory', 'magsweep', {'magsweep.ctl': ctl, 'designed.txt/keep': ''},
               '\n', prompt('magsweep') + ' f_coeff  = designed.txt\n input error: designed.txt, line 1: cannot '
               'read file: Is a directory\n', 2, {'debug.out': ''})
    ctl = magsweep_ctl('designed.txt', 'nodir/run1', 'U', '760', '5 1 6', ['10'], ['0'])
    write_case('fault_magsweep_result_not_created', 'magsweep', {'magsweep.ctl': ctl, 'designed.txt': c.text()},
               '\n', prompt('magsweep') + ' f_coeff  = designed.txt\n error: cannot create nodir/run1.pga.out: '
               'No such file or directory\n', 3, {'debug.out': ''})

    # Binary junk, NUL bytes, invalid UTF-8 and a line of a megabyte in places
    # where any text is allowed: read by the line rules, the run is normal.
    junk = ''.join(chr(b) for b in range(256) if b != 10)
    ctl = ('! casetab test \x00\xff\xfe junk\n' + 'T' * (1 << 20) + junk + '\n'
           '! coefficient file \xc3\x28\n' + 'designed.txt\n! output file\n r.out\n! \x01\x02\n' +
           ''.join(l + '\n' for l, _ in two) + 'STOP \x00 trailing \xff\n' + junk + '\n')
    write_case('fault_casetab_hostile_bytes', 'casetab', {'casetab.ctl': ctl, 'designed.txt': c.text()}, '\n',
               prompt('casetab') + ' f_coeff  = designed.txt\n', 0,
               {'r.out': casetab_header() + ok_out, 'debug.out': ''})
    ctl = casetab_ctl('designed.txt', 'r.out', [l for l, _ in two] + ['0.2\x00 6 10 760 1'])
    write_case('fault_casetab_nul_in_scenario', 'casetab', {'casetab.ctl': ctl, 'designed.txt': c.text()}, '\n',
               prompt('casetab') + ' f_coeff  = designed.txt\n'
               ' input error: casetab.ctl, line 9: expected a number, found "0.2?"\n', 2,
               {'r.out': casetab_header() + ok_out, 'debug.out': ''})
    # A last line of two megabytes without a line end: only its first 80
    # characters count, so it is a scenario; then the file ends before STOP.
    ctl = casetab_ctl('designed.txt', 'r.out', [l for l, _ in two], end=None) + '0 6 10 760 -1 ' + 'x' * (2 << 20)
    write_case('fault_casetab_long_last_line', 'casetab', {'casetab.ctl': ctl, 'designed.txt': c.text()}, '\n',
               prompt('casetab') + ' f_coeff  = designed.txt\n input error: casetab.ctl, line 10: unexpected end '
               'of file, expected a scenario line or the STOP line\n', 2,
               {'r.out': casetab_header() + ok_out + ok_out, 'debug.out': ''})
    ctl = casetab_ctl('designed.txt', 'r.out', [l for l, _ in two])
    write_case('fault_casetab_nul_in_answer', 'casetab', {'casetab.ctl': ctl, 'designed.txt': c.text()},
               'casetab.ctl\x00x\n\n', prompt('casetab') + NOT_EXIST + prompt('casetab') +
               ' f_coeff  = designed.txt\n', 0, {'r.out': casetab_header() + ok_out, 'debug.out': ''})
    ctl = casetab_ctl('designed.txt', 'r.out\x00junk', [l for l, _ in two])
    write_case('fault_casetab_nul_in_output_name', 'casetab', {'casetab.ctl': ctl, 'designed.txt': c.text()},
               '\n', prompt('casetab') + ' f_coeff  = designed.txt\n'
               ' error: cannot create "r.out?junk": the name holds a NUL byte\n', 3, {'debug.out': ''})
    bad = c.text().replace('0.03 0.06 0.09', '0.03 \xff\x00 0.09', 1)
    ctl = casetab_ctl('designed.txt', 'r.out', [l for l, _ in two])
    write_case('fault_coeffs_binary_value', 'casetab', {'casetab.ctl': ctl, 'designed.txt': bad}, '\n',
               prompt('casetab') + ' f_coeff  = designed.txt\n'
               ' input error: designed.txt, line 5: expected a number, found "??"\n', 2, {'debug.out': ''})


if __name__ == '__main__':
    shutil.rmtree(CASES, ignore_errors=True)
    casetab_cases()
    magsweep_cases()
    distsweep_cases()
    fault_cases()
    print('%d cases written' % len(os.listdir(CASES)))
