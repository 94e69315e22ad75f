"""gmpe.Sites: from arrays, from a CSV file and on a grid, with their checks."""

from __future__ import annotations

import math

import numpy as np
import pytest

import gmpe

# One degree of a great circle of the sphere of radius 6371 km, km.
DEGREE_KM = 6371.0 * math.pi / 180.0


def test_arrays_and_a_shared_v30():
    s = gmpe.Sites([10.0, 10.5, 11.0], [45.0, 45.2, -30.0], 760.0)
    assert len(s) == 3
    np.testing.assert_array_equal(s.v30, [760.0, 760.0, 760.0])
    np.testing.assert_array_equal(s.lat, [45.0, 45.2, -30.0])
    assert s.lon.dtype == np.float64 and not s.lon.flags.writeable
    with pytest.raises(AttributeError):
        s.lon = [0.0]


@pytest.mark.parametrize("lon, lat, v30, named", [
    ([0.0, 1.0, 2.0], [0.0, 10.0, 95.0], 760.0, "site 2: lat 95.0 is not in [-90, 90]"),
    ([0.0, 1.0, 2.0], [0.0, -90.5, 95.0], 760.0, "site 1: lat -90.5 is not in [-90, 90] (2 of the 3"),
    ([0.0, np.nan], [0.0, 0.0], 760.0, "site 1: lon nan is not a finite number"),
    ([0.0, 0.0], [np.inf, 0.0], 760.0, "site 0: lat inf is not a finite number"),
    ([0.0, 0.0], [0.0, 0.0], [760.0, 0.0], "site 1: v30 0.0 is not above 0 m/s"),
    ([0.0, 0.0], [0.0, 0.0], [-1.0, 300.0], "site 0: v30 -1.0 is not above 0 m/s"),
])
def test_bad_sites_name_the_first(lon, lat, v30, named):
    with pytest.raises(ValueError) as e:
        gmpe.Sites(lon, lat, v30)
    assert named in str(e.value)


def test_poles_and_longitudes_beyond_180_are_sites():
    s = gmpe.Sites([0.0, 181.0, -200.0], [90.0, -90.0, 0.0], 400.0)
    np.testing.assert_array_equal(s.lon, [0.0, 181.0, -200.0])


def test_from_csv(tmp_path):
    path = tmp_path / "sites.csv"
    path.write_text("# three sites\nname, V30 ,lat,lon\na,760,45.0,10.0\n\nb,300.5,45.5,10.25\n"
                    "# a comment\nc,1200,-12.0,181.5\n")
    s = gmpe.Sites.from_csv(path)
    np.testing.assert_array_equal(s.lon, [10.0, 10.25, 181.5])
    np.testing.assert_array_equal(s.lat, [45.0, 45.5, -12.0])
    np.testing.assert_array_equal(s.v30, [760.0, 300.5, 1200.0])


@pytest.mark.parametrize("text, line, reason", [
    ("lon,lat\n1,2\n", 1, "no column 'v30'"),
    ("lon,lat,v30,lat\n1,2,3,4\n", 1, "the column 'lat' is named 2 times"),
    ("lon,lat,v30\n1,2,300\n3,x,300\n", 3, "lat: expected a number, found 'x'"),
    ("lon,lat,v30\n1,2,300\n\n3,91,300\n", 4, "lat 91.0 is not in [-90, 90]"),
    ("lon,lat,v30\n1,2,300\n3,4,0\n5,6,-1\n", 3, "v30 0.0 is not above 0 m/s (2 lines are bad)"),
    ("lon,lat,v30\n1,2\n", 2, "2 fields, expected at least 3"),
    ("lon,lat,v30\n", 1, "no sites"),
])
def test_bad_csv_names_file_and_line(tmp_path, text, line, reason):
    path = tmp_path / "bad.csv"
    path.write_text(text)
    with pytest.raises(gmpe.InputError) as e:
        gmpe.Sites.from_csv(path)
    assert e.value.file == str(path) and e.value.line == line
    assert str(e.value).startswith(f"input error: {path}, line {line}: ")
    assert reason in e.value.reason


def test_missing_csv(tmp_path):
    with pytest.raises(gmpe.InputError, match="cannot be read"):
        gmpe.Sites.from_csv(tmp_path / "none.csv")


def test_grid_steps_along_meridians_and_parallels():
    # 0.1 degree of latitude a step: the parallels 0, 0.1, ..., 1.0 (11 of them);
    # along the parallel phi the step is 0.1 / cos(phi) degrees: 11 points on the
    # equator (0 to 1 exactly), 10 on each of the other parallels, where
    # 10 cos(phi) is below 10.
    s = gmpe.Sites.grid(0.0, 1.0, 0.0, 1.0, 0.1 * DEGREE_KM, 500.0)
    assert len(s) == 11 + 10 * 10
    np.testing.assert_allclose(np.unique(s.lat), np.arange(11) * 0.1, atol=1e-12)
    assert s.lon.min() == 0.0 and s.lon.max() <= 1.0 + 1e-12 and (s.v30 == 500.0).all()
    # neighbours on a parallel are spacing_km apart along it: R cos(phi) dlon = spacing
    row = s.lat == s.lat[-1]
    dlon = np.diff(s.lon[row])
    np.testing.assert_allclose(DEGREE_KM * np.cos(np.radians(s.lat[-1])) * dlon, 0.1 * DEGREE_KM, rtol=1e-12)
    # the south-west corner is the first point, the rows run from the south
    assert (s.lon[0], s.lat[0]) == (0.0, 0.0) and np.all(np.diff(s.lat) >= 0)


@pytest.mark.parametrize("box, spacing_deg, count", [
    # at 60 degrees a step of 0.1 degree of latitude is 0.2 of longitude: 0, 0.2, ..., 2
    ((0.0, 2.0, 60.0, 60.0), 0.1, 11),
    # across the antimeridian: the equator has 179, 179.5, 180, 180.5, 181; the
    # parallels at -0.5 and 0.5 steps of 0.5 / cos(0.5 deg), 4 points each
    ((179.0, 181.0, -0.5, 0.5), 0.5, 13),
    # towards the pole the parallels 89.9, 89.95 and 90 have one point each (the
    # step along them is wider than the box)
    ((0.0, 10.0, 89.9, 90.0), 0.05, 3),
])
def test_grid_counts(box, spacing_deg, count):
    s = gmpe.Sites.grid(*box, spacing_deg * DEGREE_KM, 760.0)
    assert len(s) == count


def test_grid_across_the_antimeridian_keeps_longitudes_above_180():
    s = gmpe.Sites.grid(179.0, 181.0, -0.5, 0.5, 0.5 * DEGREE_KM, 760.0)
    equator = s.lon[s.lat == 0.0]
    np.testing.assert_allclose(equator, [179.0, 179.5, 180.0, 180.5, 181.0], atol=1e-9)
    # 180.5 and 181 on the equator; 180.00004 and 180.50006 on each of the other two parallels
    assert (s.lon > 180).sum() == 6


@pytest.mark.parametrize("args, message", [
    ((10.0, 10.0, 0.0, 1.0, 5.0, 760.0), "west < east"),
    ((10.0, 9.0, 0.0, 1.0, 5.0, 760.0), "west < east"),
    ((0.0, 361.0, 0.0, 1.0, 5.0, 760.0), "east <= west + 360"),
    ((0.0, 1.0, 2.0, 1.0, 5.0, 760.0), "south <= north"),
    ((0.0, 1.0, -91.0, 1.0, 5.0, 760.0), "-90 <= south"),
    ((0.0, 1.0, 0.0, 1.0, 0.0, 760.0), "spacing_km must be above 0"),
    ((0.0, 1.0, 0.0, 1.0, 5.0, 0.0), "v30 must be above 0"),
    ((0.0, np.nan, 0.0, 1.0, 5.0, 760.0), "east must be finite"),
])
def test_bad_grid(args, message):
    with pytest.raises(ValueError, match=message.replace("+", r"\+")):
        gmpe.Sites.grid(*args)
