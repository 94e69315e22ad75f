"""gmpe.poe and gmpe.hazard_curves (and gmpe.dask.hazard_curves) against the same
probabilities computed apart with scipy.stats."""

from __future__ import annotations

import numpy as np
import pytest
from scipy import stats

import gmpe
import gmpe._hazard

LEVELS = np.geomspace(1e-3, 3.0, 17)


def exceedance(ln_y, sigma, levels, truncation=None):
    """P(Y > level) of ln Y ~ N(ln_y, sigma), cut off n sigma above the median."""
    ln_y = np.asarray(ln_y, np.float64)[..., None]
    sigma = np.asarray(sigma, np.float64)[..., None]
    z = (np.log(np.asarray(levels, np.float64)) - ln_y) / sigma
    if truncation is None:
        return stats.norm.sf(z)
    return stats.truncnorm(a=-np.inf, b=truncation).sf(z)


@pytest.mark.parametrize("truncation", [None, 3.0, 2, 0.5])
def test_poe_of_a_prediction(coeffs, truncation):
    rng = np.random.default_rng(1)
    per = rng.choice(coeffs.periods[coeffs.periods != 10], (6, 7))
    p = gmpe.predict(coeffs, per, rng.uniform(4.5, 8, (6, 7)), rng.uniform(0, 200, 7), 500.0, "S")
    got = gmpe.poe(p, LEVELS, truncation=truncation)
    assert got.shape == (6, 7, len(LEVELS)) and got.dtype == np.float64
    want = exceedance(p.ln_y, p.sigma, LEVELS, truncation)
    np.testing.assert_allclose(got, want, rtol=1e-6, atol=1e-300)
    # decreasing with the level, within [0, 1]
    assert np.all(np.diff(got, axis=-1) <= 0) and np.all((got >= 0) & (got <= 1))


def test_poe_is_zero_from_the_truncation_up_and_one_far_below(coeffs):
    p = gmpe.predict(coeffs, "PGA", 6.5, 10.0, 760.0, "R")
    median, sigma = float(np.exp(np.float64(p.ln_y))), float(p.sigma)
    levels = [median * np.exp(-6 * sigma), median, median * np.exp(1.999 * sigma),
              median * np.exp(2.001 * sigma), median * 1e3]
    got = gmpe.poe(p, levels, truncation=2.0)
    assert got.shape == (5,)
    assert got[0] == pytest.approx(1.0, abs=1e-8) and got[3] == 0 and got[4] == 0 and got[2] > 0
    # at the median: (1/2 - Phi(-2)) / (1 - Phi(-2))
    tail = stats.norm.cdf(-2.0)
    assert got[1] == pytest.approx((0.5 - tail) / (1 - tail), rel=1e-6)
    assert gmpe.poe(p, [median])[0] == pytest.approx(0.5, rel=1e-6)


def test_poe_needs_ln_y_and_sigma_and_one_dimensional_levels(coeffs):
    p = gmpe.predict(coeffs, 0.0, 6.0, 10.0, 760.0, "U", outputs=("y",))
    with pytest.raises(AttributeError, match="ln_y|sigma"):
        gmpe.poe(p, LEVELS)
    q = gmpe.predict(coeffs, 0.0, 6.0, 10.0, 760.0, "U")
    with pytest.raises(ValueError, match="levels"):
        gmpe.poe(q, [[0.1, 0.2]])
    with pytest.raises(ValueError, match="truncation"):
        gmpe.poe(q, LEVELS, truncation=0)


def ruptures_and_sites(n_rup=23, n_site=5, seed=3):
    rng = np.random.default_rng(seed)
    magnitude = rng.uniform(5.0, 7.8, n_rup)
    rate = 10 ** rng.uniform(-4, -2, n_rup)
    rjb = rng.uniform(0.0, 150.0, (n_rup, n_site))
    v30 = rng.uniform(200.0, 1100.0, n_site)
    mechanism = rng.choice(np.array(["U", "S", "N", "R"]), n_rup)
    return magnitude, rate, rjb, v30, mechanism


def hazard_apart(coeffs, imt, levels, magnitude, rate, rjb, v30, mechanism, truncation=None):
    """sum_r rate[r] P(Y > level | r, s), one rupture at a time."""
    total = np.zeros((rjb.shape[1], len(levels)))
    for r in range(len(magnitude)):
        p = gmpe.predict(coeffs, imt, magnitude[r], rjb[r], v30, mechanism[r])
        total += rate[r] * exceedance(p.ln_y, p.sigma, levels, truncation)
    return total


@pytest.mark.parametrize("imt, truncation", [("PGA", None), ("SA(1)", 3.0), ("PGV", None), (0.2, 2.5)])
def test_hazard_curves_sum_the_ruptures_rates(coeffs, imt, truncation):
    args = ruptures_and_sites()
    levels = LEVELS * (100 if imt == "PGV" else 1)
    got = gmpe.hazard_curves(coeffs, imt, levels, *args, truncation=truncation)
    want = hazard_apart(coeffs, imt, levels, *args, truncation=truncation)
    assert got.shape == (5, len(levels))
    np.testing.assert_allclose(got, want, rtol=1e-6, atol=1e-300)
    # as probabilities in 50 years
    prob = gmpe.hazard_curves(coeffs, imt, levels, *args, truncation=truncation, investigation_time=50)
    # 1 - e^(-lambda t), without the cancellation of 1 - exp() for small rates
    np.testing.assert_allclose(prob, -np.expm1(-want * 50), rtol=1e-6, atol=1e-300)


def test_hazard_curves_in_small_blocks_give_the_same(coeffs, monkeypatch):
    args = ruptures_and_sites(n_rup=41, n_site=9, seed=5)
    whole = gmpe.hazard_curves(coeffs, "SA(0.2)", LEVELS, *args)
    monkeypatch.setattr(gmpe._hazard, "BLOCK_BYTES", 3 * 16 * len(LEVELS))  # 3 sites, 1 rupture
    np.testing.assert_allclose(gmpe.hazard_curves(coeffs, "SA(0.2)", LEVELS, *args), whole, rtol=1e-12)


def test_hazard_curves_take_one_mechanism_for_all_and_check_shapes(coeffs):
    magnitude, rate, rjb, v30, _ = ruptures_and_sites(n_rup=4, n_site=3)
    one = gmpe.hazard_curves(coeffs, "PGA", LEVELS, magnitude, rate, rjb, v30, "R")
    np.testing.assert_allclose(one, hazard_apart(coeffs, "PGA", LEVELS, magnitude, rate, rjb, v30, "RRRR"),
                               rtol=1e-6)
    with pytest.raises(ValueError, match="rjb"):
        gmpe.hazard_curves(coeffs, "PGA", LEVELS, magnitude, rate, rjb.T, v30, "R")
    with pytest.raises(ValueError, match="rate"):
        gmpe.hazard_curves(coeffs, "PGA", LEVELS, magnitude, rate[:2], rjb, v30, "R")
    with pytest.raises(gmpe.PeriodNotFound):
        gmpe.hazard_curves(coeffs, "SA(0.33)", LEVELS, magnitude, rate, rjb, v30, "R")


@pytest.mark.parametrize("chunks", [(5, 2), (23, 5), (1, 1)])
def test_dask_hazard_curves_give_the_same(coeffs, chunks):
    da = pytest.importorskip("dask.array")
    import gmpe.dask
    magnitude, rate, rjb, v30, mechanism = ruptures_and_sites()
    want = gmpe.hazard_curves(coeffs, "SA(0.5)", LEVELS, magnitude, rate, rjb, v30, mechanism,
                              truncation=3, investigation_time=1)
    lazy = gmpe.dask.hazard_curves(coeffs, "SA(0.5)", LEVELS, da.from_array(magnitude, chunks=chunks[0]),
                                   rate, da.from_array(rjb, chunks=chunks), v30, mechanism,
                                   truncation=3, investigation_time=1)
    assert isinstance(lazy, da.Array) and lazy.shape == want.shape
    np.testing.assert_allclose(lazy.compute(scheduler="threads"), want, rtol=1e-12)


@pytest.mark.parametrize("lazy", [False, True])
def test_dask_hazard_curves_name_the_argument_of_the_wrong_shape(coeffs, lazy):
    da = pytest.importorskip("dask.array")
    import gmpe.dask
    magnitude, rate, rjb, v30, mechanism = ruptures_and_sites(n_rup=4, n_site=3)

    def wrap(a):
        return da.from_array(np.asarray(a), chunks=2) if lazy else a

    cases = [
        # (what is wrong, its argument, the arguments)
        ("rjb transposed", "rjb", (magnitude, rate, rjb.T, v30, mechanism)),
        ("rjb of one site too few", "rjb", (magnitude, rate, rjb[:, :2], v30, mechanism)),
        ("rjb 1-d", "rjb", (magnitude, rate, rjb[:, 0], v30, mechanism)),
        ("magnitude 2-d", "magnitude", (magnitude[:, None], rate, rjb, v30, mechanism)),
        ("rate short", "rate", (magnitude, rate[:3], rjb, v30, mechanism)),
        ("mechanism short", "mechanism", (magnitude, rate, rjb, v30, mechanism[:3])),
        ("v30 2-d", "v30", (magnitude, rate, rjb, v30[None, :], mechanism)),
    ]
    for what, name, args in cases:
        with pytest.raises(ValueError) as info:
            gmpe.dask.hazard_curves(coeffs, "PGA", LEVELS, *(wrap(a) for a in args))
        assert str(info.value).startswith(f"{name}:"), (what, str(info.value))
        # as gmpe.hazard_curves names it
        with pytest.raises(ValueError, match=f"^{name}:"):
            gmpe.hazard_curves(coeffs, "PGA", LEVELS, *args)
