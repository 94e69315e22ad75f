"""gmpe.Branches: weighted coefficient files, their mean and weighted quantile
hazard curves, against hand-worked examples and numpy.interp element by
element."""

from __future__ import annotations

import pickle

import numpy as np
import pytest

import gmpe
from gmpe import _branches
from gmpe._branches import hazard_curves_of, weighted_quantiles

LEVELS = np.geomspace(1e-3, 3.0, 13)


def shifted_coeffs(tmp_path, shift: float) -> gmpe.Coefficients:
    """The example file with e1 to e4 of every row raised by `shift`: ln y
    raised by it for every scenario, so that its curves lie above those of a
    lower shift at every level."""
    from conftest import example_rows, write_coeffs

    rows = [row[:1] + [repr(float(v) + shift) for v in row[1:5]] + row[5:] for row in example_rows()]
    return gmpe.Coefficients(write_coeffs(tmp_path / f"shift{shift:+g}.txt", rows))


@pytest.fixture(scope="module")
def three(tmp_path_factory):
    """Files of ln y lower by 0.3, as in the example, and higher by 0.4."""
    tmp = tmp_path_factory.mktemp("branches")
    return [shifted_coeffs(tmp, s) for s in (-0.3, 0.0, 0.4)]


def ruptures():
    rng = np.random.default_rng(5)
    n_rup, n_site = 9, 4
    return (rng.uniform(5.0, 7.5, n_rup), 10 ** rng.uniform(-4, -2, n_rup), rng.uniform(0, 120, (n_rup, n_site)),
            rng.uniform(250, 900, n_site), "S")


@pytest.mark.parametrize("weights, error", [
    ([0.5, 0.5], None),
    ([0.2, 0.3, 0.5 + 5e-10], None),          # within 1e-9 of 1
    ([0.2, 0.3, 0.5 + 2e-9], ValueError),
    ([0.5, 0.4], ValueError),
    ([1.0, 0.0], ValueError),
    ([1.5, -0.5], ValueError),
    ([float("nan"), 1.0], ValueError),
    ([float("inf"), 1.0], ValueError),
    ([], ValueError),
    ([True], TypeError),
    (["1"], TypeError),
])
def test_weights_must_be_above_0_and_sum_to_1(coeffs, weights, error):
    pairs = [(coeffs, w) for w in weights]
    if error is None:
        b = gmpe.Branches(pairs)
        assert len(b) == len(weights) and b.weights.tolist() == weights
        assert not b.weights.flags.writeable
        assert pickle.loads(pickle.dumps(b)).weights.tolist() == weights
    else:
        with pytest.raises(error, match="branches"):
            gmpe.Branches(pairs)


def test_branches_are_pairs_of_coefficients_and_weights(coeffs):
    for bad in ([coeffs], [(coeffs.path, 1.0)], [(coeffs, 1.0, 2)]):
        with pytest.raises(TypeError, match=r"branches\[0\]"):
            gmpe.Branches(bad)
    b = gmpe.Branches([(coeffs, 0.25), (coeffs, 0.75)])
    with pytest.raises(AttributeError):
        b.weights = np.ones(2)
    assert list(b) == [(coeffs, 0.25), (coeffs, 0.75)]


@pytest.mark.parametrize("q, want", [
    # values 1, 2, 3 with weights 0.2, 0.3, 0.5, given out of order; sorted,
    # their cumulative weights are 0.2, 0.5, 1.0
    (0.5, 2.0),    # q = 0.5 is the second cumulative weight: the second value
    (0.35, 1.5),   # halfway from 0.2 to 0.5: 1 + (2 - 1) * 0.15 / 0.3
    (0.75, 2.5),   # halfway from 0.5 to 1.0: 2 + (3 - 2) * 0.25 / 0.5
    (0.1, 1.0),    # below the first cumulative weight: the smallest value
    (0.0, 1.0),
    (1.0, 3.0),
    (0.3, 1 + 0.1 / 0.3),
])
def test_weighted_quantile_by_hand(q, want):
    values, weights = np.array([3.0, 1.0, 2.0]), np.array([0.5, 0.2, 0.3])
    assert weighted_quantiles(values, weights, q) == pytest.approx(want, rel=1e-15, abs=0)


def test_weighted_quantiles_are_numpy_interp_at_each_element():
    rng = np.random.default_rng(2)
    values = rng.lognormal(size=(5, 3, 4))
    values[:, 0, 0] = 7.0                                     # all branches equal
    weights = rng.uniform(0.1, 1.0, 5)
    weights /= weights.sum()
    q = np.array([0.0, 0.05, 0.16, 0.5, 0.84, 0.999, 1.0])
    got = weighted_quantiles(values, weights, q)
    assert got.shape == (7, 3, 4)
    for i in range(3):
        for k in range(4):
            order = np.argsort(values[:, i, k])
            want = np.interp(q, np.cumsum(weights[order]), values[order, i, k])
            np.testing.assert_allclose(got[:, i, k], want, rtol=1e-14)
    assert np.all(got[:, 0, 0] == 7.0)
    values[2, 1, 1] = np.nan
    assert np.isnan(weighted_quantiles(values, weights, q)[:, 1, 1]).all()
    for bad in (-0.1, 1.01, np.nan, [[0.5]]):
        with pytest.raises(ValueError, match="^quantiles"):
            weighted_quantiles(values, weights, bad)


@pytest.mark.parametrize("kw", [{}, dict(investigation_time=50.0, truncation=3.0)])
def test_the_mean_curve_by_weight_over_the_quantity_returned(three, kw):
    args = ruptures()
    weights = (0.2, 0.3, 0.5)
    b = gmpe.Branches(list(zip(three, weights)))
    each = [gmpe.hazard_curves(c, "SA(0.2)", LEVELS, *args, **kw) for c in three]
    got = hazard_curves_of(b, "SA(0.2)", LEVELS, *args, **kw)
    np.testing.assert_allclose(got, sum(w * c for w, c in zip(weights, each)), rtol=1e-15, atol=0)
    if kw:  # the mean of the probabilities, not the probability of the mean rate
        rates = [gmpe.hazard_curves(c, "SA(0.2)", LEVELS, *args, truncation=3.0) for c in three]
        of_mean_rate = -np.expm1(-50.0 * sum(w * r for w, r in zip(weights, rates)))
        # 1 - e^(-λt) is concave: below where the branches' rates differ
        differ = rates[2] > 1.5 * rates[0]
        assert differ.sum() > 10
        assert np.all(got[differ] < of_mean_rate[differ] * (1 - 1e-6))


def test_quantile_curves(three):
    args = ruptures()
    b = gmpe.Branches(list(zip(three, (0.2, 0.3, 0.5))))
    low, middle, high = (gmpe.hazard_curves(c, "PGA", LEVELS, *args, investigation_time=50.0) for c in three)
    assert np.all(low <= middle) and np.all(middle <= high)  # the order of the branches at every level
    got = hazard_curves_of(b, "PGA", LEVELS, *args, investigation_time=50.0, quantiles=[0.5, 0.35, 0.75, 0.1])
    assert got.shape == (4,) + low.shape
    # cumulative weights 0.2, 0.5, 1.0 from the lowest branch up (the hand example above)
    np.testing.assert_array_equal(got[0], middle)
    np.testing.assert_allclose(got[1], (low + middle) / 2, rtol=1e-14)
    np.testing.assert_allclose(got[2], (middle + high) / 2, rtol=1e-14)
    np.testing.assert_array_equal(got[3], low)
    # one quantile as a number: no quantile axis
    np.testing.assert_array_equal(hazard_curves_of(b, "PGA", LEVELS, *args, investigation_time=50.0,
                                                   quantiles=0.5), middle)


def test_one_file_is_one_branch_of_weight_1(coeffs):
    args = ruptures()
    want = gmpe.hazard_curves(coeffs, "PGA", LEVELS, *args)
    np.testing.assert_array_equal(hazard_curves_of(coeffs, "PGA", LEVELS, *args), want)
    np.testing.assert_array_equal(hazard_curves_of(coeffs, "PGA", LEVELS, *args, quantiles=[0.16, 0.84]),
                                  [want, want])
    with pytest.raises(TypeError, match="^coeffs"):
        hazard_curves_of(coeffs.path, "PGA", LEVELS, *args)


def test_each_branch_is_one_call_of_hazard_curves(three, monkeypatch):
    calls = []
    real = _branches._hazard.hazard_curves

    def counted(c, *a, **kw):
        calls.append(c)
        return real(c, *a, **kw)

    monkeypatch.setattr(_branches._hazard, "hazard_curves", counted)
    b = gmpe.Branches([(c, 1 / 3) for c in three])
    hazard_curves_of(b, "PGA", LEVELS, *ruptures(), quantiles=[0.5])
    assert calls == three
