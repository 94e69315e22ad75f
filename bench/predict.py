"""gmpe.predict against the same formulas in whole-array numpy.

For N random scenarios (periods of the coefficient file, magnitudes, distances,
site velocities and mechanisms as float64 and int64 arrays, as a user has them)
it times, best of a few runs, in ns per scenario:

  predict, 1 thread      gmpe.predict(..., threads=1)
  predict, all threads   gmpe.predict(..., threads=None): every processor
  numpy, careful         the formulas in float64 over blocks of 32768 scenarios,
                         the row of each period looked up (np.searchsorted), the
                         per-row terms gathered by index, in-place operations
  careful, rows given    the same with the rows looked up beforehand, untimed
  numpy, plain           the formulas in float64 over the whole arrays

and, in a fresh process, the peak memory that predict adds to the inputs
against the size of its result arrays.  Then the lanes: predict forced onto
each target (GMPE_SIMD=avx512, avx2, portable, each in a process of its own)
on 10^7 scenarios of a 120-row file (--wide, which bench/predict writes with
bench/gen: M 4-8, rjb 0-200 km, v30 180-1500 m/s, mechanisms U, S and R),
every output, on one thread and on all, beside the careful numpy version on
the same scenarios.  Then outputs=("y", "sigma") against
every output (time on one thread and on all, peak memory), and the default
thread count against one thread for small calls.  The numpy versions are written here
from the formulas of the model (not from the library); their median motion is
checked against predict's to float32 accuracy.

    bench/predict [N ...]        (default 1000000 10000000)
    bench/predict --targets-only (the lanes' table alone)
"""

from __future__ import annotations

import argparse
import os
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


CAREFUL_BLOCK = 32768


class Careful:
    """The formulas as a careful numpy user writes them: over blocks that stay
    in cache, the per-row terms gathered by index (np.take into preallocated
    buffers), the work done in place, and no exp or log that algebra saves
    (ln pga4nl is fm + fd; fs is ln amp_lin + ln amp_nl; y is e^(fm + fd)
    amp_total; e^sigma comes per row)."""

    names = ("y", "expsiglny", "pga4nl", "r", "fm", "fd", "fs", "bnl", "amp_lin", "amp_nl", "amp_total")

    def __init__(self, t: RowTerms) -> None:
        self.t = t
        # Per row and mechanism (U, S, N, R): e(mech), 9.99 where the term is unavailable, and e^sigma.
        e = t.e.copy()
        avail = np.ones_like(e, dtype=bool)
        avail[:, 1:] = e[:, 1:] != 0
        self.e_mech = e.reshape(-1)
        self.avail = avail.reshape(-1)
        self.expsig = np.exp(np.column_stack([t.sigt_u, t.sigt_m, t.sigt_m, t.sigt_m])).reshape(-1)
        # One column per term gathered per scenario.
        with np.errstate(divide="ignore"):
            self.columns = {
                "amh": t.amh, "e5": t.e5, "e6": t.e6, "e7": t.e7, "e8": t.e8, "c1": t.c[:, 0], "c2": t.c[:, 1],
                "c3": t.c[:, 2], "c4": t.c[:, 3], "amref": t.amref, "rref": t.rref, "ln_rref": np.log(t.rref),
                "h2": t.h * t.h, "bv": t.bv, "bv_ln_vref": t.bv * t.ln_vref, "b1": t.b1, "b2": t.b2,
                "dx": t.dx, "ln_a2_low": t.ln_a2_low, "ln_low_ref": t.ln_low_ref, "ln_a1": np.log(t.a1),
                "ln_a2": np.log(t.a2)}
        b = CAREFUL_BLOCK
        self.g = {k: np.empty(b) for k in self.columns}
        self.w = [np.empty(b) for _ in range(6)]

    def __call__(self, per, m, rjb, v30, imech, rows=None) -> dict[str, np.ndarray]:
        """rows: the row of each scenario, when the caller has it (no look-up then)."""
        t = self.t
        n = len(per)
        out = {name: np.empty(n) for name in self.names}
        r0 = t.ref
        e0 = self.e_mech.reshape(-1, 4)[r0]
        avail0 = self.avail.reshape(-1, 4)[r0]
        amh0, h0sq, rref0, amref0 = t.amh[r0], t.h[r0] ** 2, t.rref[r0], t.amref[r0]
        c0 = t.c[r0]
        ln_rref0 = np.log(rref0)
        lo, mid = np.log(V1 / V2), np.log(V2 / VA)
        ln_v2, ln_va, ln_ref = np.log(V2), np.log(VA), np.log(PGA_REF)
        for s in range(0, n, CAREFUL_BLOCK):
            e_ = min(n, s + CAREFUL_BLOCK)
            nb = e_ - s
            mb, rb, vb = m[s:e_], rjb[s:e_], v30[s:e_]
            k = imech[s:e_] + 1
            if rows is None:
                idx = t.row_of_sorted[np.searchsorted(t.sorted_periods, per[s:e_])]
            else:
                idx = rows[s:e_]
            g = {key: np.take(col, idx, out=self.g[key][:nb]) for key, col in self.columns.items()}
            w0, w1, w2, w3, w4, w5 = (w[:nb] for w in self.w)
            y, r, fm, fd, fs, bnl = (out[key][s:e_] for key in ("y", "r", "fm", "fd", "fs", "bnl"))
            pga, amp_lin, amp_nl, amp_total = (out[key][s:e_] for key in ("pga4nl", "amp_lin", "amp_nl",
                                                                          "amp_total"))
            flat = idx * 4 + k
            np.take(self.expsig, flat, out=out["expsiglny"][s:e_])
            # reference rock: ln pga4nl = fm + fd
            np.multiply(rb, rb, out=w5)                          # rjb^2, kept
            np.subtract(mb, amh0, out=w0)                        # dm
            np.multiply(w0, np.where(mb < amh0, t.e6[r0], t.e8[r0]), out=w1)
            w1 += np.where(mb < amh0, t.e5[r0], t.e7[r0])
            w1 *= w0
            w1 += e0[k]
            np.copyto(w1, 9.99, where=~avail0[k])               # fm_pga4nl
            np.add(w5, h0sq, out=w2)
            np.sqrt(w2, out=w2)                                  # r0
            np.subtract(mb, amref0, out=w0)                      # dmr
            np.log(w2, out=w3)
            w3 -= ln_rref0                                       # L
            np.multiply(w0, c0[1], out=w4)
            w4 += c0[0]
            w3 *= w4
            w2 -= rref0                                          # dr
            np.multiply(w0, c0[3], out=w4)
            w4 += c0[2]
            w2 *= w4
            w3 += w2
            w3 += w1                                             # ln pga4nl
            np.exp(w3, out=pga)
            # the period's row
            np.add(w5, g["h2"], out=r)
            np.sqrt(r, out=r)
            np.subtract(mb, g["amh"], out=w0)                    # dm
            below = mb < g["amh"]
            np.copyto(g["e6"], g["e8"], where=~below)
            np.copyto(g["e5"], g["e7"], where=~below)
            np.multiply(w0, g["e6"], out=fm)
            fm += g["e5"]
            fm *= w0
            fm += np.take(self.e_mech, flat)
            np.copyto(fm, 9.99, where=~np.take(self.avail, flat))
            np.subtract(mb, g["amref"], out=w0)                  # dmr
            np.log(r, out=w1)
            w1 -= g["ln_rref"]                                   # L
            np.multiply(w0, g["c2"], out=fd)
            fd += g["c1"]
            fd *= w1
            np.subtract(r, g["rref"], out=w1)                    # dr
            w0 *= g["c4"]
            w0 += g["c3"]
            w0 *= w1
            fd += w0
            # site: ln amp_lin = bv (ln v30 - ln vref)
            np.log(vb, out=w0)                                   # ln v30
            np.multiply(g["bv"], w0, out=w1)
            w1 -= g["bv_ln_vref"]                                # ln amp_lin
            np.exp(w1, out=amp_lin)
            # bnl by site class
            np.subtract(w0, ln_va, out=w2)
            w2 *= g["b2"]
            w2 /= mid                                            # 300 <= v30 < 760
            np.copyto(w2, 0.0, where=vb >= VA)
            np.subtract(w0, ln_v2, out=w4)
            w4 /= lo
            np.subtract(g["b1"], g["b2"], out=w0)
            w4 *= w0
            w4 += g["b2"]
            np.copyto(w2, w4, where=vb < V2)
            np.copyto(w2, g["b1"], where=vb < V1)
            np.copyto(bnl, w2)
            # ln amp_nl: below a1, between a1 and a2 (the cubic), above a2
            np.multiply(bnl, g["ln_low_ref"], out=w0)           # below a1
            np.subtract(w3, g["ln_a1"], out=w4)                 # l = ln(pga4nl / a1)
            dx = g["dx"]
            dy = np.multiply(bnl, g["ln_a2_low"], out=w5)
            cc = (3.0 * dy - bnl * dx) / (dx * dx)
            dd = (bnl * dx - 2.0 * dy) / (dx * dx * dx)
            cc += dd * w4
            cc *= w4 * w4
            cc += w0
            np.copyto(w0, cc, where=w3 > g["ln_a1"])
            np.subtract(w3, ln_ref, out=w5)
            w5 *= bnl
            np.copyto(w0, w5, where=w3 > g["ln_a2"])
            np.exp(w0, out=amp_nl)
            np.add(w1, w0, out=fs)                               # fs = ln amp_lin + ln amp_nl
            np.multiply(amp_lin, amp_nl, out=amp_total)
            np.add(fm, fd, out=y)
            np.exp(y, out=y)
            y *= amp_total
        return out


def scenarios(periods: np.ndarray, n: int, seed: int = 1):
    rng = np.random.default_rng(seed)
    per = rng.choice(periods, n).astype(np.float64)
    m = rng.uniform(4.0, 8.5, n)
    rjb = rng.uniform(0.0, 300.0, n)
    v30 = rng.uniform(150.0, 1500.0, n)
    imech = rng.choice(np.array([-1, 0, 2]), n)   # no normal faulting: every scenario defined
    return per, m, rjb, v30, imech


def lane_scenarios(periods: np.ndarray, n: int, seed: int = 3):
    """The scenarios of the table by target: every row's period, M 4-8, rjb 0-200 km,
    v30 180-1500 m/s, mechanisms U, S and R (casetab's -1, 0 and 2)."""
    rng = np.random.default_rng(seed)
    per = rng.choice(periods, n).astype(np.float64)
    m = rng.uniform(4.0, 8.0, n)
    rjb = rng.uniform(0.0, 200.0, n)
    v30 = rng.uniform(180.0, 1500.0, n)
    imech = rng.choice(np.array([-1, 0, 2]), n)
    return per, m, rjb, v30, imech


def target_run(path: Path, n: int, repeat: int) -> None:
    """In this process (GMPE_SIMD set by the caller): the target in use and
    predict's ns per scenario, every output, on one thread and on all."""
    import gmpe
    from gmpe import _gmpe
    c = gmpe.Coefficients(path)
    args = lane_scenarios(c.periods, n)
    one = best_ns(lambda: gmpe.predict(c, *args, threads=1), n, repeat)
    full = best_ns(lambda: gmpe.predict(c, *args, threads=None), n, repeat)
    print(_gmpe.simd_target(), f"{one:.2f}", f"{full:.2f}")


def targets_table(path: Path, n: int, repeat: int) -> None:
    """predict forced onto each target, beside numpy's careful version."""
    import gmpe
    c = gmpe.Coefficients(path)
    print()
    print(f"the lanes: {n} scenarios of {len(c.periods)} rows ({path.name}), every output "
          f"({len(gmpe.Prediction.fields)}), ns per scenario (best of {repeat}); "
          f"{len(os.sched_getaffinity(0))} processors")
    print(f"{'GMPE_SIMD':>10} {'ran':>9} {'1 thread':>9} {'all':>8} {'careful/1':>10} {'careful/all':>12}")
    t = RowTerms(read_rows(path))
    careful = Careful(t)
    args = lane_scenarios(c.periods, n)
    ns_careful = best_ns(lambda: careful(*args), n, repeat)
    del args
    for simd in ("avx512", "avx2", "portable"):
        env = dict(os.environ, GMPE_SIMD=simd)
        ran, one, full = subprocess.run([sys.executable, __file__, "--target-run", str(n), "--wide", str(path),
                                         "--repeat", str(repeat)], capture_output=True, text=True, check=True,
                                        env=env).stdout.split()
        one, full = float(one), float(full)
        print(f"{simd:>10} {ran:>9} {one:>9.1f} {full:>8.2f} {ns_careful / one:>10.2f} {ns_careful / full:>12.1f}")
    print(f"{'numpy':>10} {'float64':>9} {ns_careful:>9.1f} {'':>8}   (careful, one thread)")


def best_ns(fn, n: int, repeat: int) -> float:
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best / n * 1e9


def _status_kb(field: str) -> int:
    for line in Path("/proc/self/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    raise KeyError(field)


def peak_memory(n: int, outputs: tuple[str, ...] | None = None) -> None:
    """In this (fresh) process: the peak memory predict adds to the inputs, and
    the size of its result arrays, MB (every output, or those named)."""
    import gmpe
    c = gmpe.Coefficients(EXAMPLES / "coeffs.txt")
    args = scenarios(c.periods, n)
    Path("/proc/self/clear_refs").write_text("5")   # the peak starts again from the current size
    before = _status_kb("VmRSS")
    p = gmpe.predict(c, *args, outputs=outputs)
    peak = _status_kb("VmHWM")
    results = sum(getattr(p, k).nbytes for k in p.fields)
    print(f"{(peak - before) / 1024:.1f} {results / 2**20:.1f}")


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("sizes", nargs="*", type=int, default=[1_000_000, 10_000_000])
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--memory", type=int, help=argparse.SUPPRESS)
    ap.add_argument("--outputs", help=argparse.SUPPRESS)
    ap.add_argument("--wide", type=Path, default=EXAMPLES / "coeffs.txt",
                    help="the coefficient file of the table by target (bench/predict: 120 rows from bench/gen)")
    ap.add_argument("--lane-n", type=int, default=10_000_000, help="scenarios of the table by target")
    ap.add_argument("--targets-only", action="store_true", help="the table by target alone")
    ap.add_argument("--target-run", type=int, help=argparse.SUPPRESS)
    a = ap.parse_args()
    if a.memory:
        peak_memory(a.memory, tuple(a.outputs.split(",")) if a.outputs else None)
        return
    if a.target_run:
        target_run(a.wide, a.target_run, a.repeat)
        return
    if a.targets_only:
        targets_table(a.wide, a.lane_n, a.repeat)
        return
    import gmpe
    c = gmpe.Coefficients(EXAMPLES / "coeffs.txt")
    t = RowTerms(read_rows(EXAMPLES / "coeffs.txt"))
    careful = Careful(t)
    cpus = len(os.sched_getaffinity(0))
    print(f"ns per scenario (best of {a.repeat}); {cpus} processors; {len(gmpe.Prediction.fields)} float32 "
          f"outputs from predict, 11 float64 from numpy")
    print(f"{'N':>10} {'predict 1':>10} {'predict all':>12} {'numpy careful':>14} {'rows given':>11} "
          f"{'numpy plain':>12} {'careful/1':>10} {'careful/all':>12} {'max rel dy':>11} {'peak MB':>8} "
          f"{'results MB':>11}")
    for n in a.sizes:
        args = scenarios(c.periods, n)
        one = best_ns(lambda: gmpe.predict(c, *args, threads=1), n, a.repeat)
        full = best_ns(lambda: gmpe.predict(c, *args, threads=None), n, a.repeat)
        ns_careful = best_ns(lambda: careful(*args), n, a.repeat)
        rows = t.row_of_sorted[np.searchsorted(t.sorted_periods, args[0])]
        ns_given = best_ns(lambda: careful(*args, rows=rows), n, a.repeat)
        ns_plain = best_ns(lambda: predict_plain(t, *args), n, a.repeat)
        y = gmpe.predict(c, *args).y.astype(np.float64)
        y_careful = careful(*args)["y"]
        y_plain = predict_plain(t, *args)["y"]
        dev = max(np.max(np.abs(y_careful / y - 1)), np.max(np.abs(y_plain / y - 1)))
        mem = subprocess.run([sys.executable, __file__, "--memory", str(n)], capture_output=True, text=True,
                             check=True, env=os.environ).stdout.split()
        print(f"{n:>10} {one:>10.1f} {full:>12.2f} {ns_careful:>14.1f} {ns_given:>11.1f} {ns_plain:>12.1f} "
              f"{ns_careful / one:>10.2f} {ns_careful / full:>12.1f} {dev:>11.1e} {float(mem[0]):>8.0f} "
              f"{float(mem[1]):>11.0f}")
        del args, rows
    outputs_table(gmpe, c, a.sizes, a.repeat)
    default_threads_table(gmpe, c, a.repeat)
    targets_table(a.wide, a.lane_n, a.repeat)


def memory_of(n: int, outputs: tuple[str, ...] | None) -> list[float]:
    """Peak MB that predict adds and MB of its results, in a fresh process."""
    extra = ["--outputs", ",".join(outputs)] if outputs else []
    return [float(v) for v in subprocess.run([sys.executable, __file__, "--memory", str(n), *extra],
                                             capture_output=True, text=True, check=True,
                                             env=os.environ).stdout.split()]


def outputs_table(gmpe, c, sizes: list[int], repeat: int) -> None:
    """outputs=("y", "sigma"), what a hazard run needs, against every output."""
    two = ("y", "sigma")
    print()
    print(f'outputs={two} against all {len(gmpe.Prediction.fields)} outputs: ns per scenario '
          f'(best of {repeat}), peak MB predict adds')
    print(f"{'N':>10} {'all, 1':>8} {'two, 1':>8} {'all, all':>9} {'two, all':>9} {'all MB':>8} "
          f"{'two MB':>8} {'two/all MB':>11}")
    for n in sizes:
        args = scenarios(c.periods, n)
        t = [best_ns(lambda: gmpe.predict(c, *args, threads=threads, outputs=outputs), n, repeat)
             for threads in (1, None) for outputs in (None, two)]
        all_mb, two_mb = memory_of(n, None)[0], memory_of(n, two)[0]
        print(f"{n:>10} {t[0]:>8.1f} {t[1]:>8.1f} {t[2]:>9.2f} {t[3]:>9.2f} {all_mb:>8.0f} {two_mb:>8.0f} "
              f"{two_mb / all_mb:>11.2f}")
        del args


def default_threads_table(gmpe, c, repeat: int) -> None:
    """The default thread count against one thread for small calls."""
    print()
    print("default threads against one thread, outputs=('y', 'sigma'): ns per scenario "
          f"(best of {max(repeat, 20)})")
    print(f"{'N':>10} {'1 thread':>9} {'default':>9} {'all':>9}")
    cpus = len(os.sched_getaffinity(0))
    for n in (1_000, 10_000, 100_000, 1_000_000):
        args = scenarios(c.periods, n)
        t = [best_ns(lambda: gmpe.predict(c, *args, threads=threads, outputs=("y", "sigma")), n,
                     max(repeat, 20)) for threads in (1, None, cpus)]
        print(f"{n:>10} {t[0]:>9.1f} {t[1]:>9.1f} {t[2]:>9.1f}")


if __name__ == "__main__":
    main()
