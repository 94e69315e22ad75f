"""Point, area and fault sources and their ruptures: sizes against the
Wells and Coppersmith (1994) scaling worked by hand, the placing within the
seismogenic layer, the floating of ruptures over a fault, the points of an
area; distances and azimuths measured on the sphere by the formulas here."""

from __future__ import annotations

import math
import pickle

import numpy as np
import pytest

import gmpe

R = 6371.0
DEGREE_KM = R * math.pi / 180.0


def distance(p, q) -> float:
    """Great-circle distance between (lon, lat, ...) points, km (haversine)."""
    (l1, f1), (l2, f2) = np.radians(p[:2]), np.radians(q[:2])
    h = math.sin((f2 - f1) / 2) ** 2 + math.cos(f1) * math.cos(f2) * math.sin((l2 - l1) / 2) ** 2
    return 2 * R * math.asin(math.sqrt(h))


def azimuth(p, q) -> float:
    """Azimuth from p to q at p, degrees clockwise from north."""
    (l1, f1), (l2, f2) = np.radians(p[:2]), np.radians(q[:2])
    y = math.sin(l2 - l1) * math.cos(f2)
    x = math.cos(f1) * math.sin(f2) - math.sin(f1) * math.cos(f2) * math.cos(l2 - l1)
    return math.degrees(math.atan2(y, x)) % 360.0


def midpoint(p, q):
    """The midpoint of the great-circle arc between p and q, (lon, lat)."""
    def vector(x):
        lon, lat = np.radians(x[:2])
        return np.array([math.cos(lat) * math.cos(lon), math.cos(lat) * math.sin(lon), math.sin(lat)])
    v = vector(p) + vector(q)
    return np.array([math.degrees(math.atan2(v[1], v[0])), math.degrees(math.asin(v[2] / np.linalg.norm(v)))])


def one_bin(m: float, rate: float = 1e-3) -> gmpe.IncrementalMFD:
    return gmpe.IncrementalMFD(m_min=m, bin_width=0.1, rates=[rate])


def point(**kw) -> gmpe.PointSource:
    args = dict(lon=20.0, lat=40.0, depth=10.0, mfd=one_bin(6.0), mechanism="S", strike=30.0, dip=60.0,
                upper_depth=0.0, lower_depth=20.0) | kw
    return gmpe.PointSource(**args)


# Hand-worked: A = 10^(a + b M); W = sqrt(A / ratio), at most (lower - upper) / sin(dip); L = A / W.
#   S 6.0:  A = 10^1.98 = 95.499 km²: W = L = 9.7724; with ratio 2, W = 6.9101, L = 13.820
#   R 7.5:  A = 10^3.36 = 2290.9 km²: W = 47.86 capped at 15 / sin 30° = 30, L = 76.362
#   N 6.5:  A = 10^2.46 = 288.40 km²: ratio 1.5, W = 13.866 (below 23.09), L = 20.799
#   U 5.0:  A = 10^1.06 = 11.482 km²: W = L = 3.3884
@pytest.mark.parametrize("mechanism, m, ratio, dip, lower, length, width", [
    ("S", 6.0, 1.0, 90.0, 20.0, 9.7724, 9.7724),
    ("S", 6.0, 2.0, 90.0, 20.0, 13.820, 6.9101),
    ("R", 7.5, 1.0, 30.0, 15.0, 76.362, 30.000),
    ("N", 6.5, 1.5, 60.0, 20.0, 20.799, 13.866),
    ("U", 5.0, 1.0, 45.0, 10.0, 3.3884, 3.3884),
])
def test_rupture_dimensions(mechanism, m, ratio, dip, lower, length, width):
    s = point(mfd=one_bin(m), mechanism=mechanism, aspect_ratio=ratio, dip=dip, lower_depth=lower,
              depth=lower / 2, strike=30.0)
    r = gmpe.ruptures(s)
    assert len(r) == 1 and r.corners.shape == (1, 4, 3)
    c = r.corners[0]
    assert distance(c[0], c[1]) == pytest.approx(length, rel=2e-4)
    assert distance(c[3], c[2]) == pytest.approx(length, rel=2e-4)
    assert distance(c[0], c[3]) == pytest.approx(width * math.cos(math.radians(dip)), rel=2e-4, abs=1e-9)
    assert c[3, 2] - c[0, 2] == pytest.approx(width * math.sin(math.radians(dip)), rel=2e-4)
    # centred on the hypocentre: every corner half a diagonal from the epicentre,
    # the top edge along strike (30°) and the rupture dipping to its right, the
    # corners at 30° + 180° + t, 30° - t, 30° + t, 30° + 180° - t for t the angle
    # of the diagonal to the strike
    plan = width * math.cos(math.radians(dip))
    t = math.degrees(math.atan2(plan, length))
    for corner, towards in zip(c, [210.0 + t, 30.0 - t, 30.0 + t, 210.0 - t]):
        assert distance((20.0, 40.0), corner) == pytest.approx(math.hypot(length, plan) / 2, rel=2e-4)
        assert azimuth((20.0, 40.0), corner) == pytest.approx(towards % 360.0, abs=0.01)
    assert c[:, 2].mean() == pytest.approx(lower / 2, abs=1e-9)


@pytest.mark.parametrize("lon, lat, strike", [(179.99, 0.0, 90.0), (-179.99, 10.0, 270.0), (0.0, 89.5, 45.0),
                                               (120.0, -89.98, 10.0)])
def test_ruptures_across_the_antimeridian_and_near_a_pole(lon, lat, strike):
    # R 7.5 at dip 30 in 0-15 km: 76.362 km by 30 (25.981 in plan), centred on the epicentre
    c = gmpe.ruptures(point(lon=lon, lat=lat, strike=strike, mfd=one_bin(7.5), mechanism="R", dip=30.0,
                            lower_depth=15.0, depth=7.5)).corners[0]
    for corner in c:
        assert distance((lon, lat), corner) == pytest.approx(math.hypot(76.362, 25.981) / 2, rel=2e-4)
    assert distance(c[0], c[1]) == pytest.approx(76.362, rel=2e-4)
    assert distance(c[0], c[3]) == pytest.approx(25.981, rel=2e-4)
    if abs(lat) < 80:
        # longitudes continuous across the antimeridian, not wrapped
        assert np.ptp(c[:, 0]) < 1.0 and np.abs(c[:, 0] - lon).max() < 1.0


# S 6.0 at dip 45: W = 9.7724, reaching W sin 45° / 2 = 3.4551 km above and below
# the hypocentre.  At 2 km it would reach 1.4551 km above the surface: moved down
# by that along its dip, 1.4551 / tan 45° km horizontally towards the dip
# (strike + 90°), top 0, bottom 6.9101.  At 18.5 km in a layer down to 20 it is
# moved up by 1.9551 km: top 13.0449 ... bottom 20, 1.9551 km towards strike - 90°.
@pytest.mark.parametrize("depth, top, bottom, moved", [
    (2.0, 0.0, 6.9101, 1.4551),
    (18.5, 13.0899, 20.0, -1.9551),
    (10.0, 6.5449, 13.4551, 0.0),
])
def test_a_rupture_moved_into_the_layer(depth, top, bottom, moved):
    c = gmpe.ruptures(point(depth=depth, dip=45.0, strike=30.0)).corners[0]
    np.testing.assert_allclose(c[:, 2], [top, top, bottom, bottom], atol=2e-4)
    # not cut: its size kept
    assert distance(c[0], c[1]) == pytest.approx(9.7724, rel=2e-4)
    centre = midpoint(c[0], c[2])
    assert distance((20.0, 40.0), centre) == pytest.approx(abs(moved), abs=2e-3)
    if moved:
        assert azimuth((20.0, 40.0), centre) == pytest.approx(120.0 if moved > 0 else 300.0, abs=0.1)


def test_a_point_source_of_zero_size():
    mfd = gmpe.IncrementalMFD(m_min=5.0, bin_width=0.5, rates=[2e-3, 1e-3])
    s = point(mfd=mfd, scaling=None, depth=[4.0, 9.0], depth_weights=[0.25, 0.75], lon=-71.5, lat=-33.25)
    r = gmpe.ruptures(s)
    assert len(r) == 4
    np.testing.assert_array_equal(r.magnitude, [5.0, 5.0, 5.5, 5.5])
    np.testing.assert_allclose(r.rate, [2e-3 * 0.25, 2e-3 * 0.75, 1e-3 * 0.25, 1e-3 * 0.75], rtol=1e-15)
    for corners, depth in zip(r.corners, [4.0, 9.0, 4.0, 9.0]):
        np.testing.assert_allclose(corners, np.tile([-71.5, -33.25, depth], (4, 1)), rtol=0, atol=1e-12)


def test_zero_rate_bins_give_no_rupture():
    r = gmpe.ruptures(point(mfd=gmpe.IncrementalMFD(m_min=5.0, bin_width=0.5, rates=[1e-3, 0.0, 2e-3])))
    np.testing.assert_array_equal(r.magnitude, [5.0, 6.0])


def equator_fault(length_km: float, m: float, **kw) -> gmpe.FaultSource:
    args = dict(trace=[[0.0, 0.0], [length_km / DEGREE_KM, 0.0]], dip=90.0, upper_depth=0.0, lower_depth=15.0,
                mfd=one_bin(m, 6e-3), mechanism="S") | kw
    return gmpe.FaultSource(**args)


# A vertical fault 60 km long and 15 km wide, strike-slip:
#   M 6.0, 9.7724 km square: floor(50.228 / 5) + 1 = 11 positions along strike,
#     floor(5.2276 / 5) + 1 = 2 down dip; at 2.5 km steps 21 and 3
#   M 8.0, A = 10^3.78 = 6025.6 km², more than the fault's 900: the whole fault
#   a fault 10 km long, 30 wide, M 6.3: A = 10^2.25 = 177.83, 13.335 km square, too
#     long: L = 10, W = 17.783, floor(12.217 / 5) + 1 = 3 positions down dip
@pytest.mark.parametrize("fault_km, lower, m, spacing, along, down, width", [
    (60.0, 15.0, 6.0, 5.0, 11, 2, 9.7724),
    (60.0, 15.0, 6.0, 2.5, 21, 3, 9.7724),
    (60.0, 15.0, 8.0, 5.0, 1, 1, 15.0),
    (10.0, 30.0, 6.3, 5.0, 1, 3, 17.783),
])
def test_floating_ruptures(fault_km, lower, m, spacing, along, down, width):
    f = equator_fault(fault_km, m, lower_depth=lower, rupture_spacing=spacing)
    assert f.length == pytest.approx(fault_km, rel=1e-12) and f.width == pytest.approx(lower)
    r = gmpe.ruptures(f)
    n = along * down
    assert len(r) == n
    np.testing.assert_allclose(r.rate, 6e-3 / n, rtol=1e-14)
    assert r.rate.sum() == pytest.approx(6e-3, rel=1e-14)
    starts = sorted({round(distance((0.0, 0.0), c[0]), 6) for c in r.corners})
    np.testing.assert_allclose(starts, np.arange(along) * spacing, atol=1e-6)
    np.testing.assert_allclose(np.unique(r.corners[:, 0, 2]), np.arange(down) * spacing, atol=1e-9)
    np.testing.assert_allclose(r.corners[:, 3, 2] - r.corners[:, 0, 2], width, rtol=2e-4)
    # every rupture on the fault
    assert (r.corners[..., 1] == pytest.approx(0.0, abs=1e-12))
    assert r.corners[..., 0].min() >= -1e-12 and r.corners[..., 0].max() <= fault_km / DEGREE_KM + 1e-12
    if along == down == 1:
        whole = [[0, 0, 0], [fault_km / DEGREE_KM, 0, 0], [fault_km / DEGREE_KM, 0, lower], [0, 0, lower]]
        np.testing.assert_allclose(r.corners[0], whole, atol=1e-9)


@pytest.mark.parametrize("east, side", [(True, -1.0), (False, 1.0)])
def test_a_fault_dips_to_the_right_of_its_trace(east, side):
    # trace east: dipping south; trace west: north.  Top at 2 km, 2 / tan 45° km
    # from the trace; bottom at 12 km, 12 km from it.
    trace = [[0.0, 0.0], [0.5, 0.0]] if east else [[0.5, 0.0], [0.0, 0.0]]
    f = gmpe.FaultSource(trace=trace, dip=45.0, upper_depth=2.0, lower_depth=12.0, mfd=one_bin(8.5),
                         mechanism="R")
    c = gmpe.ruptures(f).corners[0]
    np.testing.assert_allclose(c[:, 1] * DEGREE_KM, side * np.array([2.0, 2.0, 12.0, 12.0]), rtol=1e-9)
    np.testing.assert_allclose(c[:, 0], [0.0, 0.5, 0.5, 0.0] if east else [0.5, 0.0, 0.0, 0.5], atol=1e-12)
    np.testing.assert_allclose(c[:, 2], [2.0, 2.0, 12.0, 12.0], atol=1e-12)
    assert azimuth(c[0], c[1]) == pytest.approx(f.strike, abs=1e-3)


def test_a_long_fault_keeps_its_shape():
    # 500 km at 60 degrees north, trace to the north-east, dip 30 from the surface
    # to 20 km: the whole fault's top edge is the trace, its ends 20 / tan 30°
    # = 34.641 km long, its bottom edge 500 cos(34.641 / R) km.
    start = (10.0, 60.0)
    # the end 500 km from the start in the azimuth 45° (the destination on a sphere)
    f1, az, d = math.radians(60.0), math.radians(45.0), 500.0 / R
    f2 = math.asin(math.sin(f1) * math.cos(d) + math.cos(f1) * math.sin(d) * math.cos(az))
    dlon = math.atan2(math.sin(az) * math.sin(d) * math.cos(f1), math.cos(d) - math.sin(f1) * math.sin(f2))
    end_lon, end_lat = 10.0 + math.degrees(dlon), math.degrees(f2)
    f = gmpe.FaultSource(trace=[start, (end_lon, end_lat)], dip=30.0, upper_depth=0.0, lower_depth=20.0,
                         mfd=one_bin(9.5), mechanism="R")
    assert f.length == pytest.approx(500.0, rel=1e-12) and f.strike == pytest.approx(45.0, abs=1e-9)
    c = gmpe.ruptures(f).corners[0]
    np.testing.assert_allclose(c[0, :2], start, atol=1e-9)
    np.testing.assert_allclose(c[1, :2], (end_lon, end_lat), atol=1e-9)
    for top, bottom in ((0, 3), (1, 2)):
        assert distance(c[top], c[bottom]) == pytest.approx(34.641016, rel=1e-7)
    assert distance(c[3], c[2]) == pytest.approx(500.0 * math.cos(34.641016 / R), rel=1e-7)
    # the ends at right angles to the trace
    assert azimuth(c[0], c[3]) == pytest.approx(45.0 + 90.0, abs=1e-7)


def test_an_area_shares_its_rates_between_the_points_inside():
    # A diamond |lon - 20.013| + |lat - 10.017| < 0.5 on the grid of 10 km steps from
    # its box's south-west corner, enumerated here as Sites.grid's rule says.
    cx, cy, a, spacing = 20.013, 10.017, 0.5, 10.0
    step = spacing / DEGREE_KM
    want = []
    k = 0
    while k * step <= 2 * a + 1e-9 * step:
        lat = cy - a + k * step
        lon_step = step / math.cos(math.radians(lat))
        j = 0
        while j * lon_step <= 2 * a + 1e-9 * lon_step:
            lon = cx - a + j * lon_step
            if abs(lon - cx) + abs(lat - cy) < a:
                want.append((lon, lat))
            j += 1
        k += 1
    mfd = gmpe.TruncatedGR(a=3.0, b=1.0, m_min=4.5, m_max=6.0, bin_width=0.5)
    s = gmpe.AreaSource(polygon=[[cx - a, cy], [cx, cy - a], [cx + a, cy], [cx, cy + a]], spacing_km=spacing,
                        mfd=mfd, mechanism="N", depth=8.0, strike=0.0, dip=60.0, upper_depth=0.0,
                        lower_depth=15.0, scaling=None)
    n = len(want)
    assert 40 < n < 80 and s.points.shape == (n, 2)
    np.testing.assert_allclose(s.points, want, atol=1e-9)
    r = gmpe.ruptures(s)
    assert len(r) == n * 3
    np.testing.assert_allclose(r.corners[::3, 0, :2], want, atol=1e-9)
    for m, rate in zip(mfd.magnitudes, mfd.rates):
        np.testing.assert_allclose(r.rate[r.magnitude == m], rate / n, rtol=1e-14)
    assert r.rate.sum() == pytest.approx(10 ** (3 - 4.5) - 10 ** (3 - 6.0), rel=1e-12)


@pytest.mark.parametrize("given, letter", [("r", "R"), ("S", "S"), (2, "R"), (-1, "U"), (1, "N"), ("n", "N")])
def test_mechanisms_as_predict_takes_them(given, letter):
    r = gmpe.ruptures(point(mechanism=given))
    assert r.mechanism.dtype == np.dtype("U1") and r.mechanism.tolist() == [letter]


@pytest.mark.parametrize("make, kwargs, error, message", [
    (point, dict(dip=0.0), ValueError, "dip must be above 0"),
    (point, dict(dip=91.0), ValueError, r"dip must be in \(0, 90\]"),
    (point, dict(upper_depth=-1.0), ValueError, "upper_depth must be at least 0"),
    (point, dict(lower_depth=0.0), ValueError, "lower_depth must be below upper_depth"),
    (point, dict(depth=25.0), ValueError, "not within the seismogenic layer"),
    (point, dict(depth=[5.0, 10.0]), ValueError, "2 depths need depth_weights"),
    (point, dict(depth=[5.0, 10.0], depth_weights=[0.5, 0.6]), ValueError, "add up to 1"),
    (point, dict(aspect_ratio=0.0), ValueError, "aspect_ratio must be above 0"),
    (point, dict(scaling="WC94"), ValueError, "scaling must be 'WC1994' or None"),
    (point, dict(mechanism="X"), ValueError, "mechanism 'X' is not valid"),
    (point, dict(mechanism=True), TypeError, "mechanism must be"),
    (point, dict(mfd=3.0), TypeError, "mfd must be"),
    (point, dict(lat=91.0), ValueError, r"lat must be in \[-90, 90\]"),
    (point, dict(strike="north"), TypeError, "strike must be a number"),
    (point, dict(name="Hills", dip=0.0), ValueError, "PointSource 'Hills': dip"),
    (equator_fault, dict(trace=[[0, 0], [1, 0], [2, 0]]), ValueError, "trace must have 2 points"),
    (equator_fault, dict(trace=[[1, 2], [1, 2]]), ValueError, "must be apart"),
    (equator_fault, dict(scaling=None), ValueError, "scaling must be 'WC1994'"),
    (equator_fault, dict(rupture_spacing=0.0), ValueError, "rupture_spacing must be above 0"),
])
def test_checks(make, kwargs, error, message):
    with pytest.raises(error, match=message):
        make(**kwargs) if make is point else make(60.0, 6.0, **kwargs)


@pytest.mark.parametrize("polygon, spacing, message", [
    ([[0, 0], [1, 0]], 10.0, "polygon must have at least 3 points"),
    ([[0, 0], [1, 0], [0, 1]], 0.0, "spacing_km must be above 0"),
    ([[0.005, 0], [0.01, 0.01], [0, 0.01]], 10.0, "no point of the 10.0 km grid"),
    ([[0, 0], [1, 0], [0, 95]], 10.0, r"polygon\[2\]"),
])
def test_area_checks(polygon, spacing, message):
    with pytest.raises(ValueError, match=message):
        gmpe.AreaSource(polygon=polygon, spacing_km=spacing, mfd=one_bin(5.0), mechanism="S", depth=5.0,
                        strike=0.0, dip=90.0, upper_depth=0.0, lower_depth=10.0)


def test_keyword_arguments_only():
    with pytest.raises(TypeError):
        gmpe.PointSource(20.0, 40.0, 10.0, one_bin(6.0), "S", 0.0, 90.0, 0.0, 20.0)
    with pytest.raises(TypeError):
        gmpe.FaultSource([[0, 0], [1, 0]], 90.0, 0.0, 15.0, one_bin(6.0), "S")


def test_ruptures_of_several_sources():
    p, f = point(), equator_fault(60.0, 6.0)
    both = gmpe.ruptures([p, f])
    assert len(both) == 1 + 22 and repr(both) == "Ruptures(23 ruptures)"
    np.testing.assert_array_equal(both.source, [0] + [1] * 22)
    np.testing.assert_array_equal(both.corners[1:], gmpe.ruptures(f).corners)
    for name in ("magnitude", "rate", "mechanism", "corners", "source"):
        assert not getattr(both, name).flags.writeable
    again = pickle.loads(pickle.dumps(both))
    np.testing.assert_array_equal(again.corners, both.corners)
    np.testing.assert_array_equal(again.mechanism, both.mechanism)
    assert len(gmpe.ruptures([])) == 0 and gmpe.ruptures([]).corners.shape == (0, 4, 3)
    with pytest.raises(TypeError, match=r"sources\[1\] is a str"):
        gmpe.ruptures([p, "fault"])
