"""gmpe.rjb against the same distances in whole-array numpy, as a user would write them.

The ruptures are R (default 10^4) rectangles drawn at random in a region of
20 by 15 degrees (lon 0 to 20, lat 35 to 50): a top trace from a random
point along a random strike, 2 to 300 km long, its surface projection 0 to
30 km wide to the right of it (one in five vertical: a segment), the corners
placed by great-circle offsets; the sites are S (default 10^4) points drawn
uniformly over the region and 2 degrees around it.

Timed, R rounds (--repeats, default 3) of each after one untimed call:

  gmpe.rjb, 1 thread        gmpe.rjb(ruptures, sites, threads=1)
  gmpe.rjb, all threads     the same on every processor the process may use
  numpy float64             the careful way: the sites' and corners' unit
                            vectors and the edges' normals formed once, then
                            blocks of ruptures (about 2^18 pairs each): the
                            haversine distance to each corner, the sine of
                            the angle to each edge's great circle and the two
                            tests of the foot by matrix products, arcsin of
                            it where the foot lies on the edge, the inside
                            test, the least of them; float32 out

Each line gives ns per pair (rupture and site), the minimum, median and
maximum over the rounds; gmpe's lines the ratio numpy / gmpe of the medians
beside the aim (10 on one thread; shown, not checked).  The timed call
includes the allocation of its result.  With --numpy-ruptures K the numpy
version is timed on the first K ruptures alone and its time per pair
scaled (said so in its line).  numpy runs on one thread (the driver sets
OPENBLAS_NUM_THREADS=1).  The numpy distances are checked against gmpe's
to 10 m or 1e-6 relative.
"""

from __future__ import annotations

import argparse
import os
import statistics
import time

import numpy as np

import gmpe

R_KM = 6371.0
PAIRS_PER_BLOCK = 1 << 18


def destination(lon, lat, bearing, d):
    """Points d km from (lon, lat) along great circles of the bearings (degrees)."""
    f1, l1, t, a = np.radians(lat), np.radians(lon), np.radians(bearing), np.asarray(d) / R_KM
    f2 = np.arcsin(np.sin(f1) * np.cos(a) + np.cos(f1) * np.sin(a) * np.cos(t))
    l2 = l1 + np.arctan2(np.sin(t) * np.sin(a) * np.cos(f1), np.cos(a) - np.sin(f1) * np.sin(f2))
    return (np.degrees(l2) + 540.0) % 360.0 - 180.0, np.degrees(f2)


def model(n_rup: int, n_site: int, seed: int = 1):
    rng = np.random.default_rng(seed)
    lon0, lat0 = rng.uniform(0.0, 20.0, n_rup), rng.uniform(35.0, 50.0, n_rup)
    strike, length = rng.uniform(0.0, 360.0, n_rup), rng.uniform(2.0, 300.0, n_rup)
    width = np.where(rng.uniform(size=n_rup) < 0.2, 0.0, rng.uniform(1.0, 30.0, n_rup))
    te = destination(lon0, lat0, strike, length)
    be = destination(te[0], te[1], strike + 90.0, width)
    bs = destination(lon0, lat0, strike + 90.0, width)
    corners = np.zeros((n_rup, 4, 3))
    for k, (lo, la) in enumerate([(lon0, lat0), te, be, bs]):
        corners[:, k, 0], corners[:, k, 1] = lo, la
    corners[:, 2:, 2] = 15.0
    sites = np.column_stack([rng.uniform(-2.0, 22.0, n_site), rng.uniform(33.0, 52.0, n_site)])
    return corners, sites


def unit(lon, lat):
    lon, lat = np.radians(lon), np.radians(lat)
    return np.stack([np.cos(lat) * np.cos(lon), np.cos(lat) * np.sin(lon), np.sin(lat)], axis=-1)


def numpy_rjb(corners: np.ndarray, sites: np.ndarray) -> np.ndarray:
    """rjb (R, S) float32 the careful numpy way (see the module's text)."""
    n_rup, n_site = len(corners), len(sites)
    lon_c, lat_c = np.radians(corners[:, :, 0]), np.radians(corners[:, :, 1])
    cos_c = np.cos(lat_c)
    lon_s, lat_s = np.radians(sites[:, 0]), np.radians(sites[:, 1])
    cos_s = np.cos(lat_s)
    xs = unit(sites[:, 0], sites[:, 1])                        # (S, 3)
    p = unit(corners[:, :, 0], corners[:, :, 1])               # (R, 4, 3)
    q = np.roll(p, -1, axis=1)                                  # the edges' ends
    n = np.cross(p, q - p)
    length = np.linalg.norm(q - p, axis=2)
    edge = length >= 1e-9
    n = np.where(edge[..., None], n / np.maximum(np.linalg.norm(n, axis=2), 1e-300)[..., None], 0.0)
    u = np.where(edge[..., None], np.cross(n, p), 0.0)          # the foot beyond the start
    w = np.where(edge[..., None], np.cross(q, n), 0.0)          # and before the end
    # the inside: the side of each edge where the other corners lie
    v = np.einsum("rik,rjk->rij", n, p)                         # corner j against edge i
    far = np.argmax(np.abs(v).reshape(n_rup, -1), axis=1)
    side = np.sign(np.take_along_axis(v.reshape(n_rup, -1), far[:, None], axis=1))[:, 0]
    inside_ok = (edge.sum(axis=1) >= 3) & (np.abs(v).reshape(n_rup, -1).max(axis=1) >= 1e-9)
    normals = n * side[:, None, None]
    out = np.empty((n_rup, n_site), dtype=np.float32)
    block = max(1, PAIRS_PER_BLOCK // max(1, n_site))
    for r0 in range(0, n_rup, block):
        r1 = min(n_rup, r0 + block)
        best = None
        for k in range(4):  # haversine to each corner
            dlat = lat_s[None, :] - lat_c[r0:r1, k, None]
            dlon = lon_s[None, :] - lon_c[r0:r1, k, None]
            a = np.sin(dlat * 0.5) ** 2 + cos_c[r0:r1, k, None] * cos_s[None, :] * np.sin(dlon * 0.5) ** 2
            d = 2.0 * R_KM * np.arcsin(np.sqrt(np.minimum(a, 1.0)))
            best = d if best is None else np.minimum(best, d, out=best)
        inside = np.ones((r1 - r0, n_site), dtype=bool)
        for e in range(4):  # the foot on each edge
            t = normals[r0:r1, e, :] @ xs.T
            on_edge = (np.minimum(u[r0:r1, e, :] @ xs.T, w[r0:r1, e, :] @ xs.T) > 0.0)
            foot = R_KM * np.arcsin(np.minimum(np.abs(t), 1.0))
            np.minimum(best, np.where(on_edge, foot, np.inf), out=best)
            inside &= t >= 0.0
        best[inside & inside_ok[r0:r1, None]] = 0.0
        out[r0:r1] = best
    return out


def timed(f, repeats: int) -> list[float]:
    f()  # untimed
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        r = f()
        times.append(time.perf_counter() - t0)
        del r
    return times


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--ruptures", type=int, default=10_000)
    ap.add_argument("--sites", type=int, default=10_000)
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--numpy-ruptures", type=int, default=None,
                    help="time numpy on the first K ruptures alone and scale (default: all)")
    args = ap.parse_args()
    corners, sites = model(args.ruptures, args.sites)
    pairs = args.ruptures * args.sites
    cpus = len(os.sched_getaffinity(0))
    print(f"gmpe.rjb: {args.ruptures} ruptures x {args.sites} sites, {args.repeats} rounds, "
          f"loops {gmpe._gmpe.rjb_target()}, {cpus} processors")

    got = gmpe.rjb(corners, sites, threads=cpus)
    k = args.numpy_ruptures or args.ruptures
    ref = numpy_rjb(corners[:k], sites)
    diff = np.abs(ref.astype(np.float64) - got[:k])
    tol = np.maximum(0.010, 1e-6 * ref)
    print(f"numpy against gmpe: largest difference {diff.max():.3g} km, {int((diff > tol).sum())} pairs beyond "
          f"10 m or 1e-6 relative; {float((got == 0).mean()) * 100:.2f} % of the pairs above a rupture")

    def line(name: str, t: list[float], n: int, note: str = "") -> float:
        ns = [x / n * 1e9 for x in t]
        print(f"  {name:<24} {min(ns):8.2f} {statistics.median(ns):8.2f} {max(ns):8.2f} ns/pair{note}")
        return statistics.median(ns)

    print(f"  {'':<24} {'min':>8} {'median':>8} {'max':>8}")
    one = line("gmpe.rjb, 1 thread", timed(lambda: gmpe.rjb(corners, sites, threads=1), args.repeats), pairs)
    every = line(f"gmpe.rjb, {cpus} threads", timed(lambda: gmpe.rjb(corners, sites, threads=cpus), args.repeats),
                 pairs)
    scaled = f" (on {k} ruptures, scaled)" if k != args.ruptures else ""
    npy = line("numpy float64", timed(lambda: numpy_rjb(corners[:k], sites), args.repeats), k * args.sites, scaled)
    print(f"numpy / gmpe.rjb on 1 thread: {npy / one:.1f} (aim 10); on {cpus} threads: {npy / every:.1f}; "
          f"threads' speed-up {one / every:.1f}")


if __name__ == "__main__":
    main()
