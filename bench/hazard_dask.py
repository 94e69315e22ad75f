"""gmpe.dask.hazard_curves on a distributed LocalCluster against gmpe.hazard_curves on threads.

For S sites x R ruptures x L levels (default 10^5 x 200 x 20; the random
model of bench/hazard.py: magnitudes 5 to 8, annual rates 10^-5 to 10^-2, the
four mechanisms, site velocities 200 to 1000 m/s, levels 0.001 to 3 g of
SA(0.2 s), truncated at 3 sigma; distances 0 to 200 km as float32, as
gmpe.rjb gives them) it times, the minimum, median and maximum over the
repeats (default 3) after one untimed call of each:

  gmpe, N threads      gmpe.hazard_curves(..., threads=N)  (N = --workers)
  dask, N processes    gmpe.dask.hazard_curves(...).compute() on a
                       distributed.LocalCluster(n_workers=N,
                       threads_per_worker=1), the inputs chunked by sites
                       (--chunk-sites per chunk, all the ruptures in each)
                       and persisted on the workers before the timing
  dask, from numpy     the same once with the inputs as numpy arrays
                       (da.from_array: shipped with the graph), untimed
                       rounds aside

then the ratio of the medians dask / gmpe (the aim: within 1.5), whether the
curves' bytes are the same, and the memory of each worker: its resident
memory between calls, idle (the persisted inputs in it), and its peak over
the run (ru_maxrss of the worker process), beside the size of one chunk
(its rjb, its curves, and the exact-sum states that it would hand on were
its ruptures split over several chunks).  Nothing is asserted.

    bench/hazard_dask [--sites S] [--ruptures R] [--levels L] [--repeats N]
                      [--workers N] [--chunk-sites C]
"""

from __future__ import annotations

import argparse
import os
import resource
import statistics
import time
from pathlib import Path

import numpy as np

import gmpe
import gmpe.dask

HERE = Path(__file__).resolve().parent
EXAMPLES = HERE.parent / "examples"
IMT = "SA(0.2)"
MIB = 1 << 20


def model(n_rup: int, n_site: int, n_levels: int, seed: int = 1):
    rng = np.random.default_rng(seed)
    magnitude = rng.uniform(5.0, 8.0, n_rup)
    rate = 10.0 ** rng.uniform(-5.0, -2.0, n_rup)
    mechanism = rng.choice(np.array(["U", "S", "N", "R"]), n_rup)
    rjb = rng.uniform(0.0, 200.0, (n_rup, n_site)).astype(np.float32)
    v30 = rng.uniform(200.0, 1000.0, n_site)
    levels = np.geomspace(1e-3, 3.0, n_levels)
    return magnitude, rate, rjb, v30, mechanism, levels


def timings(fn, repeats: int) -> tuple[list[float], object]:
    result = fn()  # the first call pays for imports, fresh memory and the cluster's warm-up
    out = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        out.append(time.perf_counter() - t0)
    return out, result


def row(name: str, t: list[float]) -> str:
    return (f"  {name:<22} min {min(t):8.3f} s   median {statistics.median(t):8.3f} s   "
            f"max {max(t):8.3f} s")


def _worker_memory() -> tuple[int, int]:
    import psutil

    return psutil.Process().memory_info().rss, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--sites", type=int, default=100_000)
    ap.add_argument("--ruptures", type=int, default=200)
    ap.add_argument("--levels", type=int, default=20)
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--workers", type=int, default=4)
    ap.add_argument("--chunk-sites", type=int, default=12_500)
    args = ap.parse_args()

    import dask.array as da
    from distributed import Client, LocalCluster

    coeffs = gmpe.Coefficients(EXAMPLES / "coeffs.txt")
    magnitude, rate, rjb, v30, mechanism, levels = model(args.ruptures, args.sites, args.levels)
    kw = dict(truncation=3.0)
    n = args.workers
    print(f"{args.sites} sites x {args.ruptures} ruptures x {args.levels} levels of {IMT}, truncation 3 sigma, "
          f"{len(os.sched_getaffinity(0))} processors, {args.repeats} repeats; "
          f"load average {os.getloadavg()[0]:.1f}")

    def ours():
        return gmpe.hazard_curves(coeffs, IMT, levels, magnitude, rate, rjb, v30, mechanism, threads=n, **kw)

    t_ours, want = timings(ours, args.repeats)

    with LocalCluster(n_workers=n, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        chunks = (args.ruptures, args.chunk_sites)
        d_rjb = da.from_array(rjb, chunks=chunks)
        d_v30 = da.from_array(v30, chunks=(args.chunk_sites,))
        d_rjb, d_v30 = client.persist([d_rjb, d_v30])
        from distributed import wait

        wait([d_rjb, d_v30])

        def theirs():
            return gmpe.dask.hazard_curves(coeffs, IMT, levels, magnitude, rate, d_rjb, d_v30, mechanism,
                                           **kw).compute()

        t_dask, got = timings(theirs, args.repeats)
        before = client.run(_worker_memory)
        t0 = time.perf_counter()
        shipped = gmpe.dask.hazard_curves(coeffs, IMT, levels, magnitude, rate,
                                          da.from_array(rjb, chunks=chunks), da.from_array(v30, chunks=chunks[1:]),
                                          mechanism, **kw).compute()
        t_shipped = time.perf_counter() - t0
        after = client.run(_worker_memory)
        n_chunks = d_rjb.numblocks[1]

    same = want.dtype == got.dtype and want.shape == got.shape and want.tobytes() == got.tobytes()
    same_shipped = want.tobytes() == shipped.tobytes()
    print(f"chunks: {n_chunks} of {args.chunk_sites} sites x {args.ruptures} ruptures, "
          f"{n} worker processes x 1 thread")
    print(row(f"gmpe, {n} threads", t_ours))
    print(row(f"dask, {n} processes", t_dask))
    ratio = statistics.median(t_dask) / statistics.median(t_ours)
    print(f"  dask / gmpe (medians)  {ratio:6.2f}x   (aim: within 1.5x)")
    print(f"  dask, from numpy       {t_shipped:8.3f} s (one call, the inputs shipped with the graph)")
    print(f"  bytes identical: {same} (persisted inputs), {same_shipped} (from numpy)")
    rjb_chunk = args.ruptures * args.chunk_sites * rjb.itemsize
    states = args.chunk_sites * args.levels * gmpe._gmpe.STATE_BYTES
    curves = args.chunk_sites * args.levels * 8
    print(f"  one chunk: rjb {rjb_chunk / MIB:.1f} MiB, curves {curves / MIB:.1f} MiB (exact-sum states, "
          f"were the ruptures split, {states / MIB:.1f} MiB); the persisted inputs "
          f"{(rjb.nbytes + v30.nbytes) / MIB:.1f} MiB in all "
          f"({(rjb.nbytes + v30.nbytes) / n / MIB:.1f} MiB a worker, evenly spread)")
    for addr in sorted(before):
        rss, _ = before[addr]
        _, peak = after[addr]
        print(f"  worker {addr}: resident {rss / MIB:7.1f} MiB idle (inputs held), peak {peak / MIB:7.1f} MiB "
              f"(ru_maxrss over the run)")


if __name__ == "__main__":
    main()
