"""gmpe.poe and gmpe.hazard_curves (and gmpe.dask.hazard_curves): against the
same probabilities computed apart, with scipy.stats and in high precision
with mpmath, and their bytes whatever the order, the chunks, the threads and
the lanes."""

from __future__ import annotations

import os
import subprocess
import sys
import types

import numpy as np
import pytest
from scipy import stats

import gmpe
from conftest import EXAMPLES

LEVELS = np.geomspace(1e-3, 3.0, 17)


def exceedance(ln_y, sigma, levels, truncation=None, side="both"):
    """P(Y > level) of ln Y ~ N(ln_y, sigma), cut off at n sigma (both sides, or above)."""
    ln_y = np.asarray(ln_y, np.float64)[..., None]
    sigma = np.asarray(sigma, np.float64)[..., None]
    z = (np.log(np.asarray(levels, np.float64)) - ln_y) / sigma
    if truncation is None:
        return stats.norm.sf(z)
    return stats.truncnorm(a=-truncation if side == "both" else -np.inf, b=truncation).sf(z)


def same_bytes(a, b) -> bool:
    a, b = np.asarray(a), np.asarray(b)
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()


@pytest.mark.parametrize("truncation, side", [(None, "both"), (3.0, "both"), (2, "both"), (0.5, "both"),
                                              (3.0, "upper"), (0.5, "upper")])
def test_poe_of_a_prediction(coeffs, truncation, side):
    rng = np.random.default_rng(1)
    per = rng.choice(coeffs.periods[coeffs.periods != 10], (6, 7))
    p = gmpe.predict(coeffs, per, rng.uniform(4.5, 8, (6, 7)), rng.uniform(0, 200, 7), 500.0, "S")
    got = gmpe.poe(p, LEVELS, truncation=truncation, truncation_side=side)
    assert got.shape == (6, 7, len(LEVELS)) and got.dtype == np.float64
    want = exceedance(p.ln_y, p.sigma, LEVELS, truncation, side)
    np.testing.assert_allclose(got, want, rtol=1e-6, atol=1e-12)
    # decreasing with the level, within [0, 1]
    assert np.all(np.diff(got, axis=-1) <= 0) and np.all((got >= 0) & (got <= 1))


def test_the_default_cut_is_symmetric_and_upper_stays_available(coeffs):
    p = gmpe.predict(coeffs, "PGA", 6.5, 10.0, 760.0, "R")
    median, sigma = float(np.exp(np.float64(p.ln_y))), float(p.sigma)
    levels = [median * np.exp(-6 * sigma), median, median * np.exp(1.999 * sigma),
              median * np.exp(2.001 * sigma), median * 1e3, median * np.exp(-2.001 * sigma)]
    both = gmpe.poe(p, levels, truncation=2.0)
    assert both.shape == (6,)
    assert same_bytes(both, gmpe.poe(p, levels, truncation=2.0, truncation_side="both"))
    # 1 from -n down, 0 from +n up, and the median's probability 1/2
    assert both[0] == 1 and both[5] == 1 and both[3] == 0 and both[4] == 0 and 0 < both[2] < 1e-3
    assert both[1] == pytest.approx(0.5, rel=1e-6)
    upper = gmpe.poe(p, levels, truncation=2.0, truncation_side="upper")
    tail = stats.norm.cdf(-2.0)
    assert upper[1] == pytest.approx((0.5 - tail) / (1 - tail), rel=1e-6)
    assert upper[0] < 1 and upper[3] == 0 and 0 < upper[5] < 1
    # above the median the two differ by the factor (1 - Φc(n)) / (1 - 2 Φc(n))
    assert both[2] / upper[2] == pytest.approx((1 - tail) / (1 - 2 * tail), rel=1e-6)
    assert gmpe.poe(p, [median])[0] == pytest.approx(0.5, rel=1e-6)


def test_poe_needs_ln_y_and_sigma_and_good_arguments(coeffs):
    p = gmpe.predict(coeffs, 0.0, 6.0, 10.0, 760.0, "U", outputs=("y",))
    with pytest.raises(AttributeError, match="ln_y|sigma"):
        gmpe.poe(p, LEVELS)
    q = gmpe.predict(coeffs, 0.0, 6.0, 10.0, 760.0, "U")
    cases = [
        ("levels", dict(levels=[[0.1, 0.2]])),
        ("levels", dict(levels=[0.1, 0.0])),
        ("truncation", dict(levels=LEVELS, truncation=0)),
        ("truncation_side", dict(levels=LEVELS, truncation=3, truncation_side="lower")),
        ("truncation_side", dict(levels=LEVELS, truncation_side=None)),
    ]
    for name, kw in cases:
        with pytest.raises(ValueError, match=f"^{name}"):
            gmpe.poe(q, **kw)
    with pytest.raises(ValueError, match="threads"):
        gmpe.poe(q, LEVELS, threads=0)


def ruptures_and_sites(n_rup=23, n_site=5, seed=3):
    rng = np.random.default_rng(seed)
    magnitude = rng.uniform(5.0, 7.8, n_rup)
    rate = 10 ** rng.uniform(-4, -2, n_rup)
    rjb = rng.uniform(0.0, 150.0, (n_rup, n_site))
    v30 = rng.uniform(200.0, 1100.0, n_site)
    mechanism = rng.choice(np.array(["U", "S", "N", "R"]), n_rup)
    return magnitude, rate, rjb, v30, mechanism


def hazard_apart(coeffs, imt, levels, magnitude, rate, rjb, v30, mechanism, truncation=None, side="both"):
    """sum_r rate[r] P(Y > level | r, s), one rupture at a time."""
    total = np.zeros((rjb.shape[1], len(levels)))
    for r in range(len(magnitude)):
        p = gmpe.predict(coeffs, imt, magnitude[r], rjb[r], v30, mechanism[r])
        total += rate[r] * exceedance(p.ln_y, p.sigma, levels, truncation, side)
    return total


@pytest.mark.parametrize("imt, truncation, side", [("PGA", None, "both"), ("SA(1)", 3.0, "both"),
                                                   ("PGV", None, "both"), (0.2, 2.5, "both"),
                                                   ("SA(0.5)", 2.5, "upper")])
def test_hazard_curves_sum_the_ruptures_rates(coeffs, imt, truncation, side):
    args = ruptures_and_sites()
    levels = LEVELS * (100 if imt == "PGV" else 1)
    got = gmpe.hazard_curves(coeffs, imt, levels, *args, truncation=truncation, truncation_side=side)
    want = hazard_apart(coeffs, imt, levels, *args, truncation=truncation, side=side)
    assert got.shape == (5, len(levels))
    np.testing.assert_allclose(got, want, rtol=1e-6, atol=1e-12)
    # as probabilities in 50 years
    prob = gmpe.hazard_curves(coeffs, imt, levels, *args, truncation=truncation, truncation_side=side,
                              investigation_time=50)
    # 1 - e^(-lambda t), without the cancellation of 1 - exp() for small rates
    np.testing.assert_allclose(prob, -np.expm1(-want * 50), rtol=1e-6, atol=1e-12)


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
    with pytest.raises(ValueError, match="^truncation_side"):
        gmpe.hazard_curves(coeffs, "PGA", LEVELS, magnitude, rate, rjb, v30, "R", truncation=3,
                           truncation_side="lower")


# --- the bytes, whatever the order, the threads, the chunks and the lanes ---

def test_the_same_bytes_for_any_order_of_the_ruptures_and_any_threads(coeffs):
    magnitude, rate, rjb, v30, mechanism = ruptures_and_sites(n_rup=400, n_site=30, seed=8)
    for truncation, side in ((3.0, "both"), (None, "both"), (2.0, "upper")):
        kw = dict(truncation=truncation, truncation_side=side)
        want = gmpe.hazard_curves(coeffs, "SA(0.2)", LEVELS, magnitude, rate, rjb, v30, mechanism, threads=1,
                                  **kw)
        cpus = len(os.sched_getaffinity(0))
        for threads in sorted({2, cpus}):
            assert same_bytes(gmpe.hazard_curves(coeffs, "SA(0.2)", LEVELS, magnitude, rate, rjb, v30, mechanism,
                                                 threads=threads, **kw), want), threads
        rng = np.random.default_rng(2)
        for _ in range(2):
            o = rng.permutation(len(magnitude))
            got = gmpe.hazard_curves(coeffs, "SA(0.2)", LEVELS, magnitude[o], rate[o], rjb[o], v30, mechanism[o],
                                     **kw)
            assert same_bytes(got, want)
        # float32 distances read in place, transposed, give the same
        rjb32 = np.asfortranarray(rjb.astype(np.float32))
        assert same_bytes(gmpe.hazard_curves(coeffs, "SA(0.2)", LEVELS, magnitude, rate, rjb32, v30, mechanism,
                                             **kw), want)
    # the sum in rupture order, as numpy gives it, is not: the test has something to find
    p = gmpe.predict(coeffs, "SA(0.2)", magnitude[:, None], rjb, v30, mechanism[:, None])
    terms = rate[:, None, None] * gmpe.poe(p, LEVELS, truncation=3.0)
    assert not same_bytes(terms.sum(axis=0), terms[::-1].sum(axis=0))


def misaligned(a) -> np.ndarray:
    """A copy of a at an address that is no multiple of its item size, as an
    array rebuilt from a pickle or a Dask message may lie."""
    a = np.asarray(a)
    buf = np.empty(a.nbytes + 1, dtype=np.uint8)
    m = buf[1:].view(a.dtype).reshape(a.shape)
    m[...] = a
    assert not m.flags.aligned or a.itemsize == 1
    return m


def test_arrays_at_any_address_give_the_same_bytes(coeffs):
    # (Read in place, such arrays were misaligned reads in the library, which
    # the sanitizer build stops at.)
    magnitude, rate, rjb, v30, mechanism = ruptures_and_sites(n_rup=50, n_site=7, seed=3)
    want = gmpe.hazard_curves(coeffs, "PGA", LEVELS, magnitude, rate, rjb, v30, mechanism, truncation=3.0)
    got = gmpe.hazard_curves(coeffs, "PGA", misaligned(LEVELS), misaligned(magnitude), misaligned(rate),
                             misaligned(rjb), misaligned(v30), mechanism, truncation=3.0)
    assert same_bytes(got, want)
    p = gmpe.predict(coeffs, "PGA", magnitude[:, None], rjb, v30, mechanism[:, None])
    q = types.SimpleNamespace(ln_y=misaligned(p.ln_y), sigma=misaligned(p.sigma))
    assert same_bytes(gmpe.poe(q, misaligned(LEVELS)), gmpe.poe(p, LEVELS))


SIMD_CHILD = r"""
import sys
import numpy as np
import gmpe
from gmpe import _gmpe

c = gmpe.Coefficients(sys.argv[1])
rng = np.random.default_rng(4)
R, S = 300, 40
m = rng.uniform(4.5, 8.0, R)
rate = 10 ** rng.uniform(-6, -1, R)
rjb = rng.uniform(0.0, 250.0, (R, S))
v30 = rng.uniform(150.0, 1600.0, S)
v30[:3] = [180.0, 300.0, 760.0]
mech = rng.choice(np.array(list("USNR")), R)
levels = np.geomspace(1e-4, 4.0, 23)
out = {"target": np.array(_gmpe.simd_target())}
for k, (n, side) in enumerate([(None, "both"), (3.0, "both"), (2.5, "upper")]):
    for imt in ("PGA", "SA(1)"):
        out[f"curves{k}{imt}"] = gmpe.hazard_curves(c, imt, levels, m, rate, rjb, v30, mech, truncation=n,
                                                   truncation_side=side, investigation_time=50, threads=3)
    p = gmpe.predict(c, "SA(0.2)", m[:, None], rjb, v30, mech[:, None])
    out[f"poe{k}"] = gmpe.poe(p, levels, truncation=n, truncation_side=side)
np.savez(sys.argv[2], **out)
"""


def test_the_same_bytes_on_every_simd_target(tmp_path):
    results = {}
    for simd in ("portable", "vector", "avx2", "avx512"):
        path = tmp_path / f"{simd}.npz"
        env = dict(os.environ, GMPE_SIMD=simd)
        subprocess.run([sys.executable, "-c", SIMD_CHILD, str(EXAMPLES / "coeffs.txt"), str(path)], env=env,
                       check=True, timeout=300)
        with np.load(path) as z:
            if str(z["target"]) != simd:  # the processor lacks it
                continue
            results[simd] = {k: z[k] for k in z.files if k != "target"}
    assert "portable" in results
    for simd, got in results.items():
        for key, value in got.items():
            assert same_bytes(value, results["portable"][key]), (simd, key)


def test_a_gmpe_simd_that_names_no_target_is_refused_by_the_hazard_functions():
    probe = (
        "import sys, numpy as np, gmpe\n"
        "c = gmpe.Coefficients(sys.argv[1])\n"
        "from types import SimpleNamespace\n"
        "p = SimpleNamespace(ln_y=np.float32(-2.0), sigma=np.float32(0.6))\n"
        "for call in (lambda: gmpe.poe(p, [0.1]),\n"
        "             lambda: gmpe.hazard_curves(c, 'PGA', [0.1], [6.0], [0.01], [[10.0]], [760.0], 'S')):\n"
        "    try:\n"
        "        call()\n"
        "    except RuntimeError as e:\n"
        "        print('refused' if 'GMPE_SIMD' in str(e) else e)\n"
        "    else:\n"
        "        print('no error')\n"
    )
    done = subprocess.run([sys.executable, "-c", probe, str(EXAMPLES / "coeffs.txt")], capture_output=True,
                          text=True, timeout=120, env=dict(os.environ, GMPE_SIMD="avx-512"))
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["refused", "refused"]


def test_scipy_stays_out_of_the_hazard_path():
    probe = (
        "import sys, numpy as np, gmpe\n"
        "c = gmpe.Coefficients(sys.argv[1])\n"
        "p = gmpe.predict(c, 'PGA', 6.0, 10.0, 760.0, 'S')\n"
        "gmpe.poe(p, [0.1, 0.2], truncation=3)\n"
        "gmpe.hazard_curves(c, 'PGA', [0.1], [6.0], [0.01], [[10.0]], [760.0], 'S', investigation_time=50)\n"
        "print('scipy' in sys.modules)\n"
    )
    done = subprocess.run([sys.executable, "-c", probe, str(EXAMPLES / "coeffs.txt")], capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["False"]


# --- accuracy against mpmath, from the same double deviates ---

def mp_exceedance(mp, eps: float, n: float | None, side: str):
    """P for a double deviate at 60 digits."""
    e = mp.mpf(eps)
    if n is None:
        return mp.ncdf(-e)
    if eps >= n:
        return mp.mpf(0)
    if side == "both":
        if eps <= -n:
            return mp.mpf(1)
        return (mp.ncdf(n) - mp.ncdf(e)) / (2 * mp.ncdf(n) - 1)
    tail = mp.ncdf(-mp.mpf(n))
    return (mp.ncdf(-e) - tail) / (1 - tail)


def double_eps(mp, level: float, ln_y: np.float32, sigma: np.float32) -> float:
    """eps as the library forms it: ln(level) rounded to double, then one
    subtraction and one division in double."""
    return (float(mp.log(mp.mpf(level))) - float(ln_y)) / float(sigma)


def allowance(mp, want, eps: float, n: float | None) -> float:
    """Relative 1e-13 where the value is a normal double; absolute 1e-18 where
    a truncated term cancels just inside the cut (Φc(eps) < 2 Φc(n))."""
    a = 1e-13 * float(want)
    if n is not None and 0 < eps < n and mp.ncdf(-eps) < 2 * mp.ncdf(-n):
        a += 1e-18
    if float(want) < 2.2250738585072014e-308:
        a += 5e-324
    return a


def test_poe_against_mpmath_deep_tails_and_cuts(coeffs):
    mp = pytest.importorskip("mpmath")
    mp.mp.dps = 60
    p = gmpe.predict(coeffs, "SA(0.2)", np.array([4.5, 6.0, 7.9]), np.array([150.0, 20.0, 0.0]), 400.0, "R")
    ln_y, sigma = p.ln_y.astype(np.float64), p.sigma.astype(np.float64)
    for n, side in ((None, "both"), (3.0, "both"), (3.0, "upper"), (4.5, "both")):
        # deviates on both sides of every piece, the cuts and the deep tail
        eps = np.array([-40, -9.5, -4.6, -3.0, -2.999, -1, -0.3, 0.0, 0.2, 0.7, 1.5, 2.999999, 3.0, 3.000001,
                        4.4999, 5, 9, 21, 37.5, 38.2, 38.6])
        levels = np.exp(np.add.outer(ln_y, np.multiply.outer(sigma, eps))).ravel()
        levels = levels[(levels > 0) & np.isfinite(levels)]
        got = gmpe.poe(p, levels, truncation=n, truncation_side=side)
        for i in range(3):
            for k, level in enumerate(levels):
                e = double_eps(mp, level, p.ln_y[i], p.sigma[i])
                want = mp_exceedance(mp, e, n, side)
                assert abs(got[i, k] - float(want)) <= allowance(mp, want, e, n), (n, side, e, got[i, k], want)
    # eps = 37.5 without truncation: about 4.6e-308, not 0
    q = gmpe.predict(coeffs, "PGA", 6.0, 10.0, 760.0, "S")
    level = float(np.exp(np.float64(q.ln_y) + 37.5 * np.float64(q.sigma)))
    tail = gmpe.poe(q, [level])[0]
    assert 4.5e-308 < tail < 4.7e-308


def test_hazard_curves_against_mpmath(coeffs):
    mp = pytest.importorskip("mpmath")
    mp.mp.dps = 60
    magnitude, rate, rjb, v30, mechanism = ruptures_and_sites(n_rup=12, n_site=3, seed=6)
    levels = np.geomspace(1e-4, 3.0, 9)
    for n, side in ((None, "both"), (3.0, "both"), (3.0, "upper")):
        got = gmpe.hazard_curves(coeffs, "PGA", levels, magnitude, rate, rjb, v30, mechanism, truncation=n,
                                 truncation_side=side)
        in50 = gmpe.hazard_curves(coeffs, "PGA", levels, magnitude, rate, rjb, v30, mechanism, truncation=n,
                                  truncation_side=side, investigation_time=50)
        for s in range(3):
            p = gmpe.predict(coeffs, "PGA", magnitude, rjb[:, s], v30[s], mechanism)
            for k, level in enumerate(levels):
                want, allow = mp.mpf(0), 0.0
                for r in range(len(magnitude)):
                    e = double_eps(mp, level, p.ln_y[r], p.sigma[r])
                    term = mp.mpf(rate[r]) * mp_exceedance(mp, e, n, side)
                    want += term
                    allow += rate[r] * allowance(mp, term / rate[r], e, n)
                assert abs(got[s, k] - float(want)) <= allow + 1e-13 * float(want), (n, side, s, k)
                prob = -mp.expm1(-mp.mpf(got[s, k]) * 50)
                assert abs(in50[s, k] - float(prob)) <= 1e-15 * float(prob)


def test_the_librarys_expm1_against_mpmath():
    mp = pytest.importorskip("mpmath")
    mp.mp.dps = 40
    from gmpe import _gmpe
    x = np.array([-1e-300, -5e-19, -1e-10, -0.001, -0.3, -1.0, -5.0, -40.0, -800.0, 0.0, 1e-12, 0.5, 3.0])
    got = _gmpe.expm1(x)
    for xi, gi in zip(x, got):
        want = float(mp.expm1(mp.mpf(xi)))
        assert abs(gi - want) <= 1.1e-16 * abs(want) + 5e-324, (xi, gi, want)
    assert _gmpe.expm1(np.zeros((2, 3))).shape == (2, 3)


# --- Dask: the same bytes for any chunking ---

@pytest.mark.parametrize("chunks", [(5, 2), (23, 5), (1, 1), (7, 3)])
def test_dask_hazard_curves_give_the_same_bytes(coeffs, chunks):
    da = pytest.importorskip("dask.array")
    import gmpe.dask
    magnitude, rate, rjb, v30, mechanism = ruptures_and_sites()
    for kw in (dict(truncation=3, investigation_time=1), dict(truncation=2.0, truncation_side="upper"), {}):
        want = gmpe.hazard_curves(coeffs, "SA(0.5)", LEVELS, magnitude, rate, rjb, v30, mechanism, **kw)
        lazy = gmpe.dask.hazard_curves(coeffs, "SA(0.5)", LEVELS, da.from_array(magnitude, chunks=chunks[0]),
                                       rate, da.from_array(rjb, chunks=chunks), v30, mechanism, **kw)
        assert isinstance(lazy, da.Array) and lazy.shape == want.shape and lazy.dtype == np.float64
        assert same_bytes(lazy.compute(scheduler="threads"), want), kw


def test_dask_hazard_curves_of_ruptures_in_one_chunk_hand_on_curves_not_states(coeffs):
    da = pytest.importorskip("dask.array")
    import gmpe.dask
    magnitude, rate, rjb, v30, mechanism = ruptures_and_sites()
    want = gmpe.hazard_curves(coeffs, "SA(0.5)", LEVELS, magnitude, rate, rjb, v30, mechanism, truncation=3)
    lazy = gmpe.dask.hazard_curves(coeffs, "SA(0.5)", LEVELS, magnitude, rate,
                                   da.from_array(rjb, chunks=(len(magnitude), 2)), v30, mechanism, truncation=3)
    # every task of the curves gives doubles: no exact-sum states, no merges
    graph = dict(lazy.__dask_graph__())
    results = dask_results(graph)
    assert [k for k, v in results.items() if getattr(getattr(v, "dtype", None), "kind", "") == "V"] == []
    assert not any(str(k[0] if isinstance(k, tuple) else k).startswith("gmpe-hazard-sum") for k in graph)
    assert same_bytes(lazy.compute(scheduler="sync"), want)


def dask_results(graph):
    """The value of every key of a graph, computed by the synchronous scheduler."""
    import dask

    keys = list(graph)
    return dict(zip(keys, dask.get(graph, keys)))


def test_dask_hazard_curves_merge_many_blocks_of_ruptures(coeffs):
    da = pytest.importorskip("dask.array")
    import gmpe.dask
    magnitude, rate, rjb, v30, mechanism = ruptures_and_sites(n_rup=90, n_site=4, seed=12)
    want = gmpe.hazard_curves(coeffs, "PGA", LEVELS, magnitude, rate, rjb, v30, mechanism, truncation=3)
    # 30 blocks of ruptures: merged in a tree of several levels
    lazy = gmpe.dask.hazard_curves(coeffs, "PGA", LEVELS, magnitude, rate, da.from_array(rjb, chunks=(3, 3)),
                                   v30, mechanism, truncation=3)
    assert same_bytes(lazy.compute(scheduler="sync"), want)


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
