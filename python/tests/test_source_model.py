"""gmpe.read_source_model: the example model, a model written here against the
same sources made in Python, and files that are not models."""

from __future__ import annotations

import numpy as np
import pytest

import gmpe
from conftest import EXAMPLES


def test_the_example_model():
    sources = gmpe.read_source_model(EXAMPLES / "sources.toml")
    kinds = [type(s).__name__ for s in sources]
    assert kinds.count("FaultSource") == 1 and kinds.count("AreaSource") == 1 and kinds.count("PointSource") >= 3
    r = gmpe.ruptures(sources)
    assert 0 < len(r) <= 500 and r.corners.shape == (len(r), 4, 3)
    for k, s in enumerate(sources):
        depth = r.corners[r.source == k][..., 2]
        assert depth.min() >= s.upper_depth and depth.max() <= s.lower_depth
    # every bin's rate kept: the ruptures add up to the distributions' rates
    assert r.rate.sum() == pytest.approx(sum(s.mfd.rates.sum() for s in sources), rel=1e-12)


MODEL = """
description = "two sources"

[[source]]
kind = "fault"
name = "F"
trace = [[0.0, 0.0], [0.5, 0.1]]
dip = 60
upper_depth = 1.0
lower_depth = 12.0
mechanism = 2
rupture_spacing = 4.0
mfd = { kind = "truncated_gr", a = 3.0, b = 1.0, m_min = 5.5, m_max = 6.5, bin_width = 0.5 }

[[source]]
kind = "point"
lon = 1.0
lat = 0.5
depth = [5.0, 10.0]
depth_weights = [0.5, 0.5]
mechanism = "s"
strike = 10.0
dip = 90.0
upper_depth = 0.0
lower_depth = 15.0
scaling = "none"

[source.mfd]
kind = "incremental"
m_min = 5.0
bin_width = 0.5
rates = [1e-3, 5e-4]

[[source]]
kind = "area"
polygon = [[2.0, 0.0], [2.5, 0.0], [2.5, 0.5], [2.0, 0.5]]
spacing_km = 20
mechanism = "U"
depth = 8.0
strike = 0.0
dip = 45.0
upper_depth = 0.0
lower_depth = 15.0
aspect_ratio = 2.0
mfd = { kind = "incremental", m_min = 5.0, bin_width = 0.5, rates = [1e-3] }
"""


def test_a_model_as_the_sources_made_in_python(tmp_path):
    path = tmp_path / "model.toml"
    path.write_text(MODEL)
    read = gmpe.read_source_model(path)
    made = [
        gmpe.FaultSource(name="F", trace=[[0.0, 0.0], [0.5, 0.1]], dip=60.0, upper_depth=1.0, lower_depth=12.0,
                         mechanism="R", rupture_spacing=4.0,
                         mfd=gmpe.TruncatedGR(a=3.0, b=1.0, m_min=5.5, m_max=6.5, bin_width=0.5)),
        gmpe.PointSource(lon=1.0, lat=0.5, depth=[5.0, 10.0], depth_weights=[0.5, 0.5], mechanism="S", strike=10.0,
                         dip=90.0, upper_depth=0.0, lower_depth=15.0, scaling=None,
                         mfd=gmpe.IncrementalMFD(m_min=5.0, bin_width=0.5, rates=[1e-3, 5e-4])),
        gmpe.AreaSource(polygon=[[2.0, 0.0], [2.5, 0.0], [2.5, 0.5], [2.0, 0.5]], spacing_km=20.0, mechanism="U",
                        depth=8.0, strike=0.0, dip=45.0, upper_depth=0.0, lower_depth=15.0, aspect_ratio=2.0,
                        mfd=gmpe.IncrementalMFD(m_min=5.0, bin_width=0.5, rates=[1e-3])),
    ]
    assert [type(s) for s in read] == [type(s) for s in made] and read[0].name == "F"
    a, b = gmpe.ruptures(read), gmpe.ruptures(made)
    for name in ("magnitude", "rate", "mechanism", "corners", "source"):
        np.testing.assert_array_equal(getattr(a, name), getattr(b, name))


def replace(old: str, new: str) -> str:
    assert old in MODEL
    return MODEL.replace(old, new, 1)


@pytest.mark.parametrize("text, reason", [
    (replace("dip = 60\n", ""), 'source 1 ("F"): missing key "dip" (a fault source needs trace, dip,'),
    (replace("dip = 60", 'dip = "60"'), 'source 1 ("F"): key "dip": expected a number, found a string (\'60\')'),
    (replace("dip = 60", "dip = true"), 'key "dip": expected a number, found a boolean'),
    (replace("dip = 60", "dip = 100"), 'source 1 ("F"): dip must be in (0, 90] degrees, got 100.0'),
    (replace("dip = 60", "dip = 60\ndipp = 60"),
     'source 1 ("F"): unknown key "dipp" (the keys of a fault source: kind, '),
    (replace("trace = [[0.0, 0.0], [0.5, 0.1]]", "trace = [0.0, 0.5]"),
     'key "trace": expected an array of [lon, lat] pairs of numbers, found an array'),
    (replace('kind = "fault"', 'kind = "line"'),
     'source 1 ("F"): kind "line" is unknown: expected "point", "area" or "fault"'),
    (replace('kind = "fault"\n', ""), 'source 1 ("F"): missing key "kind" (one of "point", "area" or "fault")'),
    (replace('kind = "truncated_gr"', 'kind = "gr"'),
     'source 1 ("F"): mfd: kind "gr" is unknown: expected "truncated_gr" or "incremental"'),
    (replace("a = 3.0, b = 1.0, ", "a = 3.0, "), 'source 1 ("F"): mfd: missing key "b"'),
    (replace("b = 1.0", "b = -1.0"), 'source 1 ("F"): mfd: b must be above 0, got -1.0'),
    (replace('mechanism = "s"', 'mechanism = "X"'), "source 2: mechanism 'X' is not valid"),
    (replace('mechanism = "s"', "mechanism = 1.5"),
     'source 2: key "mechanism": expected a letter U, S, N, R or a code -1, 0, 1, 2, found a number (1.5)'),
    (replace("rates = [1e-3, 5e-4]", 'rates = [1e-3, "x"]'),
     'source 2: mfd: key "rates": expected an array of numbers'),
    (replace('scaling = "none"', 'scaling = "WC2000"'), "source 2: scaling must be 'WC1994' or None"),
    (replace("spacing_km = 20\n", ""), 'source 3: missing key "spacing_km"'),
    (replace('description = "two sources"', 'title = "two sources"'), 'unknown key "title" at the top'),
    ('description = "no sources"\n', 'missing key "source": no [[source]] table'),
    ("source = 3\n", 'key "source": expected [[source]] tables, found an integer'),
    ("[[source]\nkind = 1\n", "not a TOML file: "),
])
def test_bad_models_name_the_file_the_source_and_the_key(tmp_path, text, reason):
    path = tmp_path / "bad.toml"
    path.write_text(text)
    with pytest.raises(gmpe.InputError) as e:
        gmpe.read_source_model(path)
    assert str(e.value).startswith(f"input error: {path}: ")
    assert e.value.file == str(path) and e.value.line is None
    assert reason in e.value.reason


def test_a_missing_file(tmp_path):
    with pytest.raises(gmpe.InputError, match="cannot be read"):
        gmpe.read_source_model(tmp_path / "none.toml")
