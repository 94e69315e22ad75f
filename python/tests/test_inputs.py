"""Inputs: distances and site velocities out of range, NaN, masked arrays, pandas'
nullable floats, mechanisms mixing letters and codes."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest

import gmpe


def bits(a) -> bytes:
    return np.asarray(a, np.float32).tobytes()


@pytest.mark.parametrize("rjb, v30, name, count, first", [
    (-1.0, 760.0, "rjb", 1, "the scalar"),
    ([0.0, -0.5, 3.0, -2.0], 760.0, "rjb", 2, "index (1,)"),
    ([[1.0, 2.0], [3.0, -1e-30]], 760.0, "rjb", 1, "index (1, 1)"),
    (10.0, 0.0, "v30", 1, "the scalar"),
    (10.0, [400.0, -760.0, 0.0], "v30", 2, "index (1,)"),
])
def test_distances_below_0_and_velocities_not_above_0_are_value_errors(coeffs, rjb, v30, name, count, first):
    with pytest.raises(ValueError) as info:
        gmpe.predict(coeffs, 0.2, 6.0, rjb, v30, "U")
    message = str(info.value)
    assert message.startswith(name) and f"{count} element" in message and first in message


def test_nan_in_gives_nan_out(coeffs):
    m = np.array([6.0, np.nan, 6.0, 6.0])
    rjb = np.array([10.0, 10.0, np.nan, 10.0])
    v30 = np.array([760.0, 760.0, 760.0, np.nan])
    p = gmpe.predict(coeffs, 0.2, m, rjb, v30, "S")
    assert np.isfinite(p.y[0]) and np.isnan(p.y[1:]).all() and np.isnan(p.ln_y[1:]).all()
    # a NaN period: NaN out, no PeriodNotFound
    q = gmpe.predict(coeffs, [0.2, np.nan], 6.0, 10.0, 760.0, "S")
    assert np.isfinite(q.y[0]) and np.isnan(q.y[1]) and np.isnan(q.sigma[1])


@pytest.mark.parametrize("argument", ["magnitude", "rjb", "v30", "period"])
def test_masked_elements_are_nan(coeffs, argument):
    values = {"period": [0.0, 0.2, 1.0], "magnitude": [5.0, 6.0, 7.0], "rjb": [1.0, 10.0, 100.0],
              "v30": [300.0, 760.0, 1000.0]}
    plain = gmpe.predict(coeffs, values["period"], values["magnitude"], values["rjb"], values["v30"], "R")
    masked = dict(values)
    masked[argument] = np.ma.masked_array(values[argument], mask=[False, True, False])
    p = gmpe.predict(coeffs, masked["period"], masked["magnitude"], masked["rjb"], masked["v30"], "R")
    assert np.isnan(p.y[1]) and bits(p.y[[0, 2]]) == bits(plain.y[[0, 2]])
    # an integer masked array too
    if argument == "v30":
        ints = np.ma.masked_array([300, 760, 1000], mask=[False, True, False])
        q = gmpe.predict(coeffs, values["period"], values["magnitude"], values["rjb"], ints, "R")
        assert np.isnan(q.y[1]) and bits(q.y[[0, 2]]) == bits(plain.y[[0, 2]])


def test_pandas_nullable_floats_with_missing_values(coeffs):
    m = pd.Series([6.0, None, 7.0], dtype="Float64")
    rjb = pd.array([10.0, 20.0, pd.NA], dtype="Float64")
    p = gmpe.predict(coeffs, 0.2, m, rjb, 760.0, "N")
    assert np.isfinite(p.y[0]) and np.isnan(p.y[1:]).all()
    assert bits(p.y[0]) == bits(gmpe.predict(coeffs, 0.2, 6.0, 10.0, 760.0, "N").y)
    frame = pd.DataFrame({"m": [5.5, 6.5], "r": [5.0, 50.0], "mech": pd.Categorical(["S", "R"])})
    q = gmpe.predict(coeffs, "PGA", frame["m"], frame["r"], 760.0, frame["mech"])
    assert bits(q.y) == bits(gmpe.predict(coeffs, 0.0, [5.5, 6.5], [5.0, 50.0], 760.0, ["S", "R"]).y)


@pytest.mark.parametrize("mixed", [["U", 0, "n", 2], ("U", np.int64(0), "N", 2), [-1, b"s", np.uint8(1), "R "],
                                   np.array(["u", 0, "N", 2], dtype=object)])
def test_mechanisms_mixing_letters_and_codes(coeffs, mixed):
    want = gmpe.predict(coeffs, 0.2, 6.5, 30.0, 400.0, ["U", "S", "N", "R"])
    got = gmpe.predict(coeffs, 0.2, 6.5, 30.0, 400.0, mixed)
    assert bits(got.y) == bits(want.y) and bits(got.sigma) == bits(want.sigma)


@pytest.mark.parametrize("bad", [["U", 3], ["S", "-2"], ["R", "0"], ["R", "10"]])
def test_invalid_codes_among_letters_are_value_errors(coeffs, bad):
    # codes are numbers: a code written as text is no mechanism
    with pytest.raises(ValueError, match="mechanism"):
        gmpe.predict(coeffs, 0.2, 6.5, 30.0, 400.0, bad)
