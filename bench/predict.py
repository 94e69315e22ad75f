"""gmpe.predict against the same formulas in whole-array numpy.

For N random scenarios (periods of the coefficient file, magnitudes, distances,
site velocities and mechanisms as float64 and int64 arrays, as a user has them)
it times, best of a few runs, in ns per scenario:

  predict, 1 thread      gmpe.predict(..., threads=1)
  predict, all threads   gmpe.predict(..., threads=None): every processor
  numpy, careful         the formulas in float64 over blocks of 65536 scenarios,
                         the per-row terms gathered by index, in-place operations
  numpy, plain           the formulas in float64 over the whole arrays

and, in a fresh process, the peak memory that predict adds to the inputs
against the size of its result arrays.  The numpy versions are written here
from the formulas of the model (not from the library); their median motion is
checked against predict's to float32 accuracy.

    bench/predict [N ...]        (default 1000000 10000000)
"""

from __future__ import annotations

import argparse
import os
import resource
import subprocess
import sys
import time
from pathlib import Path

import numpy as np

HERE = Path(__file__).resolve().parent
EXAMPLES = HERE.parent / "examples"

# The built-in site tables: periods (s), linear slopes, nonlinear slopes b1 and b2.
SITE_PERIODS = np.array([0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.075, 0.09, 0.1, 0.12, 0.15, 0.17, 0.2, 0.24,
                         0.3, 0.36, 0.4, 0.46, 0.5, 0.6, 0.75, 0.85, 1, 1.5, 2, 3, 4, 5, 7.5, 10],
                        dtype=np.float32).astype(np.float64)
LINEAR_SLOPE = np.array([-0.36, -0.34, -0.33, -0.31, -0.29, -0.25, -0.23, -0.23, -0.25, -0.26, -0.28, -0.29,
                         -0.31, -0.38, -0.44, -0.48, -0.5, -0.55, -0.6, -0.66, -0.69, -0.69, -0.7, -0.72,
                         -0.73, -0.74, -0.75, -0.75, -0.692, -0.65], dtype=np.float32).astype(np.float64)
B1 = np.array([-0.64, -0.63, -0.62, -0.61, -0.64, -0.64, -0.64, -0.64, -0.6, -0.56, -0.53, -0.53, -0.52, -0.52,
               -0.52, -0.51, -0.51, -0.5, -0.5, -0.49, -0.47, -0.46, -0.44, -0.4, -0.38, -0.34, -0.31,
               -0.291, -0.247, -0.215], dtype=np.float32).astype(np.float64)
B2 = np.array([-0.14, -0.12, -0.11, -0.11, -0.11, -0.11, -0.11, -0.12, -0.13, -0.14, -0.18, -0.19, -0.19,
               -0.16, -0.14, -0.11, -0.1, -0.08, -0.06, -0.03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0],
              dtype=np.float32).astype(np.float64)
PGA_REF = 0.1  # g
V1, V2, VA = 180.0, 300.0, 760.0  # m/s: the velocities of the nonlinear slope


def read_rows(path: Path) -> np.ndarray:
    """The 31-number rows of a coefficient file with one row per line."""
    lines = path.read_text().splitlines()
    k = 1
    while k < len(lines) and lines[k][:1] in "!|":
        k += 1
    rows = [[float(v) for v in line.replace(",", " ").split()[:31]] for line in lines[k + 2:] if line.strip()]
    return np.array([r for r in rows if len(r) == 31], dtype=np.float32).astype(np.float64)


class RowTerms:
    """What depends on a coefficient row alone, one entry per row."""

    def __init__(self, rows: np.ndarray) -> None:
        per = rows[:, 0]
        self.per = per
        self.e = rows[:, 1:5]                       # U, S, N, R
        self.e5, self.e6, self.e7, self.e8, self.amh = rows[:, 5], rows[:, 6], rows[:, 7], rows[:, 8], rows[:, 9]
        self.c = rows[:, 10:14]
        self.amref, self.rref, self.h = rows[:, 14], rows[:, 15], rows[:, 16]
        self.vref, self.a1, self.low, self.a2 = rows[:, 18], rows[:, 23], rows[:, 24], rows[:, 25]
        self.sigt_u, self.sigt_m = rows[:, 28], rows[:, 30]
        # Linear slope: the table interpolated (0.01 s for peak acceleration, 0.5 s for velocity).
        t = np.where(per == 0, 0.01, np.where(per < 0, 0.5, per))
        self.bv = np.interp(t, SITE_PERIODS, LINEAR_SLOPE)
        # Nonlinear slopes: the table row at or below the period.
        p = np.where(per < 0, 0.5, per)
        j = np.clip(np.searchsorted(SITE_PERIODS, p, side="right") - 1, 0, len(SITE_PERIODS) - 1)
        self.b1, self.b2 = B1[j], B2[j]
        smooth = self.a1 != self.a2
        self.dx = np.where(smooth, np.log(self.a2 / self.a1), 1.0)
        self.ln_a2_low = np.where(smooth, np.log(self.a2 / self.low), 0.0)
        self.ln_low_ref = np.log(self.low / PGA_REF)
        self.ln_vref = np.log(self.vref)
        ref = np.flatnonzero(per == 0)[-1]
        self.ref = ref
        self.sorted_periods, first = np.unique(per, return_index=True)
        self.row_of_sorted = first


def magnitude_term(e_k, k, m, amh, e5, e6, e7, e8):
    dm = m - amh
    below = m < amh
    fm = np.where(below, dm * e5 + dm * dm * e6, dm * e7 + dm * dm * e8) + e_k
    return np.where((k != 0) & (e_k == 0), 9.99, fm)


def predict_plain(t: RowTerms, per, m, rjb, v30, imech) -> dict[str, np.ndarray]:
    """The formulas over the whole arrays, as one writes them first."""
    k = imech + 1
    idx = t.row_of_sorted[np.searchsorted(t.sorted_periods, per)]
    r0 = t.ref
    rr = np.sqrt(rjb ** 2 + t.h[r0] ** 2)
    fm0 = magnitude_term(t.e[r0][k], k, m, t.amh[r0], t.e5[r0], t.e6[r0], t.e7[r0], t.e8[r0])
    l0 = np.log(rr / t.rref[r0])
    fd0 = (t.c[r0, 0] + t.c[r0, 1] * (m - t.amref[r0])) * l0 + (t.c[r0, 2] + t.c[r0, 3] * (m - t.amref[r0])) * (rr - t.rref[r0])
    pga4nl = np.exp(fm0 + fd0)
    r = np.sqrt(rjb ** 2 + t.h[idx] ** 2)
    fm = magnitude_term(t.e[idx, k], k, m, t.amh[idx], t.e5[idx], t.e6[idx], t.e7[idx], t.e8[idx])
    l = np.log(r / t.rref[idx])
    dmr = m - t.amref[idx]
    fd = (t.c[idx, 0] + t.c[idx, 1] * dmr) * l + (t.c[idx, 2] + t.c[idx, 3] * dmr) * (r - t.rref[idx])
    amp_lin = np.exp(t.bv[idx] * (np.log(v30) - t.ln_vref[idx]))
    b1, b2 = t.b1[idx], t.b2[idx]
    bnl = np.where(v30 < V1, b1, np.where(v30 < V2, (b1 - b2) * np.log(v30 / V2) / np.log(V1 / V2) + b2,
                                          np.where(v30 < VA, b2 * np.log(v30 / VA) / np.log(V2 / VA), 0.0)))
    dx, dy = t.dx[idx], bnl * t.ln_a2_low[idx]
    c = (3 * dy - bnl * dx) / dx ** 2
    d = -(2 * dy - bnl * dx) / dx ** 3
    a1, a2 = t.a1[idx], t.a2[idx]
    ln_pga = np.log(pga4nl)
    lx = ln_pga - np.log(a1)
    ln_nl = np.where(pga4nl <= a1, bnl * t.ln_low_ref[idx],
                     np.where(pga4nl <= a2, bnl * t.ln_low_ref[idx] + c * lx ** 2 + d * lx ** 3,
                              bnl * (ln_pga - np.log(PGA_REF))))
    amp_nl = np.exp(ln_nl)
    amp_total = amp_lin * amp_nl
    fs = np.log(amp_total)
    y = np.exp(fm + fd + fs)
    expsiglny = np.exp(np.where(k == 0, t.sigt_u[idx], t.sigt_m[idx]))
    return dict(y=y, expsiglny=expsiglny, pga4nl=pga4nl, r=r, fm=fm, fd=fd, fs=fs, bnl=bnl, amp_lin=amp_lin,
                amp_nl=amp_nl, amp_total=amp_total)


CAREFUL_BLOCK = 65536


class Careful:
    """The formulas over blocks that stay in cache, with the per-row terms
    gathered by index into preallocated buffers and the work done in place."""

    names = ("y", "expsiglny", "pga4nl", "r", "fm", "fd", "fs", "bnl", "amp_lin", "amp_nl", "amp_total")

    def __init__(self, t: RowTerms) -> None:
        self.t = t
        n = len(t.per)
        # Per row and mechanism: e(mech), with 9.99 where the term is unavailable, and the sigma.
        self.e_mech = t.e.copy()
        self.sig_mech = np.column_stack([t.sigt_u, t.sigt_m, t.sigt_m, t.sigt_m])
        self.unavailable = np.zeros_like(t.e, dtype=bool)
        self.unavailable[:, 1:] = t.e[:, 1:] == 0
        # The per-row vector gathered per scenario: one table of rows, one take per column.
        self.row_table = np.column_stack([t.amh, t.e5, t.e6, t.e7, t.e8, t.c, t.amref, t.rref, t.h, t.bv, t.ln_vref,
                                          t.b1, t.b2, t.dx, t.ln_a2_low, t.ln_low_ref, np.log(t.a1), np.log(t.a2)])
        self.n_rows = n
        b = CAREFUL_BLOCK
        self.buf = {name: np.empty(b) for name in ("tmp", "tmp2", "dm", "l", "lx", "mask_f")}
        self.cols = np.empty((self.row_table.shape[1], b))

    def __call__(self, per, m, rjb, v30, imech) -> dict[str, np.ndarray]:
        t = self.t
        n = len(per)
        out = {name: np.empty(n) for name in self.names}
        r0 = t.ref
        e0 = self.e_mech[r0]
        flat_e = self.e_mech.reshape(-1)
        flat_sig = self.sig_mech.reshape(-1)
        flat_unav = self.unavailable.reshape(-1)
        ln_v1v2, ln_v2va = np.log(V1 / V2), np.log(V2 / VA)
        for s in range(0, n, CAREFUL_BLOCK):
            sl = slice(s, min(n, s + CAREFUL_BLOCK))
            nb = sl.stop - sl.start
            pb, mb, rb, vb = per[sl], m[sl], rjb[sl], v30[sl]
            k = imech[sl] + 1
            idx = t.row_of_sorted[np.searchsorted(t.sorted_periods, pb)]
            cols = self.cols[:, :nb]
            np.take(self.row_table.T, idx, axis=1, out=cols)
            (amh, e5, e6, e7, e8, c1, c2, c3, c4, amref, rref, h, bv, ln_vref, b1, b2, dx, ln_a2_low, ln_low_ref,
             ln_a1, ln_a2) = cols
            tmp, tmp2, dm, l, lx = (self.buf[x][:nb] for x in ("tmp", "tmp2", "dm", "l", "lx"))
            rsq = np.multiply(rb, rb)
            # reference rock
            ref_e = e0[k]
            np.subtract(mb, t.amh[r0], out=dm)
            below = mb < t.amh[r0]
            fm0 = np.where(below, dm * (t.e5[r0] + dm * t.e6[r0]), dm * (t.e7[r0] + dm * t.e8[r0]))
            fm0 += ref_e
            fm0[(k != 0) & (ref_e == 0)] = 9.99
            rr = np.sqrt(rsq + t.h[r0] ** 2)
            np.log(rr, out=l)
            l -= np.log(t.rref[r0])
            np.subtract(mb, t.amref[r0], out=tmp)
            fd0 = (t.c[r0, 0] + t.c[r0, 1] * tmp) * l
            fd0 += (t.c[r0, 2] + t.c[r0, 3] * tmp) * (rr - t.rref[r0])
            ln_pga = fm0 + fd0
            pga = out["pga4nl"][sl]
            np.exp(ln_pga, out=pga)
            # the period's row
            r = out["r"][sl]
            np.multiply(h, h, out=r)
            r += rsq
            np.sqrt(r, out=r)
            flat = idx * 4 + k
            fm = out["fm"][sl]
            np.subtract(mb, amh, out=dm)
            np.multiply(dm, e6, out=tmp)
            tmp += e5
            np.multiply(dm, e8, out=tmp2)
            tmp2 += e7
            np.copyto(tmp, tmp2, where=mb >= amh)
            np.multiply(dm, tmp, out=fm)
            fm += flat_e[flat]
            fm[flat_unav[flat]] = 9.99
            fd = out["fd"][sl]
            np.divide(r, rref, out=l)
            np.log(l, out=l)
            np.subtract(mb, amref, out=tmp)
            np.multiply(c2, tmp, out=fd)
            fd += c1
            fd *= l
            np.multiply(c4, tmp, out=tmp2)
            tmp2 += c3
            np.subtract(r, rref, out=l)
            tmp2 *= l
            fd += tmp2
            # site terms
            ln_v = np.log(vb)
            amp_lin = out["amp_lin"][sl]
            np.subtract(ln_v, ln_vref, out=amp_lin)
            amp_lin *= bv
            np.exp(amp_lin, out=amp_lin)
            bnl = out["bnl"][sl]
            bnl.fill(0.0)
            mid = vb < VA
            np.copyto(bnl, b2 * (ln_v - np.log(VA)) / ln_v2va, where=mid)
            np.copyto(bnl, (b1 - b2) * (ln_v - np.log(V2)) / ln_v1v2 + b2, where=vb < V2)
            np.copyto(bnl, b1, where=vb < V1)
            dy = bnl * ln_a2_low
            c = (3 * dy - bnl * dx) / (dx * dx)
            d = -(2 * dy - bnl * dx) / (dx * dx * dx)
            np.subtract(ln_pga, ln_a1, out=lx)
            fs = out["fs"][sl]
            np.multiply(bnl, ln_low_ref, out=fs)        # ln of the nonlinear factor, first below a1
            between = (ln_pga > ln_a1) & (ln_pga <= ln_a2)
            np.copyto(fs, fs + lx * lx * (c + d * lx), where=between)
            np.copyto(fs, bnl * (ln_pga - np.log(PGA_REF)), where=ln_pga > ln_a2)
            amp_nl = out["amp_nl"][sl]
            np.exp(fs, out=amp_nl)
            np.multiply(amp_lin, amp_nl, out=out["amp_total"][sl])
            np.log(out["amp_total"][sl], out=fs)
            y = out["y"][sl]
            np.add(fm, fd, out=y)
            y += fs
            np.exp(y, out=y)
            np.exp(flat_sig[flat], out=out["expsiglny"][sl])
        return out


def scenarios(periods: np.ndarray, n: int, seed: int = 1):
    rng = np.random.default_rng(seed)
    per = rng.choice(periods, n).astype(np.float64)
    m = rng.uniform(4.0, 8.5, n)
    rjb = rng.uniform(0.0, 300.0, n)
    v30 = rng.uniform(150.0, 1500.0, n)
    imech = rng.choice(np.array([-1, 0, 2]), n)   # no normal faulting: every scenario defined
    return per, m, rjb, v30, imech


def best_ns(fn, n: int, repeat: int) -> float:
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best / n * 1e9


def peak_memory(n: int) -> None:
    """In this (fresh) process: predict's peak memory beyond the inputs, in MB and
    against its result arrays."""
    import gmpe
    c = gmpe.Coefficients(EXAMPLES / "coeffs.txt")
    args = scenarios(c.periods, n)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    p = gmpe.predict(c, *args)
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    results = sum(getattr(p, k).nbytes for k in p.fields)
    print(f"{(after - before) / 1024:.1f} {results / 2**20:.1f}")


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("sizes", nargs="*", type=int, default=[1_000_000, 10_000_000])
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--memory", type=int, help=argparse.SUPPRESS)
    a = ap.parse_args()
    if a.memory:
        peak_memory(a.memory)
        return
    import gmpe
    c = gmpe.Coefficients(EXAMPLES / "coeffs.txt")
    t = RowTerms(read_rows(EXAMPLES / "coeffs.txt"))
    careful = Careful(t)
    cpus = len(os.sched_getaffinity(0))
    print(f"ns per scenario (best of {a.repeat}); {cpus} processors; 14 float32 outputs from predict, "
          f"11 float64 from numpy")
    print(f"{'N':>10} {'predict 1':>10} {'predict all':>12} {'numpy careful':>14} {'numpy plain':>12} "
          f"{'careful/1':>10} {'careful/all':>12} {'max rel dy':>11} {'peak MB':>8} {'results MB':>11}")
    for n in a.sizes:
        args = scenarios(c.periods, n)
        one = best_ns(lambda: gmpe.predict(c, *args, threads=1), n, a.repeat)
        full = best_ns(lambda: gmpe.predict(c, *args, threads=None), n, a.repeat)
        ns_careful = best_ns(lambda: careful(*args), n, a.repeat)
        ns_plain = best_ns(lambda: predict_plain(t, *args), n, a.repeat)
        y = gmpe.predict(c, *args).y.astype(np.float64)
        y_careful = careful(*args)["y"]
        y_plain = predict_plain(t, *args)["y"]
        dev = max(np.max(np.abs(y_careful / y - 1)), np.max(np.abs(y_plain / y - 1)))
        mem = subprocess.run([sys.executable, __file__, "--memory", str(n)], capture_output=True, text=True,
                             check=True, env=os.environ).stdout.split()
        print(f"{n:>10} {one:>10.1f} {full:>12.2f} {ns_careful:>14.1f} {ns_plain:>12.1f} "
              f"{ns_careful / one:>10.2f} {ns_careful / full:>12.1f} {dev:>11.1e} {float(mem[0]):>8.0f} "
              f"{float(mem[1]):>11.0f}")
        del args


if __name__ == "__main__":
    main()
