"""gmpe.predict against the same formulas in whole-array numpy, as a user sees them.

The scenarios are N (default 10^7) drawn at random, as a user has them:
periods among the rows of the coefficient file (bench/predict gives the
120-row file of bench/gen: peak velocity, peak acceleration and 118 spectral
periods from 0.01 s to 10 s), magnitudes uniform from 4 to 8, rjb uniform
from 0 to 200 km, v30 uniform from 180 to 1500 m/s (float64 arrays), and the
mechanisms U, S and R mixed (casetab's codes -1, 0 and 2, int64).

The table by target runs each GMPE_SIMD target (--targets, default avx512,
avx2, portable) in a process of its own, and times there, one call after the
other in each of R rounds (--repeat, default 5), after one untimed call of
each:

  predict, 1 thread, fresh     gmpe.predict(..., threads=1): new arrays for
                               every output at each call
  predict, all threads, fresh  the same on every processor the process may
                               use (the default threads at 10^7)
  predict, 1 thread, out=      gmpe.predict(..., threads=1, out=...): a dict
                               of float32 arrays, one per output, allocated
                               once and filled again at each call
  numpy float64                the same outputs the careful way (Careful):
                               blocks of 32768 scenarios, the row of each
                               period looked up, every per-row constant
                               computed once and gathered by row index, the
                               branches as selects, no Python loop over
                               elements; new output arrays at each call
  numpy float32                the same in float32 (the inputs converted
                               block by block, inside the time)

Each line gives ns per scenario, the minimum, median and maximum over the
rounds, the median system CPU time in a call (the kernel's part, mostly the
first touch of new arrays, which moves with the state of the machine's
memory), and predict's lines the ratios numpy float64 / predict and numpy
float32 / predict of the medians, each beside the ratio the engine aims at
(shown, not checked).  The timed call is the call alone: the result of the
one before is freed before the clock starts.  A target the process refuses
(a name the library does not know, or one the processor lacks) is skipped
with a note.  The medians y of the numpy versions are checked against
predict's to float32 accuracy, and predict's bits against the first target
measured.

Then, in the default target: outputs=("y", "sigma") against every output
(time on one thread and on all, and the peak memory predict adds, in a fresh
process), and the default thread count against one thread for small calls.
The numpy versions are written here from the formulas of the model (not from
the library).

    bench/predict [N ...]                sizes of the outputs table (default 1000000 10000000)
    bench/predict --targets-only         the table by target alone
    bench/predict --targets avx512,avx2,vector,portable
"""

from __future__ import annotations

import argparse
import json
import os
import resource
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Callable

import numpy as np
import numpy.typing as npt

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

#: The targets measured by default, each in a process of its own.
DEFAULT_TARGETS = ("avx512", "avx2", "portable")

#: The ratios numpy / predict (medians) the engine aims at on one thread with
#: fresh arrays, by target: (against float64, against float32); None for no aim.
AIM_ONE_THREAD = {"avx512": (2.5, 1.7), "avx2": (2.0, None), "vector": (1.0, None)}
#: All threads against numpy float64 on one: 1.3 times the processors.
AIM_ALL_PER_PROCESSOR = 1.3
#: One thread with out= against numpy float64.
AIM_OUT = 5.0

#: The largest relative difference of a numpy median y from predict's that
#: is float32 accuracy: ln y is summed in float32 from terms of up to about 10
#: (float32 inputs, each term a few roundings of 2^-24 relative), which leaves
#: an absolute error in ln y, the relative error of y, of a few 10^-6.
Y_TOLERANCE = 1e-5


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
        self.sig1, self.sig2_u, self.sigt_u, self.sig2_m, self.sigt_m = (rows[:, 26], rows[:, 27], rows[:, 28],
                                                                         rows[:, 29], rows[:, 30])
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


CAREFUL_BLOCK = 32768

#: The outputs, in gmpe.OUTPUTS's order.
OUTPUT_NAMES = ("y", "expsiglny", "pga4nl", "r", "fm", "fd", "fs", "bnl", "amp_lin", "amp_nl", "amp_total",
                "fm_pga4nl", "fd_pga4nl", "fs_pga4nl", "ln_y", "sigma", "tau", "phi")


class Careful:
    """predict's outputs as a careful numpy user computes them: over blocks
    that stay in cache, the row of each period looked up (np.searchsorted),
    every constant of a row (or of a row and mechanism) computed once and
    gathered by index (np.take into preallocated buffers), the work done in
    place, the branches as selects (np.copyto with where=, np.where in
    place), and no exp or log that algebra saves (ln pga4nl is fm_pga4nl +
    fd_pga4nl; fs is ln amp_lin + ln amp_nl; the smoothing cubic of the
    nonlinear site term is bnl times a polynomial of per-row coefficients;
    e^sigma comes per row).  In float32 (dtype), the inputs are converted
    block by block."""

    names = OUTPUT_NAMES

    def __init__(self, t: RowTerms, dtype: npt.DTypeLike = np.float64) -> None:
        ft = np.dtype(dtype)
        self.ft, self.t = ft, t
        # Per row and mechanism (U, S, N, R): e(mech), whether it is available
        # (U always; the others where the term is not 0, else fm is 9.99),
        # sigma, tau and e^sigma.
        avail = np.ones_like(t.e, dtype=bool)
        avail[:, 1:] = t.e[:, 1:] != 0
        sigma = np.column_stack([t.sigt_u, t.sigt_m, t.sigt_m, t.sigt_m])
        tau = np.column_stack([t.sig2_u, t.sig2_m, t.sig2_m, t.sig2_m])
        self.e_mech = t.e.reshape(-1).astype(ft)
        self.avail = avail.reshape(-1)
        self.sigma = sigma.reshape(-1).astype(ft)
        self.tau = tau.reshape(-1).astype(ft)
        self.expsig = np.exp(sigma).reshape(-1).astype(ft)
        self.phi = t.sig1.astype(ft)
        # The smoothing between a1 and a2: ln amp_nl = bnl (ln_low_ref + l^2 (cc + dd l)), l = ln(pga4nl / a1).
        cc = (3.0 * t.ln_a2_low - t.dx) / (t.dx * t.dx)
        dd = (t.dx - 2.0 * t.ln_a2_low) / (t.dx * t.dx * t.dx)
        # One column per term gathered per scenario.
        self.columns = {key: np.asarray(col).astype(ft) for key, col in {
            "amh": t.amh, "e5": t.e5, "e6": t.e6, "e7": t.e7, "e8": t.e8, "c1": t.c[:, 0], "c2": t.c[:, 1],
            "c3": t.c[:, 2], "c4": t.c[:, 3], "amref": t.amref, "rref": t.rref, "ln_rref": np.log(t.rref),
            "h2": t.h * t.h, "bv": t.bv, "bv_ln_vref": t.bv * t.ln_vref, "b1": t.b1, "b2": t.b2,
            "b1_b2": t.b1 - t.b2, "cc": cc, "dd": dd, "ln_low_ref": t.ln_low_ref, "ln_a1": np.log(t.a1),
            "ln_a2": np.log(t.a2)}.items()}
        # The reference row's terms (pga4nl), as scalars of the dtype.
        r0 = t.ref
        s = ft.type
        self.e0 = t.e[r0].astype(ft)
        self.avail0 = avail[r0]
        self.amh0, self.h0sq, self.rref0, self.amref0 = s(t.amh[r0]), s(t.h[r0] ** 2), s(t.rref[r0]), s(t.amref[r0])
        self.ln_rref0 = s(np.log(t.rref[r0]))
        self.c0 = [s(v) for v in t.c[r0]]
        self.e5_0, self.e6_0, self.e7_0, self.e8_0 = s(t.e5[r0]), s(t.e6[r0]), s(t.e7[r0]), s(t.e8[r0])
        self.inv_lo, self.inv_mid = s(1.0 / np.log(V1 / V2)), s(1.0 / np.log(V2 / VA))
        self.ln_v2, self.ln_va, self.ln_ref = s(np.log(V2)), s(np.log(VA)), s(np.log(PGA_REF))
        self.v1, self.v2, self.va = s(V1), s(V2), s(VA)
        b = CAREFUL_BLOCK
        self.g = {k: np.empty(b, ft) for k in self.columns}
        self.w = [np.empty(b, ft) for _ in range(7)]
        self.inputs = [np.empty(b, ft) for _ in range(3)] if ft != np.float64 else None
        self.rows, self.flat = np.empty(b, np.intp), np.empty(b, np.intp)
        self.k = np.empty(b, np.intp)
        self.mask = np.empty(b, bool)

    def __call__(self, per: np.ndarray, m: np.ndarray, rjb: np.ndarray, v30: np.ndarray,
                 imech: np.ndarray) -> dict[str, np.ndarray]:
        """Every output for the scenarios, as new arrays of the dtype."""
        t, ft = self.t, self.ft
        n = len(per)
        out = {name: np.empty(n, ft) for name in self.names}
        c0 = self.c0
        for s in range(0, n, CAREFUL_BLOCK):
            e_ = min(n, s + CAREFUL_BLOCK)
            nb = e_ - s
            mb, rb, vb = m[s:e_], rjb[s:e_], v30[s:e_]
            if self.inputs is not None:                          # converted block by block
                for buf, x in zip(self.inputs, (mb, rb, vb)):
                    np.copyto(buf[:nb], x)
                mb, rb, vb = (buf[:nb] for buf in self.inputs)
            k = np.add(imech[s:e_], 1, out=self.k[:nb])
            idx = np.take(t.row_of_sorted, np.searchsorted(t.sorted_periods, per[s:e_]), out=self.rows[:nb])
            flat = np.multiply(idx, 4, out=self.flat[:nb])
            flat += k
            mask = self.mask[:nb]
            g = {key: np.take(col, idx, out=self.g[key][:nb]) for key, col in self.columns.items()}
            w0, w1, w2, w3, w4, w5, w6 = (w[:nb] for w in self.w)
            o = {key: a[s:e_] for key, a in out.items()}
            np.take(self.expsig, flat, out=o["expsiglny"])
            np.take(self.sigma, flat, out=o["sigma"])
            np.take(self.tau, flat, out=o["tau"])
            np.take(self.phi, idx, out=o["phi"])
            # reference rock: ln pga4nl = fm_pga4nl + fd_pga4nl (fs_pga4nl = ln 1 = 0)
            fm0, fd0 = o["fm_pga4nl"], o["fd_pga4nl"]
            np.multiply(rb, rb, out=w5)                          # rjb^2, kept
            np.subtract(mb, self.amh0, out=w0)                   # dm
            np.less(mb, self.amh0, out=mask)
            np.multiply(w0, np.where(mask, self.e6_0, self.e8_0), out=fm0)
            fm0 += np.where(mask, self.e5_0, self.e7_0)
            fm0 *= w0
            fm0 += np.take(self.e0, k, out=w1)
            np.copyto(fm0, 9.99, where=~np.take(self.avail0, k, out=mask))
            np.add(w5, self.h0sq, out=w2)
            np.sqrt(w2, out=w2)                                  # r on the reference row
            np.subtract(mb, self.amref0, out=w0)                 # dmr
            np.log(w2, out=w3)
            w3 -= self.ln_rref0                                  # L
            np.multiply(w0, c0[1], out=w4)
            w4 += c0[0]
            np.multiply(w3, w4, out=fd0)
            w2 -= self.rref0                                     # dr
            np.multiply(w0, c0[3], out=w4)
            w4 += c0[2]
            w2 *= w4
            fd0 += w2
            o["fs_pga4nl"].fill(0)
            np.add(fm0, fd0, out=w3)                             # ln pga4nl, kept
            np.exp(w3, out=o["pga4nl"])
            # the period's row
            r, fm, fd = o["r"], o["fm"], o["fd"]
            np.add(w5, g["h2"], out=r)
            np.sqrt(r, out=r)
            np.subtract(mb, g["amh"], out=w0)                    # dm
            np.greater_equal(mb, g["amh"], out=mask)            # from the hinge up
            np.copyto(g["e6"], g["e8"], where=mask)
            np.copyto(g["e5"], g["e7"], where=mask)
            np.multiply(w0, g["e6"], out=fm)
            fm += g["e5"]
            fm *= w0
            fm += np.take(self.e_mech, flat, out=w1)
            np.copyto(fm, 9.99, where=~np.take(self.avail, flat, out=mask))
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
            w1 -= g["bv_ln_vref"]                                # ln amp_lin, kept
            np.exp(w1, out=o["amp_lin"])
            # bnl by site class: b1 below 180 m/s, to b2 at 300, to 0 at 760
            bnl = o["bnl"]
            np.subtract(w0, self.ln_va, out=bnl)
            bnl *= g["b2"]
            bnl *= self.inv_mid                                  # 300 <= v30 < 760
            np.copyto(bnl, 0, where=np.greater_equal(vb, self.va, out=mask))
            np.subtract(w0, self.ln_v2, out=w4)
            w4 *= self.inv_lo
            w4 *= g["b1_b2"]
            w4 += g["b2"]                                        # 180 <= v30 < 300
            np.copyto(bnl, w4, where=np.less(vb, self.v2, out=mask))
            np.copyto(bnl, g["b1"], where=np.less(vb, self.v1, out=mask))
            # ln amp_nl / bnl: above a2, between a1 and a2 (the cubic), below a1
            np.subtract(w3, self.ln_ref, out=w0)                 # above a2
            np.subtract(w3, g["ln_a1"], out=w4)                  # l
            np.multiply(g["dd"], w4, out=w6)
            w6 += g["cc"]
            w6 *= w4
            w6 *= w4
            w6 += g["ln_low_ref"]
            np.copyto(w0, w6, where=np.less_equal(w3, g["ln_a2"], out=mask))
            np.copyto(w0, g["ln_low_ref"], where=np.less_equal(w3, g["ln_a1"], out=mask))
            w0 *= bnl                                            # ln amp_nl
            np.exp(w0, out=o["amp_nl"])
            np.add(w1, w0, out=o["fs"])                          # fs = ln amp_lin + ln amp_nl
            np.multiply(o["amp_lin"], o["amp_nl"], out=o["amp_total"])
            ln_y = o["ln_y"]
            np.add(fm, fd, out=ln_y)
            ln_y += o["fs"]
            np.exp(ln_y, out=o["y"])
        return out


def scenarios(periods: np.ndarray, n: int, seed: int = 3) -> tuple[np.ndarray, ...]:
    """n random scenarios as a user has them (float64, int64): the periods of
    the rows, M 4-8, rjb 0-200 km, v30 180-1500 m/s, mechanisms U, S and R
    (casetab's -1, 0 and 2)."""
    rng = np.random.default_rng(seed)
    per = rng.choice(np.asarray(periods, dtype=np.float64), n)
    m = rng.uniform(4.0, 8.0, n)
    rjb = rng.uniform(0.0, 200.0, n)
    v30 = rng.uniform(180.0, 1500.0, n)
    imech = rng.choice(np.array([-1, 0, 2]), n)
    return per, m, rjb, v30, imech


def timed(fn: Callable[[], object]) -> tuple[float, float]:
    """Seconds of one call of fn, and the system CPU time of the process in
    it (the kernel's, mostly the first touch of new memory); its result is
    freed after the clock stops."""
    s0 = resource.getrusage(resource.RUSAGE_SELF).ru_stime
    t0 = time.perf_counter()
    result = fn()
    seconds = time.perf_counter() - t0
    system = resource.getrusage(resource.RUSAGE_SELF).ru_stime - s0
    del result
    return seconds, system


def rounds(lines: dict[str, Callable[[], object]], n: int, repeat: int,
           kernel: dict[str, list[float]] | None = None) -> dict[str, list[float]]:
    """ns per scenario of each line in each of repeat rounds (the lines one
    after the other in a round, so that a change of load falls on all); the
    system CPU time per scenario of each into kernel, if given."""
    ns: dict[str, list[float]] = {key: [] for key in lines}
    for _ in range(repeat):
        for key, fn in lines.items():
            seconds, system = timed(fn)
            ns[key].append(seconds / n * 1e9)
            if kernel is not None:
                kernel.setdefault(key, []).append(system / n * 1e9)
    return ns


def spread(ns: list[float]) -> tuple[float, float, float]:
    return float(np.min(ns)), float(np.median(ns)), float(np.max(ns))


def fmt_spread(ns: list[float]) -> str:
    lo, mid, hi = spread(ns)
    return f"{mid:.1f} ({lo:.1f}-{hi:.1f})"


def max_rel(a: np.ndarray, b: np.ndarray) -> float:
    return float(np.max(np.abs(np.asarray(a, dtype=np.float64) / np.asarray(b, dtype=np.float64) - 1)))


LINES = ("predict, 1 thread, fresh", "predict, all threads, fresh", "predict, 1 thread, out=", "numpy float64",
         "numpy float32")


def target_run(path: Path, n: int, repeat: int, y_file: Path) -> None:
    """In this process (GMPE_SIMD set by the caller): the lines of the table
    by target, as one line of JSON; predict's y into y_file."""
    import gmpe
    from gmpe import _gmpe
    want = os.environ.get("GMPE_SIMD", "")
    try:
        ran = _gmpe.simd_target()
    except RuntimeError as e:
        print(json.dumps({"skipped": f"refused: {str(e).strip()}"}))
        return
    if ran != want:
        print(json.dumps({"skipped": f"the processor lacks it (the process runs {ran})"}))
        return
    if tuple(gmpe.OUTPUTS) != OUTPUT_NAMES:
        raise SystemExit(f"predict's outputs are {gmpe.OUTPUTS}, the numpy versions' {OUTPUT_NAMES}")
    c = gmpe.Coefficients(path)
    args = scenarios(c.periods, n)
    t = RowTerms(read_rows(path))
    f64, f32 = Careful(t, np.float64), Careful(t, np.float32)
    out = {name: np.empty(n, np.float32) for name in gmpe.OUTPUTS}
    cpus = len(os.sched_getaffinity(0))
    lines = {
        LINES[0]: lambda: gmpe.predict(c, *args, threads=1),
        LINES[1]: lambda: gmpe.predict(c, *args, threads=cpus),
        LINES[2]: lambda: gmpe.predict(c, *args, threads=1, out=out),
        LINES[3]: lambda: f64(*args),
        LINES[4]: lambda: f32(*args),
    }
    # The untimed calls, and what they give: the numpy medians against
    # predict's, every thread count and out= against one thread.
    one = lines[LINES[0]]()
    y = one.y
    every = lines[LINES[1]]()
    same_all = all(np.array_equal(getattr(every, k), getattr(one, k), equal_nan=True) for k in OUTPUT_NAMES)
    del every
    lines[LINES[2]]()
    same_out = all(np.array_equal(out[k], getattr(one, k), equal_nan=True) for k in OUTPUT_NAMES)
    del one
    dev64 = max_rel(lines[LINES[3]]()["y"], y)
    dev32 = max_rel(lines[LINES[4]]()["y"], y)
    np.save(y_file, y)
    del y
    kernel: dict[str, list[float]] = {}
    ns = rounds(lines, n, repeat, kernel)
    default = gmpe._core._threads(None, n)
    print(json.dumps({"ran": ran, "ns": ns, "kernel": kernel, "dev": {"float64": dev64, "float32": dev32}, "threads": cpus,
                      "default": default,
                      "same_all": bool(same_all), "same_out": bool(same_out)}))


def aim_text(aim: float | None) -> str:
    return f">= {aim:g}" if aim is not None else "-"


def targets_table(path: Path, n: int, repeat: int, targets: list[str]) -> None:
    """predict forced onto each target, beside the careful numpy versions."""
    cpus = len(os.sched_getaffinity(0))
    per = read_rows(path)[:, 0]
    spectral = per[per > 0]
    print(f"gmpe.predict against numpy: {n} scenarios; periods drawn among the {len(per)} rows of {path} "
          f"({np.count_nonzero(per < 0)} PGV, {np.count_nonzero(per == 0)} PGA, {len(spectral)} spectral from "
          f"{spectral.min():g} to {spectral.max():g} s), M 4-8, rjb 0-200 km, v30 180-1500 m/s (float64), "
          f"mechanisms U, S, R (int64); every output ({len(OUTPUT_NAMES)}); {cpus} processors")
    print(f"ns per scenario: min, median and max of {repeat} rounds (one untimed call first), and the median "
          f"system CPU time in them (kernel: mostly the first touch of new arrays); ratios of the medians, "
          f"numpy / the line, beside the engine's aims (not checked)")
    head = (f"{'GMPE_SIMD':<9} {'line':<28} {'min':>7} {'median':>7} {'max':>7} {'kernel':>7}"
            f"   {'f64/this':>8} {'aim':>7}"
            f"   {'f32/this':>8} {'aim':>7}")
    print(head)
    print("-" * len(head))
    first_y: np.ndarray | None = None
    first_target = ""
    with tempfile.TemporaryDirectory() as work:
        for simd in targets:
            y_file = Path(work) / f"y_{simd}.npy"
            env = dict(os.environ, GMPE_SIMD=simd)
            run = subprocess.run([sys.executable, __file__, "--target-run", str(n), "--coeffs", str(path),
                                  "--repeat", str(repeat), "--y-file", str(y_file)], capture_output=True,
                                 text=True, env=env)
            if run.returncode != 0:
                print(f"{simd:<9} not measured: the process ended with status {run.returncode}: "
                      f"{run.stderr.strip().splitlines()[-1] if run.stderr.strip() else ''}")
                continue
            r = json.loads(run.stdout.strip().splitlines()[-1])
            if "skipped" in r:
                print(f"{simd:<9} skipped: {r['skipped']}")
                continue
            ns = r["ns"]
            med64, med32 = np.median(ns["numpy float64"]), np.median(ns["numpy float32"])
            one64, one32 = AIM_ONE_THREAD.get(simd, (None, None))
            aims = {LINES[0]: (one64, one32), LINES[1]: (AIM_ALL_PER_PROCESSOR * cpus, None),
                    LINES[2]: (AIM_OUT, None)}
            for line in LINES:
                lo, mid, hi = spread(ns[line])
                text = (f"{simd:<9} {line:<28} {lo:>7.1f} {mid:>7.1f} {hi:>7.1f} "
                        f"{np.median(r['kernel'][line]):>7.1f}")
                if line in aims:
                    a64, a32 = aims[line]
                    text += (f"   {med64 / mid:>8.2f} {aim_text(a64):>7}   {med32 / mid:>8.2f} "
                             f"{aim_text(a32):>7}")
                print(text)
            dev = r["dev"]
            ok = all(v <= Y_TOLERANCE for v in dev.values())
            notes = [f"y of numpy against predict's, largest relative difference: float64 {dev['float64']:.1e}, "
                     f"float32 {dev['float32']:.1e} ({'within' if ok else 'NOT within'} float32 accuracy, "
                     f"{Y_TOLERANCE:.0e})"]
            notes.append(f"all threads: {r['threads']} (the default at this size: {r['default']}); "
                         f"every output the same as on one thread: {'yes' if r['same_all'] else 'NO'}; "
                         f"out= the same: {'yes' if r['same_out'] else 'NO'}")
            y = np.load(y_file)
            if first_y is None:
                first_y, first_target = y, simd
            else:
                same = np.array_equal(y, first_y, equal_nan=True)
                notes.append(f"y the same bits as {first_target}'s: {'yes' if same else 'NO'}")
            for note in notes:
                print(f"{'':<9} {note}")
            sys.stdout.flush()
    print(f"aims: {AIM_ALL_PER_PROCESSOR:g} x the processors for all threads, {AIM_OUT:g} for out= on one "
          f"thread, on one thread with fresh arrays by target "
          + ", ".join(f"{k} {a[0]:g}" + (f" (float32 {a[1]:g})" if a[1] else "") for k, a in AIM_ONE_THREAD.items()))


def _status_kb(field: str) -> int:
    for line in Path("/proc/self/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    raise KeyError(field)


def peak_memory(path: Path, n: int, outputs: tuple[str, ...] | None = None) -> None:
    """In this (fresh) process: the peak memory predict adds to the inputs, and
    the size of its result arrays, MB (every output, or those named)."""
    import gmpe
    c = gmpe.Coefficients(path)
    args = scenarios(c.periods, n)
    Path("/proc/self/clear_refs").write_text("5")   # the peak starts again from the current size
    before = _status_kb("VmRSS")
    p = gmpe.predict(c, *args, outputs=outputs)
    peak = _status_kb("VmHWM")
    results = sum(getattr(p, k).nbytes for k in p.fields)
    print(f"{(peak - before) / 1024:.1f} {results / 2**20:.1f}")


def memory_of(path: Path, n: int, outputs: tuple[str, ...] | None) -> list[float]:
    """Peak MB that predict adds and MB of its results, in a fresh process."""
    extra = ["--outputs", ",".join(outputs)] if outputs else []
    return [float(v) for v in subprocess.run([sys.executable, __file__, "--memory", str(n), "--coeffs", str(path),
                                              *extra], capture_output=True, text=True, check=True,
                                             env=os.environ).stdout.split()]


def outputs_table(gmpe, c, path: Path, sizes: list[int], repeat: int) -> None:
    """outputs=("y", "sigma"), what a hazard run needs, against every output."""
    two = ("y", "sigma")
    print()
    print(f'outputs={two} against all {len(gmpe.OUTPUTS)} outputs (target {gmpe._gmpe.simd_target()}): ns per '
          f'scenario, median (min-max) of {repeat} rounds; peak MB predict adds')
    print(f"{'N':>10} {'all, 1 thread':>20} {'two, 1 thread':>20} {'all, all threads':>20} "
          f"{'two, all threads':>20} {'all MB':>7} {'two MB':>7}")
    for n in sizes:
        args = scenarios(c.periods, n)
        lines = {(threads, outputs): (lambda threads=threads, outputs=outputs, args=args:
                                      gmpe.predict(c, *args, threads=threads, outputs=outputs))
                 for threads in (1, None) for outputs in (None, two)}
        for fn in lines.values():
            fn()
        ns = rounds(lines, n, repeat)
        all_mb, two_mb = memory_of(path, n, None)[0], memory_of(path, n, two)[0]
        print(f"{n:>10} " + " ".join(f"{fmt_spread(v):>20}" for v in ns.values())
              + f" {all_mb:>7.0f} {two_mb:>7.0f}")
        del args


def default_threads_table(gmpe, c, repeat: int) -> None:
    """The default thread count against one thread for small calls."""
    repeat = max(repeat, 20)
    cpus = len(os.sched_getaffinity(0))
    print()
    print("default threads against one thread and all, outputs=('y', 'sigma'): ns per scenario, median "
          f"(min-max) of {repeat} rounds")
    print(f"{'N':>10} {'1 thread':>20} {'default':>20} {'all':>20}")
    for n in (1_000, 10_000, 100_000, 1_000_000):
        args = scenarios(c.periods, n)
        lines = {threads: (lambda threads=threads: gmpe.predict(c, *args, threads=threads, outputs=("y", "sigma")))
                 for threads in (1, None, cpus)}
        for fn in lines.values():
            fn()
        ns = rounds(lines, n, repeat)
        print(f"{n:>10} " + " ".join(f"{fmt_spread(v):>20}" for v in ns.values()))


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("sizes", nargs="*", type=int, default=[1_000_000, 10_000_000],
                    help="scenario counts of the outputs table")
    ap.add_argument("--repeat", type=int, default=5, help="timed rounds of each line (default 5)")
    ap.add_argument("--coeffs", type=Path, default=EXAMPLES / "coeffs.txt",
                    help="the coefficient file (bench/predict: the 120 rows of bench/gen)")
    ap.add_argument("-n", "--scenarios", type=int, default=10_000_000, help="scenarios of the table by target")
    ap.add_argument("--targets", default=",".join(DEFAULT_TARGETS),
                    help="the GMPE_SIMD targets of the table, in order (default %(default)s)")
    ap.add_argument("--targets-only", action="store_true", help="the table by target alone")
    ap.add_argument("--memory", type=int, help=argparse.SUPPRESS)
    ap.add_argument("--outputs", help=argparse.SUPPRESS)
    ap.add_argument("--target-run", type=int, help=argparse.SUPPRESS)
    ap.add_argument("--y-file", type=Path, help=argparse.SUPPRESS)
    a = ap.parse_args()
    if a.memory:
        peak_memory(a.coeffs, a.memory, tuple(a.outputs.split(",")) if a.outputs else None)
        return
    if a.target_run:
        target_run(a.coeffs, a.target_run, a.repeat, a.y_file)
        return
    if a.repeat < 1:
        ap.error("--repeat must be at least 1")
    targets = [t for t in a.targets.split(",") if t]
    targets_table(a.coeffs, a.scenarios, a.repeat, targets)
    if a.targets_only:
        return
    import gmpe
    c = gmpe.Coefficients(a.coeffs)
    outputs_table(gmpe, c, a.coeffs, a.sizes, a.repeat)
    default_threads_table(gmpe, c, a.repeat)


if __name__ == "__main__":
    main()
