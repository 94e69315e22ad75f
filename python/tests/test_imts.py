"""Intensity measures: "PGA", "PGV" and "SA(T)" as periods, Coefficients.imts and
Prediction.imt."""

from __future__ import annotations

import numpy as np
import pytest

import gmpe
from conftest import example_rows, write_coeffs

# The example file's peak-velocity row has the period -1.
FORMS = [
    ("PGA", 0.0), ("pga", 0.0), (" Pga ", 0.0), (b"PGA", 0.0),
    ("PGV", -1.0), ("pgv", -1.0),
    ("SA(0.2)", 0.2), ("sa(0.2)", 0.2), ("Sa( 0.20 )", 0.2), ("SA(2E-1)", 0.2), ("SA(1)", 1.0),
    ("SA(10)", 10.0), ("0.2", 0.2), ("sa (1)", 1.0), ("\tSA(\t0.2 )\n", 0.2),
    # the longest text taken: 64 characters
    ("SA(" + " " * 59 + "1)", 1.0), (" " * 61 + "PGA", 0.0),
]


def same(a, b) -> bool:
    return all(getattr(a, n).tobytes() == getattr(b, n).tobytes() for n in gmpe.Prediction.fields)


@pytest.mark.parametrize("text, period", FORMS)
def test_a_measure_is_its_rows_period(coeffs, text, period):
    assert same(gmpe.predict(coeffs, text, 6.5, 20.0, 400.0, "S"),
                gmpe.predict(coeffs, np.float32(period), 6.5, 20.0, 400.0, "S"))


def test_measures_in_arrays_and_mixed_with_numbers(coeffs):
    names = np.array([["PGA", "SA(0.2)"], ["pgv", "SA(1.0)"]])
    periods = np.float32([[0.0, 0.2], [-1.0, 1.0]])
    want = gmpe.predict(coeffs, periods, 6.5, 20.0, 400.0, "R")
    assert same(gmpe.predict(coeffs, names, 6.5, 20.0, 400.0, "R"), want)
    assert same(gmpe.predict(coeffs, names.astype(object), 6.5, 20.0, 400.0, "R"), want)
    assert same(gmpe.predict(coeffs, [["PGA", 0.2], ["PGV", 1]], 6.5, 20.0, 400.0, "R"), want)
    assert same(gmpe.predict(coeffs, np.char.encode(names), 6.5, 20.0, 400.0, "R"), want)


def test_sa_is_the_row_of_float32_of_t(coeffs):
    # 0.2 is not a float32; SA(0.2) is the row written 0.2
    assert same(gmpe.predict(coeffs, "SA(0.2000000001)", 6.0, 10.0, 760.0, "U"),
                gmpe.predict(coeffs, 0.2, 6.0, 10.0, 760.0, "U"))
    with pytest.raises(gmpe.PeriodNotFound) as info:
        gmpe.predict(coeffs, "SA(0.21)", 6.0, 10.0, 760.0, "U")
    np.testing.assert_array_equal(info.value.missing, np.float32([0.21]))


@pytest.mark.parametrize("bad", ["PGD", "SA", "SA()", "SA(x)", "SA(0)", "SA(-1)", "SA(0.2", "",
                                 "SA((0.2))", "SA(0.2))", "SA(0.2)x", "XSA(0.2)", "SA)0.2(", "PGA PGA"])
def test_text_that_is_no_measure_is_a_value_error(coeffs, bad):
    with pytest.raises(ValueError, match="period"):
        gmpe.predict(coeffs, bad, 6.0, 10.0, 760.0, "U")


def entry_points(coeffs):
    """Every way in for a measure given as text, as callables of it."""
    import gmpe.dask

    levels, one = [0.1, 0.2], np.ones(1)
    return {
        "predict": lambda imt: gmpe.predict(coeffs, imt, 6.0, 10.0, 760.0, "U"),
        "predict, in an array": lambda imt: gmpe.predict(coeffs, np.array(["PGA", imt]), 6.0, 10.0, 760.0, "U"),
        "hazard_curves": lambda imt: gmpe.hazard_curves(coeffs, imt, levels, one, one, [[10.0]], [760.0], "U"),
        "dask.predict": lambda imt: gmpe.dask.predict(coeffs, imt, 6.0, 10.0, 760.0, "U"),
        "dask.hazard_curves": lambda imt: gmpe.dask.hazard_curves(coeffs, imt, levels, one, one, [[10.0]],
                                                                  [760.0], "U"),
    }


ENTRY_POINTS = ["predict", "predict, in an array", "hazard_curves", "dask.predict", "dask.hazard_curves"]
LONG = {
    # what: (text, its start in the message)
    # a bracket never closed after blanks that a pattern with three places
    # for them would try in every split
    "unclosed, 10^6 blanks": ("SA(" + " " * 10**6, "'SA(  "),
    "SA(T), 61 blanks": ("SA(" + " " * 61 + "1)", "'SA(  "),
    "65 letters": ("P" * 65, "'PPPP"),
    "SA(T), 58 blanks after": ("SA(0.2)" + " " * 58, "'SA(0.2)"),
}


@pytest.mark.parametrize("entry", ENTRY_POINTS)
@pytest.mark.parametrize("text, start", LONG.values(), ids=LONG.keys())
def test_text_longer_than_64_characters_is_refused_before_it_is_parsed(coeffs, entry, text, start):
    # A measure is at most 64 characters; a longer text is refused by its
    # length, quoted in part.
    with pytest.raises(ValueError, match="longer than 64 characters") as info:
        entry_points(coeffs)[entry](text)
    message = str(info.value)
    assert message.startswith(f"period {start}") and f"({len(text)} characters)" in message
    assert len(message) < 200


@pytest.mark.parametrize("negatives", [[], ["-1", "-2"]])
def test_pgv_needs_exactly_one_negative_period(tmp_path, negatives):
    rows = [r for r in example_rows() if float(r[0]) >= 0]
    template = next(r for r in example_rows() if float(r[0]) < 0)
    rows = [[p] + template[1:] for p in negatives] + rows
    c = gmpe.Coefficients(write_coeffs(tmp_path / "c.txt", rows))
    with pytest.raises(ValueError, match="PGV") as info:
        gmpe.predict(c, "PGV", 6.0, 10.0, 760.0, "U")
    message = str(info.value)
    assert ("none" in message) if not negatives else ("-1" in message and "-2" in message)
    assert str(tmp_path / "c.txt") in message
    # the other measures are there
    assert np.isfinite(gmpe.predict(c, "PGA", 6.0, 10.0, 760.0, "U").y)


def test_pgv_may_be_any_one_negative_period(tmp_path):
    rows = [(["-2.5"] + r[1:]) if float(r[0]) < 0 else r for r in example_rows()]
    c = gmpe.Coefficients(write_coeffs(tmp_path / "c.txt", rows))
    assert same(gmpe.predict(c, "PGV", 6.0, 10.0, 760.0, "U"), gmpe.predict(c, -2.5, 6.0, 10.0, 760.0, "U"))
    assert c.imts[0] == "PGV"


def test_coefficients_list_their_measures(coeffs, tmp_path):
    text = "PGV PGA 0.01 0.02 0.03 0.05 0.075 0.1 0.15 0.2 0.25 0.3 0.4 0.5 0.75 1 1.5 2 3 4 5 7.5 10".split()
    assert coeffs.imts == tuple(t if t.startswith("PG") else f"SA({t})" for t in text)
    # each once, in file order
    rows = example_rows()
    twice = [rows[3], rows[1], rows[3]] + rows
    c = gmpe.Coefficients(write_coeffs(tmp_path / "c.txt", twice))
    assert c.imts[:3] == ("SA(0.02)", "PGA", "PGV") and len(c.imts) == len(set(c.imts)) == len(coeffs.imts)


def test_prediction_names_the_measure_of_each_element(coeffs):
    p = gmpe.predict(coeffs, [[-1.0, 0.0], [0.075, 10.0]], 6.0, 10.0, 760.0, "S")
    assert p.imt.shape == (2, 2)
    assert p.imt.tolist() == [["PGV", "PGA"], ["SA(0.075)", "SA(10)"]]
    assert gmpe.predict(coeffs, "sa(0.2)", 6.0, 10.0, 760.0, "S").imt[()] == "SA(0.2)"
