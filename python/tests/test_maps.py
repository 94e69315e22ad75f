"""gmpe.hazard_maps, gmpe.dask.hazard_maps and gmpe.uniform_hazard_spectrum:
against hand-worked log-log interpolation, power-law curves and the curves
read back at the levels found."""

from __future__ import annotations

import warnings

import numpy as np
import pytest

import gmpe
from gmpe import _hazard

CURVE = [1e-2, 1e-3, 1e-4]
AT = [0.1, 0.2, 0.4]


def loglog(x0, x1, c0, c1, p):
    """The level between (x0, c0) and (x1, c1) on the straight line of ln c
    against ln x where the curve is p."""
    return x0 * (x1 / x0) ** (np.log(p / c0) / np.log(c1 / c0))


@pytest.mark.parametrize("curve, levels, poe, want", [
    (CURVE, AT, 1e-3, 0.2),                                   # at a level
    (CURVE, AT, 1e-2, 0.1),                                   # at the lowest level
    (CURVE, AT, 1e-4, 0.4),                                   # at the highest
    # ln 0.3 / ln 0.1 of the way from ln 0.2 to ln 0.4: 0.2 * 2^0.5229 = 0.28737
    (CURVE, AT, 3e-4, 0.2 * 2 ** (np.log(0.3) / np.log(0.1))),
    (CURVE, AT, 5e-3, loglog(0.1, 0.2, 1e-2, 1e-3, 5e-3)),
    (CURVE[::-1], AT[::-1], 3e-4, 0.2 * 2 ** (np.log(0.3) / np.log(0.1))),   # levels in any order
    ([1e-2, 1e-3, 1e-3, 1e-4], [0.1, 0.2, 0.3, 0.4], 1e-3, 0.3),            # flat: the highest level
    ([1e-2, 1e-3, 0.0], AT, 5e-4, 0.2),                       # falling to 0: the last level above 0
    ([5.0, 2.0, 0.5], [0.01, 0.1, 1.0], 1.0, 10 ** (-1 + np.log(0.5) / np.log(0.25))),  # rates above 1
])
def test_maps_by_hand(curve, levels, poe, want):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        got = gmpe.hazard_maps([curve], levels, [poe])
    assert got.shape == (1, 1)
    assert got[0, 0] == pytest.approx(want, rel=1e-14)


@pytest.mark.parametrize("curve, poe", [
    (CURVE, 2e-2),           # above the curve at its lowest level
    (CURVE, 5e-5),           # below it at its highest
    ([0.0, 0.0, 0.0], 1e-3),
])
def test_a_value_the_curve_does_not_reach_is_nan_with_a_warning(curve, poe):
    with pytest.warns(gmpe.NotReachedWarning, match=r"1 of 2 values NaN.*\(1, 0\)") as caught:
        got = gmpe.hazard_maps([[1.0, 1e-3, 1e-6], curve], AT, [poe])
    assert caught[0].filename == __file__                     # shown at the caller
    assert np.isnan(got[1, 0]) and got.shape == (2, 1)


def test_a_nan_curve_gives_nan_without_a_warning():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        got = gmpe.hazard_maps([CURVE, [np.nan, 1e-3, 1e-4]], AT, 1e-3)
    assert got[0] == 0.2 and np.isnan(got[1])


def test_power_law_curves_are_read_exactly():
    # c = k x^-a is a straight line on log-log axes: the map is (p / k)^(-1/a)
    rng = np.random.default_rng(7)
    k, a = rng.uniform(1e-4, 1e-2, 6), rng.uniform(0.5, 4.0, 6)
    levels = np.sort(rng.uniform(0.005, 3.0, 25))
    curves = k[:, None] * levels ** -a[:, None]
    lo, hi = curves[:, -1].max(), curves[:, 0].min()
    poes = np.geomspace(lo, hi, 9)
    got = gmpe.hazard_maps(curves, levels, poes)
    assert got.shape == (6, 9)
    np.testing.assert_allclose(got, (poes[None, :] / k[:, None]) ** (-1 / a[:, None]), rtol=1e-12)


def test_shapes_of_sites_measures_and_poes():
    rng = np.random.default_rng(3)
    levels = np.geomspace(0.01, 2.0, 8)
    slopes = rng.uniform(1.0, 3.0, (4, 3))
    curves = 1e-3 * (levels / 0.1) ** -slopes[..., None]                     # (S, IMT, L)
    want = 0.1 * (np.array([2e-3, 1e-3])[None, None, :] / 1e-3) ** (-1 / slopes[..., None])
    np.testing.assert_allclose(gmpe.hazard_maps(curves, levels, [2e-3, 1e-3]), want, rtol=1e-12)
    assert gmpe.hazard_maps(curves, levels, 1e-3).shape == (4, 3)
    # a row of levels per measure: the second measure's levels twice as high
    rows = np.stack([levels, 2 * levels, levels])
    got = gmpe.hazard_maps(curves, rows, [2e-3, 1e-3])
    np.testing.assert_allclose(got[:, 1], 2 * want[:, 1], rtol=1e-12)
    np.testing.assert_array_equal(got[:, ::2], gmpe.hazard_maps(curves[:, ::2], levels, [2e-3, 1e-3]))


@pytest.mark.parametrize("curves, levels, poes, name", [
    ([CURVE], AT, [0.0], "poes"),
    ([CURVE], AT, [np.nan], "poes"),
    ([CURVE], AT, [[1e-3]], "poes"),
    ([CURVE], [0.1, 0.0, 0.3], [1e-3], "levels"),
    ([CURVE], [0.1, 0.2, 0.2], [1e-3], "levels"),
    ([CURVE], [0.1], [1e-3], "levels"),
    ([CURVE], [AT, AT], [1e-3], "levels"),                    # rows per measure for (S, L) curves
    ([[CURVE]], [AT, AT], [1e-3], "levels"),                  # two rows for one measure
    ([CURVE], AT[:2], [1e-3], "curves"),
    (CURVE, AT, [1e-3], "curves"),
])
def test_map_arguments_are_checked(curves, levels, poes, name):
    with pytest.raises(ValueError, match=f"^{name}"):
        gmpe.hazard_maps(curves, levels, poes)


def ruptures(n_rup=8, n_site=3, seed=4):
    rng = np.random.default_rng(seed)
    return (rng.uniform(5.0, 7.5, n_rup), 10 ** rng.uniform(-3.5, -1.5, n_rup), rng.uniform(0, 80, (n_rup, n_site)),
            rng.uniform(250, 900, n_site), rng.choice(np.array(list("SNR")), n_rup))


def test_the_curves_read_back_at_the_map_give_the_poes(coeffs):
    args = ruptures()
    levels = np.geomspace(1e-3, 4.0, 200)
    curves = gmpe.hazard_curves(coeffs, "SA(0.2)", levels, *args, investigation_time=50.0)
    poes = [0.1, 0.02]
    got = gmpe.hazard_maps(curves, levels, poes)
    for s in range(3):
        back = gmpe.hazard_curves(coeffs, "SA(0.2)", got[s], *(a[:, [s]] if a.ndim == 2 else a for a in args[:3]),
                                  args[3][[s]], args[4], investigation_time=50.0)[0]
        np.testing.assert_allclose(back, poes, rtol=1e-3)


# --- Dask: the same bits for any chunking ---

@pytest.mark.parametrize("chunks", [(1, 1, 3), (2, 3, 40), (4, 1, 7)])
def test_dask_hazard_maps_give_the_same_bits(chunks):
    da = pytest.importorskip("dask.array")
    import gmpe.dask

    rng = np.random.default_rng(9)
    levels = np.geomspace(1e-3, 3.0, 40)
    curves = 1e-2 * (levels / 0.05) ** -rng.uniform(0.8, 3.0, (5, 3, 1))
    curves[0, 0, 20:] = 0.0
    rows = np.stack([levels, 1.5 * levels, levels[::-1]])
    poes = [1e-1, 1e-2, 3e-3, 1e-6]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", gmpe.NotReachedWarning)
        for lv, c in ((levels, curves), (rows, curves), (levels, curves[:, 1])):
            lazy_curves = da.from_array(c, chunks=chunks[:c.ndim - 1] + chunks[-1:])
            for p in (poes, 3e-3):
                want = gmpe.hazard_maps(c, lv if c.ndim == 3 else levels, p)
                lazy = gmpe.dask.hazard_maps(lazy_curves, lv if c.ndim == 3 else levels, p)
                assert isinstance(lazy, da.Array) and lazy.shape == want.shape
                got = lazy.compute(scheduler="sync")
                assert got.dtype == want.dtype and got.tobytes() == want.tobytes()
    with pytest.raises(ValueError, match="^levels"):
        gmpe.dask.hazard_maps(da.from_array(curves[:, 0]), rows, poes)


# --- uniform hazard spectra ---

IMTS = ["PGA", "SA(0.2)", 1.0]


def test_a_spectrum_is_the_map_of_each_measure(coeffs):
    args = ruptures()
    levels = np.geomspace(1e-3, 4.0, 200)
    frame = gmpe.uniform_hazard_spectrum(coeffs, IMTS, levels, [0.1, 0.02], *args, investigation_time=50.0,
                                         truncation=3.0)
    assert list(frame.columns) == ["site", "imt", "period", "poe", "level"]
    assert len(frame) == 3 * 3 * 2
    assert frame["site"].tolist() == [s for s in range(3) for _ in range(6)]
    assert frame["imt"].astype(str).tolist()[:6] == ["PGA", "PGA", "SA(0.2)", "SA(0.2)", "SA(1)", "SA(1)"]
    assert frame["period"].tolist()[:6] == [0.0, 0.0, np.float32(0.2), np.float32(0.2), 1.0, 1.0]
    assert frame["poe"].tolist()[:2] == [0.1, 0.02]
    # each level, read back on the measure's curve, is exceeded with its probability
    for imt in ("PGA", "SA(0.2)", "SA(1)"):
        rows = frame[frame["imt"] == imt]
        for s in range(3):
            mine = rows[rows["site"] == s]
            back = gmpe.hazard_curves(coeffs, imt, mine["level"].to_numpy(), args[0], args[1], args[2][:, [s]],
                                      args[3][[s]], args[4], investigation_time=50.0, truncation=3.0)[0]
            # within the log-log line's error over a step of the levels (the
            # curves bend more near the truncation)
            np.testing.assert_allclose(back, mine["poe"].to_numpy(), rtol=5e-3)


def test_a_spectrum_is_one_hazard_curves_call_per_measure(coeffs, monkeypatch):
    calls = []
    real = _hazard.hazard_curves

    def counted(c, imt, *a, **kw):
        calls.append(imt)
        return real(c, imt, *a, **kw)

    monkeypatch.setattr(_hazard, "hazard_curves", counted)
    levels = np.geomspace(1e-3, 4.0, 20)
    gmpe.uniform_hazard_spectrum(coeffs, IMTS, np.stack([levels] * 3), 1e-3, *ruptures(n_rup=30, n_site=12))
    assert calls == ["PGA", "SA(0.2)", "SA(1)"]


def test_a_spectrum_of_weighted_files(coeffs, tmp_path):
    from test_branches import shifted_coeffs

    files = [shifted_coeffs(tmp_path, s) for s in (-0.3, 0.0, 0.4)]
    args = ruptures()
    levels = np.geomspace(1e-3, 5.0, 40)
    b = gmpe.Branches(list(zip(files, (0.2, 0.3, 0.5))))
    frame = gmpe.uniform_hazard_spectrum(b, IMTS, levels, [0.1], *args, investigation_time=50.0,
                                         quantiles=[0.5, 0.1])
    assert list(frame.columns) == ["quantile", "site", "imt", "period", "poe", "level"]
    assert frame["quantile"].tolist() == [0.5] * 9 + [0.1] * 9
    # cumulative weights 0.2, 0.5, 1 from the lowest file up: the median is the
    # middle file's curve, the 0.1 quantile the lowest file's
    for q, alone in ((0.5, files[1]), (0.1, files[0])):
        one = gmpe.uniform_hazard_spectrum(alone, IMTS, levels, [0.1], *args, investigation_time=50.0)
        np.testing.assert_array_equal(frame[frame["quantile"] == q]["level"].to_numpy(), one["level"].to_numpy())
    mean = gmpe.uniform_hazard_spectrum(b, IMTS, levels, [0.1], *args, investigation_time=50.0)
    assert list(mean.columns) == ["site", "imt", "period", "poe", "level"]
    low, high = (gmpe.uniform_hazard_spectrum(f, IMTS, levels, [0.1], *args, investigation_time=50.0)["level"]
                 for f in (files[0], files[2]))
    assert np.all((low < mean["level"]) & (mean["level"] < high))


@pytest.mark.parametrize("imts, levels, error, words", [
    (["PGA", "PGV"], None, ValueError, "PGV"),
    (["PGA", -1.0], None, ValueError, "PGV"),
    (["PGA", 0.0], None, ValueError, "PGA given more than once"),
    (["SA(0.2)", 0.2], None, ValueError, "more than once"),
    ([], None, ValueError, "no intensity measure"),
    (["PGA", "SA(0.33)"], None, gmpe.PeriodNotFound, "0.33"),
    (["PGA", "SA(1)"], np.ones((3, 5)), ValueError, "3 rows for 2 measures"),
])
def test_spectrum_arguments_are_checked(coeffs, imts, levels, error, words):
    lv = np.geomspace(1e-3, 2.0, 5) if levels is None else levels * np.geomspace(1e-3, 2.0, 5)
    with pytest.raises(error, match=words):
        gmpe.uniform_hazard_spectrum(coeffs, imts, lv, [0.1], *ruptures(), investigation_time=50.0)
