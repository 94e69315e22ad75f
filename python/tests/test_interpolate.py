"""interpolate=True: between two rows, linear in ln(period) between the rows'
predictions; at a row, the row's prediction bit for bit; never for PGA or PGV."""

from __future__ import annotations

import gmpy2
import numpy as np
import pytest

import gmpe

INTERPOLATED = ("ln_y", "sigma", "tau", "phi")


def scenarios(n=500, seed=12):
    rng = np.random.default_rng(seed)
    return (rng.uniform(4.5, 8.0, n), rng.uniform(0, 200, n), rng.uniform(180, 1500, n),
            rng.choice(np.array(list("USR")), n))


def exp_rounded_once(x):
    """e^x of float32 values, computed by MPFR and rounded once to float32."""
    with gmpy2.local_context(gmpy2.context(), precision=24, emin=-148, emax=128, subnormalize=True):
        return np.array([float(gmpy2.exp(float(v))) for v in x.ravel()], dtype=np.float32).reshape(x.shape)


@pytest.mark.parametrize("period, below, above", [(0.22, 0.2, 0.25), (0.011, 0.01, 0.02), (9.0, 7.5, 10.0),
                                                  ("SA(0.6)", 0.5, 0.75), (1.0000001, 1.0, 1.5)])
def test_between_two_rows_is_linear_in_log_period(coeffs, period, below, above):
    m, rjb, v30, mech = scenarios()
    got = gmpe.predict(coeffs, period, m, rjb, v30, mech, interpolate=True)
    lo = gmpe.predict(coeffs, below, m, rjb, v30, mech)
    hi = gmpe.predict(coeffs, above, m, rjb, v30, mech)
    t = float(np.float32(period if not isinstance(period, str) else 0.6))
    w = (np.log(t) - np.log(np.float32(below))) / (np.log(np.float32(above)) - np.log(np.float32(below)))
    for name in INTERPOLATED:
        a, b = getattr(lo, name).astype(np.float64), getattr(hi, name).astype(np.float64)
        want = a + w * (b - a)
        np.testing.assert_allclose(getattr(got, name), want, rtol=2e-7, atol=1e-7, err_msg=name)
        assert getattr(got, name).dtype == np.float32
    # y = e^ln_y and e^sigma exactly rounded, as everywhere else
    assert got.y.tobytes() == exp_rounded_once(got.ln_y).tobytes()
    assert got.expsiglny.tobytes() == exp_rounded_once(got.sigma).tobytes()
    # what belongs to one row only is not interpolated
    assert np.isnan(got.fm).all() and np.isnan(got.pga4nl).all()
    assert (got.imt == f"SA({np.format_float_positional(np.float32(t), trim='-')})").all()


def test_rows_stay_bit_for_bit_beside_interpolated_elements(coeffs):
    m, rjb, v30, mech = scenarios(n=300)
    rows = coeffs.periods
    per = np.concatenate([rows, [0.22, 0.6, 3.5]])[:, None]
    got = gmpe.predict(coeffs, per, m, rjb, v30, mech, interpolate=True)
    plain = gmpe.predict(coeffs, rows[:, None], m, rjb, v30, mech)
    for name in gmpe.Prediction.fields:
        a, b = getattr(got, name)[:len(rows)], getattr(plain, name)
        assert a.tobytes() == b.tobytes(), name
    assert np.isfinite(got.y[len(rows):]).all()


def test_outputs_with_interpolation(coeffs):
    m, rjb, v30, mech = scenarios(n=50)
    full = gmpe.predict(coeffs, [0.22, 0.2], m[:, None], rjb[:, None], v30[:, None], mech[:, None],
                        interpolate=True)
    part = gmpe.predict(coeffs, [0.22, 0.2], m[:, None], rjb[:, None], v30[:, None], mech[:, None],
                        interpolate=True, outputs=("y", "sigma"))
    assert part.fields == ("y", "sigma")
    assert part.y.tobytes() == full.y.tobytes() and part.sigma.tobytes() == full.sigma.tobytes()


@pytest.mark.parametrize("period", [0.005, 11.0, -0.5, -2.0, 0.001])
def test_outside_the_rows_or_beside_pga_and_pgv_is_not_found(coeffs, period):
    # rows: -1 (PGV), 0 (PGA), then 0.01 to 10 s
    with pytest.raises(gmpe.PeriodNotFound) as info:
        gmpe.predict(coeffs, [0.2, period], 6.0, 10.0, 760.0, "S", interpolate=True)
    np.testing.assert_array_equal(info.value.missing, np.float32([period]))


def test_without_interpolate_between_rows_is_not_found(coeffs):
    with pytest.raises(gmpe.PeriodNotFound):
        gmpe.predict(coeffs, 0.22, 6.0, 10.0, 760.0, "S")
