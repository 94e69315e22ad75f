"""Coefficients: loading with the programs' rules, the errors, pickling, silence."""

from __future__ import annotations

import pickle
import re
from pathlib import Path

import numpy as np
import pytest

import gmpe
from conftest import copy_examples_coeffs, run_casetab

HEADING = "per e1 e2 e3 e4 e5 e6 e7 e8 amh c1 c2 c3 c4 amref rref h blin vref b1 b2 v1 v2 a1 pga_low a2 " \
          "sig1 sig2_u sigt_u sig2_m sigt_m"
STAGE1 = " ".join(["9"] * 17)


def row(per: str, *, e3: str = "-0.7") -> str:
    values = [per, "-0.5", "-0.5", e3, "-0.4", "0.3", "-0.05", "0", "0", "6.75", "-0.66", "0.12", "-0.01",
              "0", "4.5", "1", "1.35", "0", "760", "0", "0", "180", "300", "0.03", "0.06", "0.09", "0.5",
              "0.3", "0.56", "0.3", "0.57"]
    return " ".join(values)


def coeff_text(rows: list[str]) -> str:
    return "\n".join(["Coefficients for a test", "! invented", HEADING, STAGE1, *rows, ""])


def test_loads_the_rows_in_file_order(tmp_path: Path):
    path = tmp_path / "c.txt"
    path.write_text(coeff_text([row("0.2"), row("0"), row("-1"), row("0.2")]))
    c = gmpe.Coefficients(path)
    assert c.periods.dtype == np.float32
    np.testing.assert_array_equal(c.periods, np.float32([0.2, 0, -1, 0.2]))
    assert c.path == str(path)
    assert not c.periods.flags.writeable
    assert "4 periods" in repr(c)


# Each bad file: its text (None: no file), and the line the message names (None: none).
BAD_FILES = {
    "missing": (None, None, "cannot open file"),
    "malformed number": (coeff_text([row("0"), row("0.2").replace("0.12", "0.1x2")]), 6, "expected a number"),
    "short stage-1 record": ("title\nheading\n1 2 3\n", 4, None),
    "no period 0": (coeff_text([row("0.2"), row("1")]), 7, "the file ends with no coefficient row of period 0"),
    "too many rows": (coeff_text([row("0")] + [row(str(k / 100)) for k in range(1, 121)]), 125,
                      "more than 120 coefficient rows"),
}


@pytest.mark.parametrize("case", sorted(BAD_FILES))
def test_a_bad_file_raises_input_error_with_the_programs_message(case, tmp_path: Path, casetab):
    text, line, reason = BAD_FILES[case]
    path = tmp_path / "bad.txt"
    if text is not None:
        path.write_text(text)
    with pytest.raises(gmpe.InputError) as info:
        gmpe.Coefficients(path)
    err = info.value
    assert isinstance(err, ValueError)
    assert err.file == str(path) and err.line == line
    if reason is not None:
        assert err.reason.startswith(reason)
    assert str(err).startswith(f"input error: {path}" + (f", line {line}: " if line else ": "))
    assert str(err).endswith(err.reason)
    # casetab stops with the same message for the same file (given by the same name).
    run = run_casetab(casetab, tmp_path, str(path), ["0.0 6.0 10.0 760.0 0"])
    assert run.returncode == 2
    assert run.stdout.splitlines()[-1] == " " + str(err)


def test_input_error_pickles():
    err = gmpe.InputError("input error: c.txt, line 3: what", "c.txt", 3, "what")
    back = pickle.loads(pickle.dumps(err))
    assert (str(back), back.file, back.line, back.reason) == (str(err), "c.txt", 3, "what")


def test_failed_loads_leave_no_file_open(tmp_path: Path, examples: Path):
    bad = tmp_path / "bad.txt"
    bad.write_text(coeff_text([row("0.2").replace("0.12", "x")]))
    for _ in range(200):  # more than the unit table holds
        with pytest.raises(gmpe.InputError):
            gmpe.Coefficients(bad)
    assert len(gmpe.Coefficients(examples / "coeffs.txt").periods) > 0


def test_nothing_is_printed(capfd, tmp_path: Path, examples: Path):
    c = gmpe.Coefficients(examples / "coeffs.txt")
    with pytest.raises(gmpe.InputError):
        gmpe.Coefficients(tmp_path / "none.txt")
    gmpe.predict(c, [0.0, 10.0], 6.0, 10.0, 760.0, "N")
    for bad in ({"period": 0.33}, {"mechanism": "X"}):
        args = {"period": 0.0, "mechanism": "S"} | bad
        with pytest.raises((gmpe.PeriodNotFound, ValueError)):
            gmpe.predict(c, args["period"], 6.0, 10.0, 760.0, args["mechanism"])
    out, err = capfd.readouterr()
    assert out == "" and err == ""


def test_a_pickled_table_predicts_the_same_without_its_file(tmp_path: Path):
    path = copy_examples_coeffs(tmp_path)
    c = gmpe.Coefficients(path)
    data = pickle.dumps(c)
    path.unlink()
    back = pickle.loads(data)
    assert back.path == c.path
    np.testing.assert_array_equal(back.periods, c.periods)
    rng = np.random.default_rng(1)
    n = 5000
    args = (rng.choice(c.periods, n), rng.uniform(4, 8.5, n), rng.uniform(0, 300, n), rng.uniform(150, 1500, n),
            rng.choice(["U", "S", "R"], n))
    a, b = gmpe.predict(c, *args), gmpe.predict(back, *args)
    for name in gmpe.Prediction.fields:
        assert getattr(a, name).tobytes() == getattr(b, name).tobytes(), name


def test_a_damaged_state_is_refused(coeffs):
    rebuild, (path, state) = coeffs.__reduce__()
    with pytest.raises(ValueError, match="pickled state"):
        rebuild(path, state[:-1])
    with pytest.raises(ValueError, match="pickled state"):
        rebuild(path, re.sub(rb"^gmpe_coeffs 1", b"gmpe_coeffs 9", state))
