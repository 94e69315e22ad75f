"""gmpe.rjb against a brute-force computation written here: haversine
great-circle distances in long double to a dense sampling of each projected
rupture rectangle, refined around the nearest sample; a point source of zero
size against the great-circle distance; the same bytes on one thread and on
all; the inputs it takes and refuses."""

from __future__ import annotations

import os
from types import SimpleNamespace

import numpy as np
import pytest

import gmpe

LD = np.longdouble
R_KM = LD(6371)
RAD = LD(np.pi) / 180  # pi in double: enough for sampling sites and corners


def haversine(lon1, lat1, lon2, lat2):
    lon1, lat1, lon2, lat2 = (np.asarray(v, dtype=LD) * RAD for v in (lon1, lat1, lon2, lat2))
    a = np.sin((lat2 - lat1) / 2) ** 2 + np.cos(lat1) * np.cos(lat2) * np.sin((lon2 - lon1) / 2) ** 2
    return 2 * R_KM * np.arcsin(np.sqrt(np.minimum(a, 1)))


def destination(lon, lat, bearing, d):
    """The point d km from (lon, lat) on the great circle of that bearing."""
    f1, l1, t, a = LD(lat) * RAD, LD(lon) * RAD, LD(bearing) * RAD, LD(d) / R_KM
    f2 = np.arcsin(np.sin(f1) * np.cos(a) + np.cos(f1) * np.sin(a) * np.cos(t))
    l2 = l1 + np.arctan2(np.sin(t) * np.sin(a) * np.cos(f1), np.cos(a) - np.sin(f1) * np.sin(f2))
    lon2 = (l2 / RAD + 540) % 360 - 180
    return float(lon2), float(f2 / RAD)


def rectangle(lon, lat, strike, length, width):
    """Corners (4, 3): top-start, top-end, bottom-end, bottom-start, the
    projection `width` km to the right of the top trace."""
    ts = (lon, lat)
    te = destination(lon, lat, strike, length)
    be = destination(*te, strike + 90, width) if width else te
    bs = destination(*ts, strike + 90, width) if width else ts
    return np.array([[*ts, 1.0], [*te, 1.0], [*be, 12.0], [*bs, 12.0]])


def unit(lon, lat):
    lon, lat = np.asarray(lon, dtype=LD) * RAD, np.asarray(lat, dtype=LD) * RAD
    return np.stack([np.cos(lat) * np.cos(lon), np.cos(lat) * np.sin(lon), np.sin(lat)], axis=-1)


def brute_force(corners, lon, lat):
    """The least haversine distance from the site to the projected rectangle,
    the patch of normalised bilinear blends of its corners' unit vectors
    (whose sides are the great-circle arcs between them): a grid of 65 x 65,
    then 17 x 17 around the nearest point in a window shrinking 8 times at
    each round, down to 1e-12 of the sides."""
    p = unit(corners[:, 0], corners[:, 1])

    def dist(u, v):
        u, v = u[..., None], v[..., None]
        q = (1 - v) * ((1 - u) * p[0] + u * p[1]) + v * ((1 - u) * p[3] + u * p[2])
        qlat = np.arctan2(q[..., 2], np.hypot(q[..., 0], q[..., 1])) / RAD
        qlon = np.arctan2(q[..., 1], q[..., 0]) / RAD
        return haversine(lon, lat, qlon, qlat)

    bu = bv = LD(0.5)
    half, n = LD(0.5), 64
    best = None
    while half > LD(1e-12):
        g = np.linspace(-1, 1, n + 1, dtype=LD) * half
        u, v = np.meshgrid(np.clip(bu + g, 0, 1), np.clip(bv + g, 0, 1), indexing="ij")
        d = dist(u, v)
        k = np.unravel_index(np.argmin(d), d.shape)
        if best is None or d[k] <= best:
            best, bu, bv = d[k], u[k], v[k]
        half, n = (LD(1) / 64 if n == 64 else half / 8), 16
    return best


RUPTURES = {
    "long, dipping, mid-latitude": (139.0, 35.0, 30, 500, 20),
    "small, equator": (10.0, 0.0, 300, 10, 6),
    "across the antimeridian": (179.7, -17.0, 90, 100, 12),
    "near the pole": (10.0, 89.5, 0, 50, 15),
    "vertical": (25.0, 60.0, 180, 400, 0),
}
# along the top trace (fraction of the length, km) and across it (fraction
# of the width, km; to the left when negative)
SITES = {
    "above the middle": (0.5, 0, 0.5, 0),
    "above, near a corner": (0.02, 0, 0.9, 0),
    "on the top edge": (0.3, 0, 0, 0),
    "beside, 1 km off the top edge": (0.5, 0, 0, -1),
    "beside, 40 km off the bottom edge": (0.8, 0, 1, 40),
    "beyond the end, 2 km": (1, 2, 0.5, 0),
    "beyond the start, 300 km": (0, -300, 0.3, 0),
    "beyond a corner, diagonally": (1, 15, 1, 15),
    "far, 1000 km across": (0.5, 0, 1, 1000),
    "far, 1000 km beyond": (1, 1000, 0, 0),
}


def site_of(rup, row):
    lon, lat, strike, length, width = rup
    along, along_km, across, across_km = row
    on = destination(lon, lat, strike, along * length + along_km)
    c = across * width + across_km
    return destination(*on, strike + 90, c) if c >= 0 else destination(*on, strike - 90, -c)


@pytest.mark.parametrize("name", list(RUPTURES))
def test_against_brute_force(name):
    rup = RUPTURES[name]
    corners = rectangle(*rup)
    sites = np.array([site_of(rup, row) for row in SITES.values()])
    if rup[1] > 80:  # the pole and a point across it
        sites = np.vstack([sites, [[0.0, 90.0], [rup[0] + 180, 89.7]]])
    d = gmpe.rjb(SimpleNamespace(corners=corners[None]), SimpleNamespace(lon=sites[:, 0], lat=sites[:, 1]))
    assert d.dtype == np.float32 and d.shape == (1, len(sites))
    names = list(SITES) + ["the pole", "across the pole"]
    for k, (lon, lat) in enumerate(sites):
        want = brute_force(corners, lon, lat)
        tol = max(0.010, 0.001 * float(want))
        assert abs(float(d[0, k]) - float(want)) <= tol, (name, names[k], d[0, k], want)
    if rup[4] > 0:
        assert d[0, 0] == 0


def test_point_source_of_zero_size_is_the_great_circle_distance():
    src = gmpe.PointSource(lon=-70.25, lat=-33.45, depth=10.0, mfd=gmpe.IncrementalMFD(m_min=6.0, bin_width=0.1,
                           rates=[0.01, 0.005]), mechanism="R", strike=10.0, dip=30.0, upper_depth=0.0,
                           lower_depth=20.0, scaling=None)
    rups = gmpe.ruptures(src)
    rng = np.random.default_rng(5)
    lon = np.concatenate([[-70.25, 109.75], rng.uniform(-80, -60, 200), rng.uniform(-180, 180, 200)])
    lat = np.concatenate([[-33.45, 33.45], rng.uniform(-45, -20, 200), np.degrees(np.arcsin(rng.uniform(-1, 1, 200)))])
    sites = gmpe.Sites(lon, lat, np.full(len(lon), 760.0))
    d = gmpe.rjb(rups, sites)
    assert d.shape == (len(rups), len(lon))
    want = haversine(-70.25, -33.45, lon, lat).astype(np.float64)
    for row in d:
        np.testing.assert_allclose(row, want, rtol=1e-6, atol=3e-4)
    assert d[0, 0] == 0


def test_ruptures_of_a_source_and_arrays_alike():
    src = gmpe.FaultSource(trace=[(10.0, 45.0), (10.6, 45.3)], dip=50.0, upper_depth=0.0, lower_depth=15.0,
                           mfd=gmpe.TruncatedGR(a=3.0, b=1.0, m_min=5.0, m_max=6.5, bin_width=0.5),
                           mechanism="N")
    rups = gmpe.ruptures(src)
    grid = np.column_stack([np.linspace(9.0, 12.0, 40), np.linspace(44.0, 46.5, 40)])
    d = gmpe.rjb(rups, grid)
    assert d.shape == (len(rups), 40)
    np.testing.assert_array_equal(d, gmpe.rjb(np.asarray(rups.corners), grid))
    np.testing.assert_array_equal(d, gmpe.rjb(np.asarray(rups.corners)[:, :, :2], grid))
    for r in range(0, len(rups), max(1, len(rups) // 4)):
        for s in (0, 13, 20, 39):
            want = brute_force(np.asarray(rups.corners)[r], *grid[s])
            assert abs(float(d[r, s]) - float(want)) <= max(0.010, 0.001 * float(want))


def test_same_bytes_on_one_thread_and_on_all():
    rng = np.random.default_rng(11)
    corners = np.stack([rectangle(rng.uniform(-20, 20), rng.uniform(-60, 60), rng.uniform(0, 360),
                                  rng.uniform(1, 300), rng.uniform(0, 40)) for _ in range(40)])
    sites = np.column_stack([rng.uniform(-30, 30, 3000), rng.uniform(-70, 70, 3000)])
    one = gmpe.rjb(corners, sites, threads=1)
    assert one.tobytes() == gmpe.rjb(corners, sites, threads=len(os.sched_getaffinity(0))).tobytes()
    assert one.tobytes() == gmpe.rjb(corners, sites).tobytes()
    assert one.tobytes() == gmpe.rjb(corners, sites, threads=7).tobytes()


@pytest.mark.parametrize("ruptures, sites, error, match", [
    (np.zeros((2, 3, 3)), [[0.0, 0.0]], ValueError, r"shape \(R, 4, 3\)"),
    ("corners", [[0.0, 0.0]], TypeError, "ruptures"),
    (np.zeros((1, 4, 3)), np.zeros((3, 3)), ValueError, r"\(S, 2\)"),
    (np.zeros((1, 4, 3)), SimpleNamespace(lon=[0.0, 1.0], lat=[0.0]), ValueError, "one length"),
    (np.zeros((1, 4, 3)), [[0.0, 91.0]], ValueError, r"site 0: latitude 91\.0+ is not within \[-90, 90\]"),
    (np.zeros((1, 4, 3)), [[np.nan, 0.0]], ValueError, "site 0: longitude nan is not finite"),
    (np.array([[[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]]], float), [[0.0, 0.0]], ValueError,
     "rupture 0: the surface projection of its corners is not a convex quadrilateral"),
    (np.array([[[0, 0, 0], [1, 0, 0], [1, 95, 0], [0, 1, 0]]], float), [[0.0, 0.0]], ValueError,
     "rupture 0 corner 2: latitude"),
])
def test_refusals(ruptures, sites, error, match):
    with pytest.raises(error, match=match):
        gmpe.rjb(ruptures, sites)


@pytest.mark.parametrize("threads, error", [(0, ValueError), (1.5, TypeError), (True, TypeError)])
def test_threads_refused(threads, error):
    with pytest.raises(error):
        gmpe.rjb(np.zeros((1, 4, 3)), [[0.0, 0.0]], threads=threads)


def test_empty():
    assert gmpe.rjb(np.zeros((0, 4, 3)), [[0.0, 0.0]]).shape == (0, 1)
    assert gmpe.rjb(np.zeros((2, 4, 3)), np.zeros((0, 2))).shape == (2, 0)
