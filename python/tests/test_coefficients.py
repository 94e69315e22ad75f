"""Coefficients: loading with the programs' rules, the errors, pickling, silence."""

from __future__ import annotations

import os
import pickle
import struct
import subprocess
import sys
import threading
from pathlib import Path

import numpy as np
import pytest

import gmpe
from conftest import EXAMPLES, copy_examples_coeffs, run_casetab

EXAMPLES_COEFFS = EXAMPLES / "coeffs.txt"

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


def state_of(rows: list[list[float]], count: int | None = None) -> bytes:
    """A state as the package writes it: the tag, the row count, each row's 31 numbers."""
    n = len(rows) if count is None else count
    return b"gmpe_coeffs 2\n" + struct.pack("<I", n) + b"".join(struct.pack("<31f", *r) for r in rows)


def numbers(per: float, **columns: float) -> list[float]:
    values = [float(v) for v in row("0").split()]
    values[0] = per
    for name, v in columns.items():
        values[HEADING.split().index(name)] = v
    return values


def test_the_state_is_the_rows_of_the_file(tmp_path: Path):
    path = tmp_path / "c.txt"
    path.write_text(coeff_text([row("0.2"), row("0"), row("-1"), row("0.2")]))
    _, (name, state) = gmpe.Coefficients(path).__reduce__()
    assert name == str(path)
    rows = [numbers(0.2), numbers(0.0), numbers(-1.0), numbers(0.2)]
    assert state == state_of([list(np.float32(r)) for r in rows])


# Each damaged state: its bytes, and the reason of the InputError.
PGA = numbers(0.0)
BAD_STATES = {
    "truncated": (state_of([PGA])[:-1], "141 bytes for 1 rows, expected 142"),
    "an older version": (b"gmpe_coeffs 1\n" + bytes(100), "not the state of a coefficient table of this version"),
    "no rows": (state_of([]), "0 rows: a table has 1 to 120"),
    "more rows than a table holds": (state_of([PGA] * 121), "121 rows: a table has 1 to 120"),
    "a count past the rows": (state_of([PGA], count=2), "142 bytes for 2 rows, expected 266"),
    "a NaN period": (state_of([PGA, numbers(float("nan"))]), "row 2, column 1 (per): not a finite number"),
    "an infinite h": (state_of([numbers(0.0, h=float("inf"))]), "row 1, column 17 (h): not a finite number"),
    "no period 0": (state_of([numbers(0.2), numbers(-1.0)]), "no row of period 0"),
}


@pytest.mark.parametrize("case", sorted(BAD_STATES))
def test_a_damaged_state_is_an_input_error(case, coeffs):
    data, reason = BAD_STATES[case]
    rebuild, (path, _) = coeffs.__reduce__()
    with pytest.raises(gmpe.InputError) as info:
        rebuild(path, data)
    err = info.value
    assert err.reason.startswith(reason), err.reason
    assert str(err) == f"input error: coefficient table state: {err.reason}"
    assert err.file is None and err.line is None
    # pickle.loads, as a Dask worker calls it on what it is sent, meets the same
    with pytest.raises(gmpe.InputError):
        pickle.loads(pickle.dumps(Forged(rebuild, path, data)))


class Forged:
    """Pickles as a Coefficients of the given state."""

    def __init__(self, rebuild, path: str, data: bytes) -> None:
        self.args = rebuild, (path, data)

    def __reduce__(self):
        return self.args


def test_an_unpickled_table_is_rebuilt_from_its_rows(tmp_path: Path):
    # Two rows of period 0: the reference set is the last, a request takes the
    # first; the state holds nothing but the rows, so the index, the reference
    # set and the prepared rows are made again from them.
    path = tmp_path / "c.txt"
    path.write_text(coeff_text([row("0"), row("0.2"), row("0").replace("6.75", "6.25", 1)]))
    c = gmpe.Coefficients(path)
    back = pickle.loads(pickle.dumps(c))
    args = ([0.0, 0.2], [4.5, 7.5], 12.0, [300.0, 760.0], "R")
    a, b = gmpe.predict(c, *args), gmpe.predict(back, *args)
    for name in gmpe.Prediction.fields:
        assert getattr(a, name).tobytes() == getattr(b, name).tobytes(), name
    with pytest.raises(gmpe.PeriodNotFound) as info:
        gmpe.predict(back, 0.3, 6.0, 10.0, 760.0, "S")
    np.testing.assert_array_equal(info.value.periods, np.float32([0, 0.2, 0]))


def test_immutable(coeffs):
    with pytest.raises(ValueError):
        coeffs.periods[0] = 1.0
    for periods in (coeffs.periods, coeffs.periods.view(), coeffs.periods[1:]):
        with pytest.raises(ValueError, match="WRITEABLE"):
            periods.flags.writeable = True
    for name in ("periods", "path", "_table", "_periods", "_path", "other"):
        with pytest.raises(AttributeError, match="immutable"):
            setattr(coeffs, name, None)
        with pytest.raises(AttributeError):
            delattr(coeffs, name)
    with pytest.raises(AttributeError, match="immutable"):
        coeffs.__init__(EXAMPLES_COEFFS)
    assert len(coeffs.periods) > 0 and not coeffs.periods.flags.writeable


WRITER = r"""
import select, sys
fifo = open(sys.argv[1], "w")         # returns once the loader has opened the FIFO
print("opened", flush=True)
ready, _, _ = select.select([sys.stdin], [], [], 60)
fifo.write(sys.argv[2])
fifo.close()
sys.exit(0 if ready and sys.stdin.readline() == "go\n" else 1)
"""


def test_the_gil_is_released_while_a_file_is_read(tmp_path: Path, examples: Path):
    # The loader in this thread waits for the FIFO's writer, a process that
    # writes the file only once another thread of this process, told that the
    # loader has opened the FIFO, says "go": that thread needs the GIL while
    # the loader reads.  (Should the GIL be held, the writer gives up after a
    # minute and fails.)
    fifo = tmp_path / "coeffs.fifo"
    os.mkfifo(fifo)
    writer = subprocess.Popen([sys.executable, "-c", WRITER, str(fifo), (examples / "coeffs.txt").read_text()],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def say_go() -> None:
        if writer.stdout.readline() != "opened\n":  # the writer failed: let the loader go on
            open(fifo, "w").close()
            return
        writer.stdin.write("go\n")
        writer.stdin.flush()

    helper = threading.Thread(target=say_go)
    helper.start()
    c = gmpe.Coefficients(fifo)
    helper.join()
    assert writer.wait() == 0
    np.testing.assert_array_equal(c.periods, gmpe.Coefficients(examples / "coeffs.txt").periods)
