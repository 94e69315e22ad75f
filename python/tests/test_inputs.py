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


# One mechanism in every form the package takes it: letters (either case,
# trailing blanks and numpy's NUL padding dropped) as str, bytes and numpy
# strings, and casetab's numbers as Python and numpy integers of each kind;
# each decodes to its upper-case letter, and what is none to "?".
DECODED = [
    (np.array(["r", "S ", "n\0", "U", " R", "RR", "é", ""], dtype="U3"), "RSNU????"),
    (np.array([b"r", b"S ", b"n", b"u", b"x", b"\xff"], dtype="S2"), "RSNU??"),
    (np.array([-1, 0, 1, 2, 3, -2], dtype=np.int8), "USNR??"),
    (np.array([2, 1, 0, 3, 2**63], dtype=np.uint64), "RNS??"),
    (np.array([-1, 2, 2**40], dtype=np.int64), "UR?"),
    (np.array(["n", b"R", np.int16(0), -1, 10**30, "NN", 2], dtype=object), "NRSU??R"),
    (np.array([], dtype=np.int32), ""),
    (np.array("s"), "S"),
]


@pytest.mark.parametrize("given, letters", DECODED)
def test_every_form_of_a_mechanism_is_decoded_by_the_library(given, letters):
    from gmpe import _gmpe

    got = _gmpe.mechanism_letters(given)
    assert got.shape == given.shape
    assert "".join(got.reshape(-1).astype("U1")) == letters


@pytest.mark.parametrize("given", [np.array([1.0]), np.array([True]), np.array([None], dtype=object),
                                   np.array([1.5], dtype=object)])
def test_what_is_no_letter_nor_code_is_a_type_error(given):
    from gmpe import _gmpe

    with pytest.raises(TypeError, match="mechanism"):
        _gmpe.mechanism_letters(given)


@pytest.mark.parametrize("bad", [["U", 3], ["S", "-2"], ["R", "0"], ["R", "10"]])
def test_invalid_codes_among_letters_are_value_errors(coeffs, bad):
    # codes are numbers: a code written as text is no mechanism
    with pytest.raises(ValueError, match="mechanism"):
        gmpe.predict(coeffs, 0.2, 6.5, 30.0, 400.0, bad)


def rounds_below_normal(x: float) -> bool:
    """Whether x, not 0, is 0 or subnormal as a float32 (numpy's rounding)."""
    return x != 0 and abs(float(np.float32(x))) < float(np.finfo(np.float32).tiny)


# Around the smallest normal float32, 2^-126: 2^-126 - 2^-150 is the tie
# between it and the largest subnormal, which goes to 2^-126 (even).
TIE = 2.0**-126 - 2.0**-150
SMALL = [1e-50, -1e-50, 1e-40, 2.0**-149, np.nextafter(TIE, 0.0), TIE, 2.0**-126, 0.0, -0.0]


@pytest.mark.parametrize("value", SMALL)
def test_periods_and_site_velocities_that_round_below_the_normal_float32s_are_refused(coeffs, value):
    assert rounds_below_normal(value) == (abs(value) < TIE and value != 0)  # the cases are what they are said
    text = repr(float(value))
    ways = {
        # way: (the value as given, the call)
        "period": (value, lambda: gmpe.predict(coeffs, value, 6.0, 10.0, 760.0, "S")),
        "float32 period": (np.float32(value), lambda: gmpe.predict(coeffs, np.float32(value), 6.0, 10.0, 760.0,
                                                                   "S")),
        "period, interpolated": (value, lambda: gmpe.predict(coeffs, [0.2, value], 6.0, 10.0, 760.0, "S",
                                                             interpolate=True)),
        "period among names": (value, lambda: gmpe.predict(coeffs, ["PGA", value], 6.0, 10.0, 760.0, "S")),
        "period as text": (value, lambda: gmpe.predict(coeffs, text, 6.0, 10.0, 760.0, "S")),
    }
    if value > 0:
        ways["SA(T)"] = (value, lambda: gmpe.predict(coeffs, f"SA({text})", 6.0, 10.0, 760.0, "S"))
        ways["v30"] = (value, lambda: gmpe.predict(coeffs, 0.2, 6.0, 10.0, [760.0, value], "S"))
    for way, (given, call) in ways.items():
        if not rounds_below_normal(given):
            # 0 is peak acceleration; a normal float32 a period without a row
            try:
                call()
            except gmpe.PeriodNotFound:
                assert given != 0, way
            continue
        with pytest.raises(ValueError) as info:
            call()
        message = str(info.value)
        assert message.startswith("v30" if way == "v30" else "period"), (way, message)
        assert "subnormal" in message and str(given) in message, (way, message)


@pytest.mark.parametrize("value", [1e-46, np.float32(1e-40), 1e-39])
def test_site_velocities_below_the_normal_float32s_are_refused_everywhere(coeffs, value):
    import gmpe.dask

    v30 = np.array([760.0, value, 400.0, value], dtype=np.asarray(value).dtype)
    one = np.ones(1)
    for call in (lambda: gmpe.predict(coeffs, 0.2, 6.0, 10.0, v30, "S"),
                 lambda: gmpe.hazard_curves(coeffs, "PGA", [0.1], one, one, np.ones((1, 4)), v30, "S"),
                 lambda: gmpe.dask.predict(coeffs, 0.2, 6.0, 10.0, v30, "S"),
                 lambda: gmpe.dask.hazard_curves(coeffs, "PGA", [0.1], one, one, np.ones((1, 4)), v30, "S")):
        with pytest.raises(ValueError, match="v30") as info:
            call()
        assert "2 element(s) are not, the first at index (1,)" in str(info.value)


@pytest.mark.parametrize("rjb, mechanism, count, where, shown", [
    # one bad rupture over five sites is one bad mechanism
    ([1.0, 2.0, 3.0, 4.0, 5.0], "X", "1 of the 1", "the scalar", "'X'"),
    ([[1.0], [2.0], [3.0]], ["S", "X", "R", "x"], "2 of the 4", "the first at index (1,)", "'X'"),
    ([[1.0], [2.0]], [0, 7, 2], "1 of the 3", "the first at index (1,)", "7"),
    (10.0, np.array([["U", "S"], ["Q", "N"]]), "1 of the 4", "the first at index (1, 0)", "'Q'"),
    ([1.0, 2.0, 3.0], np.int8(5), "1 of the 1", "the scalar", "5"),
])
def test_invalid_mechanisms_are_counted_as_given_not_as_broadcast(coeffs, rjb, mechanism, count, where, shown):
    with pytest.raises(ValueError) as info:
        gmpe.predict(coeffs, 0.2, 6.5, rjb, 400.0, mechanism)
    message = str(info.value)
    assert message.startswith(f"mechanism {shown} is not valid")
    assert f"({count} element(s) given, {where})" in message


def test_hazard_curves_count_invalid_mechanisms_of_the_ruptures(coeffs):
    magnitude, rate, rjb, v30 = np.full(4, 6.0), np.ones(4), np.ones((4, 3)), np.full(3, 760.0)
    for mechanism, count in (("X", "1 of the 1"), (["S", "X", "X", "R"], "2 of the 4")):
        with pytest.raises(ValueError, match="mechanism 'X'") as info:
            gmpe.hazard_curves(coeffs, "PGA", [0.1], magnitude, rate, rjb, v30, mechanism)
        assert f"({count} element(s) given" in str(info.value)


@pytest.mark.parametrize("names", [np.array(["PGA", "SA(0.2)", "pgv"]), np.array(["PGA", "SA(0.2)", "pgv"], object),
                                   np.array([b"PGA", b"SA(0.2)", b"pgv"]), np.array(["PGA", 0.2, "pgv"], object)])
def test_masked_measure_names_are_nan(coeffs, names):
    plain = gmpe.predict(coeffs, [0.0, 0.2, -1.0], 6.0, 10.0, 760.0, "R")
    whole = gmpe.predict(coeffs, np.ma.masked_array(names), 6.0, 10.0, 760.0, "R")
    assert bits(whole.y) == bits(plain.y)
    p = gmpe.predict(coeffs, np.ma.masked_array(names, mask=[False, True, False]), 6.0, 10.0, 760.0, "R")
    assert np.isnan(p.y[1]) and bits(p.y[[0, 2]]) == bits(plain.y[[0, 2]])
    # a masked element's text is not looked at
    hidden = np.ma.masked_array(np.array(["PGA", "no such measure", "pgv"], object), mask=[False, True, False])
    assert bits(gmpe.predict(coeffs, hidden, 6.0, 10.0, 760.0, "R").y[[0, 2]]) == bits(plain.y[[0, 2]])


def test_masked_mechanisms_are_refused_and_unmasked_ones_taken(coeffs):
    plain = gmpe.predict(coeffs, 0.2, 6.0, 10.0, 760.0, ["S", "R", "N"])
    whole = gmpe.predict(coeffs, 0.2, 6.0, 10.0, 760.0, np.ma.masked_array(["S", "R", "N"]))
    assert bits(whole.y) == bits(plain.y)
    masked = np.ma.masked_array(["S", "R", "N"], mask=[False, True, True])
    with pytest.raises(ValueError, match=r"mechanism: a masked element .* 2 element\(s\) are masked, the first "
                                         r"at index \(1,\)"):
        gmpe.predict(coeffs, 0.2, 6.0, 10.0, 760.0, masked)
