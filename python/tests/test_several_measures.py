"""gmpe.hazard_curves and gmpe.dask.hazard_curves of a list of intensity
measures: a curve per site and measure, against the sum over the ruptures
computed apart with scipy, and each measure's the bytes of its call alone."""

from __future__ import annotations

import warnings

import numpy as np
import pytest
from scipy import stats

import gmpe

LEVELS = np.geomspace(2e-3, 2.0, 9)


def ruptures_and_sites(n_rup=11, n_site=4, seed=8):
    rng = np.random.default_rng(seed)
    return (rng.uniform(5.0, 7.8, n_rup), 10 ** rng.uniform(-4, -2, n_rup), rng.uniform(0.0, 150.0, (n_rup, n_site)),
            rng.uniform(250.0, 1000.0, n_site), rng.choice(np.array(["U", "S", "N", "R"]), n_rup))


def curves_apart(coeffs, imt, levels, magnitude, rate, rjb, v30, mechanism, truncation=None):
    """sum_r rate[r] P(Y > level | r, s), one rupture at a time, P by scipy
    from the prediction's ln y and sigma (cut on both sides at truncation)."""
    total = np.zeros((rjb.shape[1], len(levels)))
    dist = stats.norm if truncation is None else stats.truncnorm(-truncation, truncation)
    for r in range(len(magnitude)):  # the reference, a rupture at a time
        p = gmpe.predict(coeffs, imt, magnitude[r], rjb[r], v30, mechanism[r])
        z = (np.log(levels) - np.float64(p.ln_y)[:, None]) / np.float64(p.sigma)[:, None]
        total += rate[r] * dist.sf(z)
    return total


CASES = [
    # (imt, levels: one row or one per measure, what imt is)
    (["PGA", "SA(1)", "PGV"], np.stack([LEVELS, LEVELS / 2, LEVELS * 100]), "a list, a row of levels each"),
    (("SA(0.2)", 0.5), LEVELS, "a tuple of a name and a period, one row for both"),
    (np.array(["PGA", "SA(2)"]), LEVELS, "an array of names"),
    (["SA(0.3)"], LEVELS, "a list of one"),
    (["SA(1)"], LEVELS[np.newaxis], "a list of one, its row"),
]


@pytest.mark.parametrize("imt, levels, what", CASES)
@pytest.mark.parametrize("kw", [{}, dict(truncation=3.0, investigation_time=50.0)])
def test_a_curve_per_site_and_measure(coeffs, imt, levels, what, kw):
    args = ruptures_and_sites()
    got = gmpe.hazard_curves(coeffs, imt, levels, *args, **kw)
    rows = np.broadcast_to(levels, (len(imt), levels.shape[-1]))
    assert got.shape == (4, len(imt), levels.shape[-1]) and got.dtype == np.float64, what
    for i, one in enumerate(imt):  # a handful of measures
        want = curves_apart(coeffs, one, rows[i], *args, truncation=kw.get("truncation"))
        if "investigation_time" in kw:
            want = -np.expm1(-want * kw["investigation_time"])
        np.testing.assert_allclose(got[:, i], want, rtol=1e-9, atol=0, err_msg=what)
        alone = gmpe.hazard_curves(coeffs, one, rows[i], *args, **kw)
        assert got[:, i].tobytes() == alone.tobytes(), what


@pytest.mark.parametrize("imt, levels, what", CASES[:3])
@pytest.mark.parametrize("chunks", [(3, 2), (11, 4), (1, 1)])
def test_dask_gives_the_same_bytes(coeffs, imt, levels, what, chunks):
    da = pytest.importorskip("dask.array")
    gmpe_dask = pytest.importorskip("gmpe.dask")
    magnitude, rate, rjb, v30, mechanism = ruptures_and_sites()
    want = gmpe.hazard_curves(coeffs, imt, levels, magnitude, rate, rjb, v30, mechanism, truncation=2.5,
                              investigation_time=1.0)
    lazy = gmpe_dask.hazard_curves(coeffs, imt, levels, da.from_array(magnitude, chunks=chunks[0]), rate,
                                   da.from_array(rjb, chunks=chunks), v30, mechanism, truncation=2.5,
                                   investigation_time=1.0)
    assert lazy.shape == want.shape
    got = lazy.compute(scheduler="threads")
    assert got.dtype == want.dtype and got.tobytes() == want.tobytes(), what


@pytest.mark.parametrize("imt, levels, error, match", [
    (["PGA", "SA(1)"], np.ones((3, 4)) * 0.1, ValueError, r"^levels: expected one row .* shape \(2, levels\)"),
    (["PGA", "SA(1)"], np.ones((2, 3, 4)) * 0.1, ValueError, "^levels"),
    ("PGA", np.ones((1, 4)) * 0.1, ValueError, "^levels"),           # rows of levels are for a list
    ([], LEVELS, ValueError, "^imt: expected an intensity measure or a list of them"),
    (["PGA", "SA(0.33)"], LEVELS, gmpe.PeriodNotFound, "0.33"),
    (["PGA", "PGD"], LEVELS, ValueError, "PGD"),
    (["PGA", "SA(1)"], np.array([[0.1, 0.2], [0.1, -0.2]]), ValueError,
     r"^levels must be above 0: 1 element\(s\) are not, the first at index \(1, 1\)"),
])
@pytest.mark.parametrize("run", ["numpy", "dask"])
def test_refused_before_the_first_measures_sums(coeffs, monkeypatch, imt, levels, error, match, run):
    from gmpe import _hazard

    def reached(*args, **kw):
        raise AssertionError("the library's hazard sums were called")

    monkeypatch.setattr(_hazard._gmpe, "hazard", reached)
    call = gmpe.hazard_curves if run == "numpy" else pytest.importorskip("gmpe.dask").hazard_curves
    with pytest.raises(error, match=match):
        call(coeffs, imt, levels, *ruptures_and_sites())


def test_one_warning_for_all_the_measures(coeffs):
    magnitude, rate, rjb, v30, mechanism = ruptures_and_sites()
    rjb = rjb * 1000.0  # in metres
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        gmpe.hazard_curves(coeffs, ["PGA", "SA(0.2)", "SA(1)"], LEVELS, magnitude, rate, rjb, v30, mechanism)
    assert [w.category for w in caught] == [gmpe.OutOfRangeWarning]
