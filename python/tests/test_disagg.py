"""gmpe.disaggregation and gmpe.dask.disaggregation: the bins against the
hazard curve at the level, the split of one rupture over the bins of
epsilon against the normal distribution in high precision, the mean and the
mode of a hand example, and the bytes whatever the threads and the chunks."""

from __future__ import annotations

import pickle
import warnings

import numpy as np
import pytest

import gmpe
from gmpe import _gmpe

MAG_BINS = [4.5, 5.5, 6.5, 7.5, 8.5]
DIST_BINS = [0, 10, 30, 60, 120, 250]
EPS_BINS = [-2, -1, 0, 1, 2, 3]
BINS = dict(mag_bins=MAG_BINS, dist_bins=DIST_BINS, eps_bins=EPS_BINS)


def ruptures_and_sites(n_rup=400, n_site=3, seed=7):
    rng = np.random.default_rng(seed)
    return (rng.uniform(4.5, 8.5, n_rup), 10 ** rng.uniform(-5, -2, n_rup), rng.uniform(0, 250, (n_rup, n_site)),
            rng.uniform(250, 900, n_site), rng.choice(list("USNR"), n_rup))


def same_bytes(a, b) -> bool:
    a, b = np.asarray(a), np.asarray(b)
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()


@pytest.mark.parametrize("imt, truncation, side", [("PGA", None, "both"), ("SA(0.2)", 3.0, "both"),
                                                   ("SA(1)", 2.0, "upper"), ("PGV", 0.5, "both")])
def test_the_bins_add_up_to_the_curve_at_the_level(coeffs, imt, truncation, side):
    m, rate, rjb, v30, mech = ruptures_and_sites()
    level = [0.02, 0.1, 0.3] if imt != "PGV" else [2.0, 10.0, 40.0]
    d = gmpe.disaggregation(coeffs, imt, m, rate, rjb, v30, mech, level=level, truncation=truncation,
                            truncation_side=side, **BINS)
    assert d.rates.shape == (3, 4, 5, 5) and d.rates_by_mechanism.shape == (3, 4, 5, 5, 4)
    assert d.rates.dtype == np.float64 and d.mechanisms == ("U", "S", "N", "R")
    for s in range(3):
        curve = gmpe.hazard_curves(coeffs, imt, [level[s]], m, rate, rjb[:, [s]], v30[[s]], mech,
                                   truncation=truncation, truncation_side=side)[0, 0]
        assert curve > 0
        assert abs(d.rates[s].sum() - curve) <= 1e-12 * curve
    # the mechanisms add up to the total, and a rupture's rate goes to its own mechanism alone
    np.testing.assert_allclose(d.rates_by_mechanism.sum(axis=-1), d.rates, rtol=1e-15, atol=0)
    for k, letter in enumerate("USNR"):
        part = gmpe.disaggregation(coeffs, imt, m[mech == letter], rate[mech == letter], rjb[mech == letter], v30,
                                   letter, level=level, truncation=truncation, truncation_side=side, **BINS)
        assert same_bytes(d.rates_by_mechanism[..., k], part.rates)


def normal_mass(mp, a, b, n, side):
    """The normal's probability between a and b, cut at n (both sides or
    above) and renormalised, in mpmath."""
    cdf = mp.ncdf
    lo, hi = (-mp.inf, mp.inf) if n is None else (-n if side == "both" else -mp.inf, n)
    a, b = max(mp.mpf(a), lo), min(mp.mpf(b), hi)
    if a >= b:
        return mp.mpf(0)
    den = 1 if n is None else cdf(hi) - cdf(lo)
    return (cdf(b) - cdf(a)) / den


# eps* inside a bin, on an edge, below every edge and above every edge
@pytest.mark.parametrize("eps_star", [0.37, -1.0, -3.4, 3.6, 0.0])
@pytest.mark.parametrize("truncation, side", [(None, "both"), (3.0, "both"), (2.5, "upper"), (1.5, "both")])
def test_one_rupture_split_over_the_bins_of_epsilon(coeffs, eps_star, truncation, side):
    mp = pytest.importorskip("mpmath")
    mp.mp.prec = 120
    p = gmpe.predict(coeffs, "SA(0.2)", 6.3, 17.0, 500.0, "R")
    ln_y, sigma = np.float64(p.ln_y), np.float64(p.sigma)
    level = float(np.exp(ln_y + eps_star * sigma))
    rate = 2e-3
    d = gmpe.disaggregation(coeffs, "SA(0.2)", [6.3], [rate], [[17.0]], 500.0, "R", level=level,
                            mag_bins=[6, 7], dist_bins=[10, 20], eps_bins=EPS_BINS, truncation=truncation,
                            truncation_side=side)
    # the deviate of the level as the library forms it, from the float32 ln_y and sigma
    eps = (mp.log(level) - mp.mpf(float(ln_y))) / mp.mpf(float(sigma))
    edges = [-mp.inf] + [mp.mpf(e) for e in EPS_BINS[1:-1]] + [mp.inf]
    want = [rate * normal_mass(mp, max(edges[i], eps), edges[i + 1], truncation, side) for i in range(5)]
    got = d.rates[0, 0, 0]
    for i in range(5):
        assert abs(got[i] - float(want[i])) <= 1e-13 * float(want[i]) + 1e-300, (i, got[i], want[i])
        if edges[i + 1] <= eps:
            assert got[i] == 0
    assert same_bytes(d.rates_by_mechanism[0, 0, 0, :, 3], got)        # all of it reverse
    assert not d.rates_by_mechanism[..., :3].any()
    if eps_star > 3:
        assert got[:4].sum() == 0                                       # above all edges: the last bin alone


def hand_disaggregation():
    """Two sites, 2 magnitude x 2 distance x 3 epsilon bins; the second site
    has no hazard."""
    rates = np.zeros((2, 2, 2, 3))
    rates[0, 0, 1, 2] = 1e-4   # M 5.5, R 30, eps 1.5
    rates[0, 1, 0, 1] = 3e-4   # M 6.5, R 10, eps 0.25
    rates[0, 1, 1, 0] = 2e-4   # M 6.5, R 30, eps -1
    by_mech = np.zeros(rates.shape + (4,))
    by_mech[..., 1] = rates
    bins = (np.array([5.0, 6.0, 7.0]), np.array([0.0, 20.0, 40.0]), np.array([-1.5, -0.5, 1.0, 2.0]))
    return gmpe.Disaggregation(rates, by_mech, np.array([0.3, 0.3]), bins, imt="PGA", investigation_time=50.0)


def test_mean_and_mode_of_a_hand_example():
    d = hand_disaggregation()
    # centres: M 5.5, 6.5; R 10, 30; eps -1, 0.25, 1.5
    mean, mode = d.mean, d.mode
    assert set(mean) == set(mode) == {"magnitude", "distance", "epsilon"}
    assert mean["magnitude"][0] == pytest.approx((5.5 * 1 + 6.5 * 3 + 6.5 * 2) / 6, rel=1e-15)
    assert mean["distance"][0] == pytest.approx((30 * 1 + 10 * 3 + 30 * 2) / 6, rel=1e-15)
    assert mean["epsilon"][0] == pytest.approx((1.5 * 1 + 0.25 * 3 - 1.0 * 2) / 6, rel=1e-15)
    assert (mode["magnitude"][0], mode["distance"][0], mode["epsilon"][0]) == (6.5, 10.0, 0.25)
    for name in mean:  # no hazard at the second site
        assert np.isnan(mean[name][1]) and np.isnan(mode[name][1])
    # a tie goes to the first bin in the order of the axes
    rates = d.rates.copy()
    rates[0, 0, 1, 2] = 3e-4
    tie = gmpe.Disaggregation(rates, d.rates_by_mechanism, d.level, (d.mag_bins, d.dist_bins, d.eps_bins))
    assert (tie.mode["magnitude"][0], tie.mode["distance"][0], tie.mode["epsilon"][0]) == (5.5, 30.0, 1.5)


def test_probabilities_and_the_frame():
    d = hand_disaggregation()
    np.testing.assert_array_equal(d.probabilities, -_gmpe.expm1(-d.rates * 50.0))
    assert d.probabilities_by_mechanism.shape == (2, 2, 2, 3, 4)
    f = d.to_frame()
    assert list(f.columns) == ["site", "level", "magnitude", "distance", "epsilon", "rate", "probability",
                               "contribution"]
    assert len(f) == 24
    row = f[(f.site == 0) & (f.magnitude == 6.5) & (f.distance == 10) & (f.epsilon == 0.25)]
    assert row.rate.item() == 3e-4 and row.contribution.item() == pytest.approx(0.5, rel=1e-15)
    assert f[f.site == 0].contribution.sum() == pytest.approx(1.0, rel=1e-15)
    g = d.to_frame(by_mechanism=True)
    assert len(g) == 96 and list(g.mechanism.cat.categories) == ["U", "S", "N", "R"]
    assert g[g.mechanism == "S"].rate.sum() == pytest.approx(6e-4, rel=1e-15)
    np.testing.assert_array_equal(f.attrs["eps_bins"], d.eps_bins)
    with pytest.raises(AttributeError, match="investigation_time"):
        gmpe.Disaggregation(d.rates, d.rates_by_mechanism, d.level, (d.mag_bins, d.dist_bins, d.eps_bins)).probabilities
    back = pickle.loads(pickle.dumps(d))
    assert same_bytes(back.rates, d.rates) and back.investigation_time == 50.0


def test_a_poe_is_read_from_the_curve_and_the_bins_add_up_to_it(coeffs):
    m, rate, rjb, v30, mech = ruptures_and_sites(n_site=2)
    rate = rate * 100
    d = gmpe.disaggregation(coeffs, "PGA", m, rate, rjb, v30, mech, poe=0.1, investigation_time=50,
                            truncation=3, **BINS)
    levels = np.geomspace(1e-5, 10.0, 361)   # the curve's levels by default
    curves = gmpe.hazard_curves(coeffs, "PGA", levels, m, rate, rjb, v30, mech, truncation=3, investigation_time=50)
    assert same_bytes(d.level, gmpe.hazard_maps(curves, levels, 0.1))
    assert d.poe == 0.1 and d.investigation_time == 50
    for s in range(2):
        curve = gmpe.hazard_curves(coeffs, "PGA", [d.level[s]], m, rate, rjb[:, [s]], v30[[s]], mech,
                                   truncation=3)[0, 0]
        assert abs(d.rates[s].sum() - curve) <= 1e-12 * curve
        # the rate at the level, over 50 years, is the poe, within the log-log interpolation of the curve
        assert -np.expm1(-d.rates[s].sum() * 50) == pytest.approx(0.1, rel=5e-3)
    # closer with closer levels
    fine = gmpe.disaggregation(coeffs, "PGA", m, rate, rjb, v30, mech, poe=0.1, investigation_time=50,
                               truncation=3, curve_levels=np.geomspace(0.05, 5.0, 800), **BINS)
    np.testing.assert_allclose(-np.expm1(-fine.rates.sum(axis=(1, 2, 3)) * 50), 0.1, rtol=1e-4)


def test_a_poe_the_curve_does_not_reach_gives_nan_with_a_warning(coeffs):
    m, rate, rjb, v30, mech = ruptures_and_sites(n_site=2)
    rjb = rjb.copy()
    rjb[:, 1] = 240.0   # the second site far from every rupture
    with pytest.warns(gmpe.NotReachedWarning):
        d = gmpe.disaggregation(coeffs, "PGA", m, rate, rjb, v30, mech, poe=1e-3, truncation=2,
                                curve_levels=np.geomspace(0.05, 2.0, 20), **BINS)
    assert np.isfinite(d.level[0]) and np.isnan(d.level[1])
    assert np.isnan(d.rates[1]).all() and np.isnan(d.rates_by_mechanism[1]).all()
    assert np.isfinite(d.rates[0]).all()
    assert np.isnan(d.mean["magnitude"][1]) and np.isnan(d.mode["epsilon"][1])


def test_threads_give_the_same_bytes(coeffs):
    m, rate, rjb, v30, mech = ruptures_and_sites(n_rup=3000, n_site=2)
    one = gmpe.disaggregation(coeffs, "PGA", m, rate, rjb, v30, mech, level=0.1, threads=1, truncation=3, **BINS)
    for threads in (2, 7, None):
        d = gmpe.disaggregation(coeffs, "PGA", m, rate, rjb, v30, mech, level=0.1, threads=threads, truncation=3,
                                **BINS)
        assert same_bytes(d.rates, one.rates) and same_bytes(d.rates_by_mechanism, one.rates_by_mechanism)
    # in any order of the ruptures, and distances as float32 (binned as given)
    order = np.random.default_rng(3).permutation(len(m))
    d = gmpe.disaggregation(coeffs, "PGA", m[order], rate[order], rjb[order], v30, mech[order], level=0.1,
                            truncation=3, **BINS)
    assert same_bytes(d.rates, one.rates)


def test_magnitudes_and_distances_are_binned_as_given(coeffs):
    # float32(6.1) is below 6.1: outside bins from 6.1, where 6.1 itself is inside
    kw = dict(level=0.1, mag_bins=[6.1, 7.0], dist_bins=[10.0, 20.0], eps_bins=EPS_BINS)
    with pytest.raises(ValueError, match=r"^magnitude must be within mag_bins \[6.1, 7\]"):
        gmpe.disaggregation(coeffs, "PGA", np.float32([6.1]), [1e-3], [[15.0]], 760.0, "S", **kw)
    d = gmpe.disaggregation(coeffs, "PGA", [6.1], [1e-3], [[15.0]], 760.0, "S", **kw)
    assert d.rates.sum() > 0
    # the last edge is in the last bin, as numpy.histogram has it
    d = gmpe.disaggregation(coeffs, "PGA", [7.0, 6.5], [1e-3, 1e-3], np.float32([[20.0], [10.0]]), 760.0, "S",
                            level=0.1, mag_bins=[6.0, 6.5, 7.0], dist_bins=[10.0, 15.0, 20.0], eps_bins=EPS_BINS)
    assert d.rates[0, 1, 1].sum() > 0 and d.rates[0, 1, 0].sum() > 0 and d.rates[0, 0].sum() == 0


def test_weighted_files(coeffs, tmp_path):
    from conftest import example_rows, write_coeffs

    rows = [row[:1] + [repr(float(v) + 0.3) for v in row[1:5]] + row[5:] for row in example_rows()]
    higher = gmpe.Coefficients(write_coeffs(tmp_path / "higher.txt", rows))
    m, rate, rjb, v30, mech = ruptures_and_sites(n_site=2)
    b = gmpe.Branches([(coeffs, 0.7), (higher, 0.3)])
    d = gmpe.disaggregation(b, "PGA", m, rate, rjb, v30, mech, level=0.2, **BINS)
    a1 = gmpe.disaggregation(coeffs, "PGA", m, rate, rjb, v30, mech, level=0.2, **BINS)
    a2 = gmpe.disaggregation(higher, "PGA", m, rate, rjb, v30, mech, level=0.2, **BINS)
    assert same_bytes(d.rates, 0.7 * a1.rates + 0.3 * a2.rates)
    assert same_bytes(d.rates_by_mechanism, 0.7 * a1.rates_by_mechanism + 0.3 * a2.rates_by_mechanism)


@pytest.mark.parametrize("chunks", [(97, 1), (1000, 2), (13, 3)])
def test_dask_gives_the_same_bytes(coeffs, chunks):
    da = pytest.importorskip("dask.array")
    import gmpe.dask
    m, rate, rjb, v30, mech = ruptures_and_sites(n_rup=300, n_site=3)
    for kw in (dict(level=[0.05, 0.2, 0.6], truncation=3.0), dict(poe=0.02, investigation_time=50.0),
               dict(level=0.1, truncation=2.0, truncation_side="upper")):
        want = gmpe.disaggregation(coeffs, "SA(0.5)", m, rate, rjb, v30, mech, **kw, **BINS)
        lazy = gmpe.dask.disaggregation(coeffs, "SA(0.5)", da.from_array(m, chunks=chunks[0]), rate,
                                        da.from_array(rjb, chunks=chunks), v30, mech, **kw, **BINS)
        assert lazy.lazy and isinstance(lazy.rates, da.Array) and lazy.rates.shape == want.rates.shape
        got = lazy.compute(scheduler="threads")
        for name in ("rates", "rates_by_mechanism", "level"):
            assert same_bytes(getattr(got, name), getattr(want, name)), (kw, name)
        if "investigation_time" in kw:
            assert same_bytes(got.probabilities, want.probabilities)
        with pytest.raises(TypeError, match="compute"):
            lazy.mean


def test_dask_of_weighted_files_and_every_input_lazy(coeffs, tmp_path):
    da = pytest.importorskip("dask.array")
    import gmpe.dask
    from conftest import example_rows, write_coeffs

    rows = [row[:1] + [repr(float(v) + 0.3) for v in row[1:5]] + row[5:] for row in example_rows()]
    b = gmpe.Branches([(coeffs, 0.6), (gmpe.Coefficients(write_coeffs(tmp_path / "higher.txt", rows)), 0.4)])
    m, rate, rjb, v30, mech = ruptures_and_sites(n_rup=200, n_site=4)
    kw = dict(poe=0.05, investigation_time=50, truncation=3, **BINS)
    want = gmpe.disaggregation(b, "PGA", m, rate, rjb, v30, mech, **kw)
    got = gmpe.dask.disaggregation(b, "PGA", da.from_array(m, 50), da.from_array(rate, 30),
                                   da.from_array(rjb, (40, 3)), da.from_array(v30, 2), da.from_array(mech, 64),
                                   **kw).compute(scheduler="sync")
    for name in ("rates", "rates_by_mechanism", "level"):
        assert same_bytes(getattr(got, name), getattr(want, name)), name


def test_dask_names_the_first_bad_element_of_a_chunk(coeffs):
    da = pytest.importorskip("dask.array")
    import gmpe.dask
    m, rate, rjb, v30, mech = ruptures_and_sites(n_rup=30, n_site=4)
    rjb = rjb.copy()
    rjb[17, 2] = 260.0
    lazy = gmpe.dask.disaggregation(coeffs, "PGA", m, rate, da.from_array(rjb, chunks=(10, 2)), v30, mech,
                                    level=0.1, **BINS)
    with pytest.raises(ValueError, match=r"rjb must be within dist_bins \[0, 250\] km: .*index \(17, 2\)"):
        lazy.compute(scheduler="sync")
    with pytest.raises(ValueError, match=r"rjb must be within dist_bins .*index \(17, 2\)"):
        gmpe.dask.disaggregation(coeffs, "PGA", m, rate, rjb, v30, mech, level=0.1, **BINS)


def test_arguments_are_checked(coeffs):
    m, rate, rjb, v30, mech = ruptures_and_sites(n_rup=5, n_site=2)
    args = (coeffs, "PGA", m, rate, rjb, v30, mech)
    cases = [
        (dict(), "exactly one of level .* and poe"),
        (dict(level=0.1, poe=0.01), "exactly one of level .* both were given"),
        (dict(level=0.1, mag_bins=[5.0]), "^mag_bins: expected the edges"),
        (dict(level=0.1, dist_bins=[[0, 10], [10, 20]]), "^dist_bins: expected the edges"),
        (dict(level=0.1, eps_bins=[0, 1, 1]), "^eps_bins: the edges must be strictly ascending: index 2"),
        (dict(level=0.1, eps_bins=[0, 2, 1]), "^eps_bins: the edges must be strictly ascending"),
        (dict(level=0.1, eps_bins=[0, np.nan]), "^eps_bins must be finite"),
        (dict(level=0.1, mag_bins=[4.5, 6.0]), r"^magnitude must be within mag_bins \[4.5, 6\]"),
        (dict(level=0.1, dist_bins=[0, 100]), r"^rjb must be within dist_bins \[0, 100\] km"),
        (dict(level=[0.1, 0.0]), "^level must be finite and above 0"),
        (dict(level=[0.1, 0.2, 0.3]), "^level: expected one level"),
        (dict(poe=[0.1, 0.2]), "^poe: expected one"),
        (dict(poe=-1.0), "^poe must be finite and above 0"),
        (dict(level=0.1, truncation=0), "^truncation"),
        (dict(level=0.1, truncation_side="lower"), "^truncation_side"),
        (dict(level=0.1, investigation_time=-5), "^investigation_time"),
    ]
    for kw, match in cases:
        kw = {**BINS, **kw}
        with pytest.raises(ValueError, match=match):
            gmpe.disaggregation(*args, **kw)
    with pytest.raises(ValueError, match="^magnitude must be .*index \\(4,\\)"):
        gmpe.disaggregation(coeffs, "PGA", np.r_[m[:4], np.nan], rate, rjb, v30, mech, level=0.1, **BINS)
    with pytest.raises(ValueError, match="^rate"):
        gmpe.disaggregation(coeffs, "PGA", m, np.r_[rate[:4], -1.0], rjb, v30, mech, level=0.1, **BINS)
    with pytest.raises(TypeError, match="^coeffs"):
        gmpe.disaggregation("coeffs.txt", "PGA", m, rate, rjb, v30, mech, level=0.1, **BINS)
    with pytest.raises(gmpe.PeriodNotFound):
        gmpe.disaggregation(coeffs, "SA(0.123)", m, rate, rjb, v30, mech, level=0.1, **BINS)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        gmpe.disaggregation(*args, level=0.1, **BINS)
