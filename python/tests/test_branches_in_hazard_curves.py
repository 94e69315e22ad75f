"""gmpe.hazard_curves given gmpe.Branches or quantiles=: the mean and the
weighted quantile curves over files whose ln y differ by known shifts, against
each file's curves summed apart with scipy."""

from __future__ import annotations

import sys
import warnings

import numpy as np
import pytest
from scipy import stats

import gmpe
from gmpe import _hazard

LEVELS = np.geomspace(1e-3, 2.0, 8)
WEIGHTS = (0.2, 0.3, 0.5)


@pytest.fixture(scope="module")
def three(tmp_path_factory):
    """The example file with e1 to e4 of every row lower by 0.3, as it is,
    and higher by 0.4: ln y of every scenario lower or higher by as much, so
    that at every level the first file's curves lie below the second's and
    the second's below the third's."""
    from conftest import example_rows, write_coeffs

    tmp = tmp_path_factory.mktemp("shifted")
    files = []
    for shift in (-0.3, 0.0, 0.4):
        rows = [row[:1] + [repr(float(v) + shift) for v in row[1:5]] + row[5:] for row in example_rows()]
        files.append(gmpe.Coefficients(write_coeffs(tmp / f"shift{shift:+g}.txt", rows)))
    return files


def ruptures():
    rng = np.random.default_rng(21)
    n_rup, n_site = 7, 3
    return (rng.uniform(5.0, 7.5, n_rup), 10 ** rng.uniform(-4, -2, n_rup), rng.uniform(0.0, 100.0, (n_rup, n_site)),
            rng.uniform(250.0, 900.0, n_site), "S")


def curves_apart(coeffs, imt, magnitude, rate, rjb, v30, mechanism, t=None):
    """A file's curves, a rupture at a time, P by scipy from ln y and sigma."""
    total = np.zeros((rjb.shape[1], len(LEVELS)))
    for r in range(len(magnitude)):  # the reference, a rupture at a time
        p = gmpe.predict(coeffs, imt, magnitude[r], rjb[r], v30, mechanism)
        z = (np.log(LEVELS) - np.float64(p.ln_y)[:, None]) / np.float64(p.sigma)[:, None]
        total += rate[r] * stats.norm.sf(z)
    return total if t is None else -np.expm1(-total * t)


@pytest.mark.parametrize("imt", ["PGA", ["PGA", "SA(1)"]])
@pytest.mark.parametrize("t", [None, 50.0])
def test_the_mean_and_the_quantile_curves_of_branches(three, imt, t):
    args = ruptures()
    b = gmpe.Branches(list(zip(three, WEIGHTS)))
    measures = imt if isinstance(imt, list) else [imt]
    # (files, sites, measures, levels), each file apart
    each = np.stack([np.stack([curves_apart(c, one, *args, t=t) for one in measures], axis=1) for c in three])
    if not isinstance(imt, list):
        each = each[:, :, 0]
    low, middle, high = each
    mean = gmpe.hazard_curves(b, imt, LEVELS, *args, investigation_time=t)
    np.testing.assert_allclose(mean, 0.2 * low + 0.3 * middle + 0.5 * high, rtol=1e-9, atol=0)
    # the cumulative weights from the lowest file up are 0.2, 0.5 and 1
    q = gmpe.hazard_curves(b, imt, LEVELS, *args, investigation_time=t, quantiles=[0.5, 0.35, 0.75, 0.1, 1.0])
    assert q.shape == (5,) + mean.shape
    for got, want in zip(q, [middle, (low + middle) / 2, (middle + high) / 2, low, high]):
        np.testing.assert_allclose(got, want, rtol=1e-9, atol=0)
    one = gmpe.hazard_curves(b, imt, LEVELS, *args, investigation_time=t, quantiles=0.5)
    assert one.shape == mean.shape and one.tobytes() == q[0].tobytes()


def test_one_file_with_quantiles_is_one_branch_of_weight_1(coeffs):
    args = ruptures()
    curves = gmpe.hazard_curves(coeffs, "SA(0.2)", LEVELS, *args)
    np.testing.assert_allclose(curves, curves_apart(coeffs, "SA(0.2)", *args), rtol=1e-9, atol=0)
    q = gmpe.hazard_curves(coeffs, "SA(0.2)", LEVELS, *args, quantiles=[0.16, 0.84])
    assert q.shape == (2,) + curves.shape
    assert q[0].tobytes() == curves.tobytes() and q[1].tobytes() == curves.tobytes()


def test_one_call_of_the_librarys_curves_per_file_and_measure(three, monkeypatch):
    calls = []
    real = _hazard._gmpe.hazard

    def counted(table, period, *rest):
        calls.append((table, period))
        return real(table, period, *rest)

    monkeypatch.setattr(_hazard._gmpe, "hazard", counted)
    b = gmpe.Branches([(c, 1 / 3) for c in three])
    gmpe.hazard_curves(b, ["PGA", "SA(1)"], LEVELS, *ruptures(), quantiles=[0.5])
    assert calls == [(c._table, t) for c in three for t in (0.0, 1.0)]


def test_what_is_neither_a_file_nor_branches_is_refused(coeffs):
    with pytest.raises(TypeError, match="^coeffs: expected a gmpe.Coefficients or gmpe.Branches"):
        gmpe.hazard_curves(coeffs.path, "PGA", LEVELS, *ruptures())
    with pytest.raises(ValueError, match="^quantiles"):
        gmpe.hazard_curves(coeffs, "PGA", LEVELS, *ruptures(), quantiles=[0.5, 1.5])


def test_one_warning_for_all_the_branches(three):
    magnitude, rate, rjb, v30, mechanism = ruptures()
    b = gmpe.Branches(list(zip(three, WEIGHTS)))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        line = sys._getframe().f_lineno + 1
        gmpe.hazard_curves(b, "PGA", LEVELS, magnitude * 10, rate, rjb, v30, mechanism)  # magnitudes times ten
    assert [w.category for w in caught] == [gmpe.OutOfRangeWarning]
    assert (caught[0].filename, caught[0].lineno) == (__file__, line)
