"""The example job at scale: gmpe.hazard_curves_from_sources on about 10^5 sites and 10^3 ruptures.

The job is examples/job.toml with its source model examples/sources.toml,
copied into a scratch directory (the examples are left as they are) and
scaled there: the fault's magnitude bins 0.1 wide (0.25 in the example), the
area source's cells every 7.5 km (15) and its bins 0.25 wide (0.5), which
gives 974 ruptures (191 in the example; the truncated Gutenberg-Richter rates
are those of the narrower bins, the total rate the same); the sites the
job's grid over the source model's area (lon 9.6 to 11.8, lat 44.4 to 46.0,
v30 760 m/s) at the spacing that gives about --sites of them (default 10^5:
0.555 km).  The job's measures (PGA, SA(0.2), SA(1)), levels, truncation,
investigation time and maximum distance are kept.

Timed, the minimum, median and maximum over the repeats (default 3), after
one untimed call of each:

  local, N threads     hazard_curves_from_sources(..., threads=N)
  cluster              the same with client= a distributed.LocalCluster of
                       N processes of one thread (threads=1 in each task)

and whether the cluster's curves have the local bytes.  First, the memory of
one local call in a fresh process, started while this one is still small (a
child's ru_maxrss starts at its parent's resident size): ru_maxrss after
reading the job and after the call, the resident memory just before the
call and the call's own peak (VmHWM, reset before it through
/proc/self/clear_refs), against ruptures x sites x 4 bytes, what all the
distances as float32 would take.  Nothing is asserted.

    bench/job [--sites S] [--repeats N] [--workers N]
"""

from __future__ import annotations

import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

import gmpe
from gmpe.hazard import read_job

HERE = Path(__file__).resolve().parent
EXAMPLES = HERE.parent / "examples"
MIB = 1 << 20
BOX = dict(west=9.6, east=11.8, south=44.4, north=46.0)

#: The example's source model, scaled: (text in the example, text in the copy).
SCALING = [
    ("bin_width = 0.25", "bin_width = 0.1"),                                  # the fault's bins
    ("spacing_km = 15.0\nmechanism = \"N\"", "spacing_km = 7.5\nmechanism = \"N\""),  # the area's cells
    ("a = 3.6, b = 1.0, m_min = 4.5, m_max = 6.5, bin_width = 0.5",
     "a = 3.6, b = 1.0, m_min = 4.5, m_max = 6.5, bin_width = 0.25"),         # the area's bins
]


def spacing_for(n_sites: int) -> float:
    """The grid spacing (km) whose grid over BOX has about n_sites sites."""
    s = 15.0
    for _ in range(30):
        n = len(gmpe.Sites.grid(**BOX, spacing_km=s, v30=760.0))
        if abs(n - n_sites) <= 0.001 * n_sites:
            break
        s *= (n / n_sites) ** 0.5
    return round(s, 4)


def write_job(directory: Path, n_sites: int) -> Path:
    sources = (EXAMPLES / "sources.toml").read_text()
    for old, new in SCALING:
        if sources.count(old) != 1:
            raise SystemExit(f"examples/sources.toml: expected one {old!r} to scale")
        sources = sources.replace(old, new)
    (directory / "sources.toml").write_text(sources)
    job = (EXAMPLES / "job.toml").read_text()
    job = job.replace('coefficients = "coeffs.txt"', f'coefficients = "{EXAMPLES / "coeffs.txt"}"')
    job = job.replace("spacing_km = 15.0", f"spacing_km = {spacing_for(n_sites)}")
    path = directory / "job.toml"
    path.write_text(job)
    return path


def job_kwargs(job, threads: int, client=None) -> dict:
    return dict(sources=job.ruptures, sites=job.sites, maximum_distance=job.maximum_distance,
                truncation=job.truncation, truncation_side=job.truncation_side,
                investigation_time=job.investigation_time, threads=threads, client=client)


def run(job, threads: int, client=None) -> np.ndarray:
    return gmpe.hazard_curves_from_sources(job.coeffs, job.imts, job.levels, **job_kwargs(job, threads, client))


def timings(fn, repeats: int):
    result = fn()
    out = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        out.append(time.perf_counter() - t0)
    return out, result


def row(name: str, t: list[float]) -> str:
    return (f"  {name:<22} min {min(t):8.2f} s   median {statistics.median(t):8.2f} s   "
            f"max {max(t):8.2f} s")


def _resident() -> int:
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def _hwm() -> int:
    """The peak resident memory of this process's memory map (VmHWM), bytes."""
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmHWM:"))


def child(path: str, threads: int) -> None:
    """One call in this fresh process: ru_maxrss after reading the job and
    after the call, the resident memory just before the call, and the peak
    of the call alone (VmHWM, reset before the call through
    /proc/self/clear_refs where Linux allows it, else 0)."""
    job = read_job(path)
    read_peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        reset = True
    except OSError:
        reset = False
    before = _resident()
    t0 = time.perf_counter()
    run(job, threads)
    t = time.perf_counter() - t0
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    print(read_peak, before, after, _hwm() if reset else 0, t)


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--sites", type=int, default=100_000)
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--workers", type=int, default=4)
    ap.add_argument("--child", help=argparse.SUPPRESS)
    args = ap.parse_args()
    n = args.workers
    if args.child:
        child(args.child, n)
        return

    with tempfile.TemporaryDirectory(prefix="gmpe-bench-job-") as tmp:
        path = write_job(Path(tmp), args.sites)
        job = read_job(path)
        n_rup, n_site = len(job.ruptures), len(job.sites)
        print(f"{n_rup} ruptures x {n_site} sites x {len(job.imts)} measures x {len(job.levels)} levels, "
              f"truncation {job.truncation}, maximum distance {job.maximum_distance} km, "
              f"{len(os.sched_getaffinity(0))} processors, {args.repeats} repeats; "
              f"load average {os.getloadavg()[0]:.1f}")
        # first, while this process is small: a child's ru_maxrss starts at its parent's resident size
        out = subprocess.run([sys.executable, __file__, "--child", str(path), "--workers", str(n)],
                             check=True, capture_output=True, text=True).stdout.split()
        read_peak, before, after, hwm = (int(v) for v in out[:4])
        pairs = n_rup * n_site * 4
        print(f"  fresh process, {n} threads: {float(out[4]):.2f} s; ru_maxrss {after / MIB:.0f} MiB "
              f"({read_peak / MIB:.0f} MiB after reading the job, {before / MIB:.0f} MiB resident before the call"
              + (f", the call's own peak {hwm / MIB:.0f} MiB, {(hwm - before) / MIB:.0f} MiB above it" if hwm else "")
              + f") against ruptures x sites x 4 bytes = {pairs / MIB:.0f} MiB (ru_maxrss / that {after / pairs:.2f})")
        from distributed import Client, LocalCluster

        t_local, want = timings(lambda: run(job, n), args.repeats)
        print(row(f"local, {n} threads", t_local))
        with LocalCluster(n_workers=n, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
                Client(cluster) as client:
            t_cluster, got = timings(lambda: run(job, 1, client), args.repeats)
        print(row(f"cluster, {n} processes", t_cluster))
        print(f"  cluster / local (medians) {statistics.median(t_cluster) / statistics.median(t_local):6.2f}x")
        same = want.shape == got.shape and want.tobytes() == got.tobytes()
        print(f"  bytes identical (cluster and local): {same}")


if __name__ == "__main__":
    main()
