"""gmpe.hazard_curves against a careful numpy and scipy version of the same curves.

For R ruptures x S sites x L levels (default 1000 x 1000 x 20: magnitudes 5 to
8, annual rates 10^-5 to 10^-2, the four mechanisms, distances 0 to 200 km,
site velocities 200 to 1000 m/s, levels 0.001 to 3 g of SA(0.2 s)) it times,
with the minimum, median and maximum over the repeats (at least 5):

  gmpe, 1 thread         gmpe.hazard_curves(..., threads=1)
  gmpe, all threads      gmpe.hazard_curves(..., threads=<every processor>)
  numpy, 1 thread        the careful version below, predict on one thread
  numpy, all threads     the same, predict on every processor (the rest of
                         it is numpy's, on one thread)

The numpy version is what a careful user writes: blocks of ruptures of about
32 MB of float64 work, gmpe.predict for ln_y and sigma of a block, the
deviates in place, scipy.special.ndtr for Φc, and the truncation folded into
the rates: the deviates clipped to [-n, n], so that P = (Φc(eps) - Φc(n)) / D
everywhere, and sum_r rate_r P = sum_r (rate_r / D) Φc(eps) - Φc(n) sum_r
rate_r / D, the first a matrix product.  Its curves are checked against
gmpe's (the largest relative difference where the curve is above 1e-12 of its
rupture's rates is printed).

Then the ratios: numpy on one thread over gmpe on one thread (the aim: 5 or
more) and over gmpe on all threads (the aim: 3.3 times the processors, 50 on
15), printed beside the figures; nothing is asserted.  Each truncation in
--truncations (default 3 and none).

    bench/hazard [--ruptures R] [--sites S] [--levels L] [--repeats N]
"""

from __future__ import annotations

import argparse
import os
import statistics
import time
from collections.abc import Callable
from pathlib import Path

import numpy as np
from scipy.special import ndtr

import gmpe

HERE = Path(__file__).resolve().parent
EXAMPLES = HERE.parent / "examples"

#: Bytes of float64 work per block of ruptures in the numpy version.
BLOCK_BYTES = 32 << 20
IMT = "SA(0.2)"


def model(n_rup: int, n_site: int, n_levels: int, seed: int = 1):
    rng = np.random.default_rng(seed)
    magnitude = rng.uniform(5.0, 8.0, n_rup)
    rate = 10.0 ** rng.uniform(-5.0, -2.0, n_rup)
    mechanism = rng.choice(np.array(["U", "S", "N", "R"]), n_rup)
    rjb = rng.uniform(0.0, 200.0, (n_rup, n_site))
    v30 = rng.uniform(200.0, 1000.0, n_site)
    levels = np.geomspace(1e-3, 3.0, n_levels)
    return magnitude, rate, rjb, v30, mechanism, levels


def numpy_curves(coeffs, levels, magnitude, rate, rjb, v30, mechanism, truncation, threads):
    """The curves in numpy and scipy, as carefully as one writes them there."""
    n_rup, n_site = rjb.shape
    ln_levels = np.log(levels)
    total = np.zeros((n_site, len(levels)))
    step = max(1, BLOCK_BYTES // (8 * n_site * len(levels)))
    if truncation is None:
        weight, tail = rate, 0.0
    else:
        tail = float(ndtr(-truncation))
        weight = rate / (1.0 - 2.0 * tail)
    for r0 in range(0, n_rup, step):
        r = slice(r0, min(n_rup, r0 + step))
        p = gmpe.predict(coeffs, IMT, magnitude[r, None], rjb[r], v30[None, :], mechanism[r, None],
                         outputs=("ln_y", "sigma"), threads=threads)
        eps = np.subtract(ln_levels, p.ln_y[..., None], dtype=np.float64)
        eps /= p.sigma[..., None]
        if truncation is not None:
            np.clip(eps, -truncation, truncation, out=eps)
        np.negative(eps, out=eps)
        sf = ndtr(eps, out=eps)
        total += np.tensordot(weight[r], sf, axes=(0, 0))
    if truncation is not None:
        total -= tail * weight.sum()
        np.maximum(total, 0.0, out=total)
    return total


def timings(fn: Callable[[], object], repeats: int) -> list[float]:
    fn()  # the first call pays for imports and fresh memory
    out = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        out.append(time.perf_counter() - t0)
    return out


def row(name: str, t: list[float]) -> str:
    return (f"  {name:<20} min {min(t) * 1e3:9.1f} ms   median {statistics.median(t) * 1e3:9.1f} ms   "
            f"max {max(t) * 1e3:9.1f} ms")


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--ruptures", type=int, default=1000)
    ap.add_argument("--sites", type=int, default=1000)
    ap.add_argument("--levels", type=int, default=20)
    ap.add_argument("--repeats", type=int, default=7)
    ap.add_argument("--truncations", default="3,none", help="comma-separated: numbers of sigma, or none")
    args = ap.parse_args()
    repeats = max(5, args.repeats)
    cpus = len(os.sched_getaffinity(0))
    coeffs = gmpe.Coefficients(EXAMPLES / "coeffs.txt")
    magnitude, rate, rjb, v30, mechanism, levels = model(args.ruptures, args.sites, args.levels)
    print(f"{args.ruptures} ruptures x {args.sites} sites x {args.levels} levels of {IMT}, {cpus} processors, "
          f"lanes {gmpe._gmpe.simd_target()}, {repeats} repeats; load average {os.getloadavg()[0]:.1f}")
    for text in args.truncations.split(","):
        truncation = None if text.strip() == "none" else float(text)
        label = "no truncation" if truncation is None else f"truncation {truncation:g} (both sides)"
        kw = dict(truncation=truncation)

        def ours(threads):
            return lambda: gmpe.hazard_curves(coeffs, IMT, levels, magnitude, rate, rjb, v30, mechanism,
                                              threads=threads, **kw)

        def theirs(threads):
            return lambda: numpy_curves(coeffs, levels, magnitude, rate, rjb, v30, mechanism, truncation,
                                        threads)

        want = ours(cpus)()
        got = theirs(1)()
        floor = 1e-12 * rate.sum()
        big = want > floor
        rel = float(np.max(np.abs(got[big] - want[big]) / want[big])) if big.any() else 0.0
        t = {"gmpe, 1 thread": timings(ours(1), repeats), "gmpe, all threads": timings(ours(cpus), repeats),
             "numpy, 1 thread": timings(theirs(1), repeats), "numpy, all threads": timings(theirs(cpus), repeats)}
        print(f"{label}: numpy's curves within {rel:.2g} of gmpe's (relative, where above {floor:.2g})")
        for name, v in t.items():
            print(row(name, v))
        med = {k: statistics.median(v) for k, v in t.items()}
        one = med["numpy, 1 thread"] / med["gmpe, 1 thread"]
        every = med["numpy, 1 thread"] / med["gmpe, all threads"]
        print(f"  numpy 1 thread / gmpe 1 thread      {one:6.1f}x   (aim: 5x)")
        print(f"  numpy 1 thread / gmpe all threads   {every:6.1f}x   (aim: {3.3 * cpus:.0f}x on {cpus} processors)")
        print(f"  numpy all threads / gmpe all threads {med['numpy, all threads'] / med['gmpe, all threads']:5.1f}x")


if __name__ == "__main__":
    main()
