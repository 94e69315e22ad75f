"""gmpe.read_casetab and gmpe.read_sweep on the programs' files and on broken ones."""

from __future__ import annotations

import os
import threading
import tracemalloc
from fractions import Fraction
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

import gmpe
import gmpe.readers as readers
from gmpe.readers import _sci_values, period_from_name, read_result
from result_files import case_file, printed, run_examples, sweep_heads, tokens

CASETAB_COLUMNS = [
    "period_s", "magnitude", "rjb_km", "v30_m_s", "imech", "mechanism", "y", "unit",
    "y_g", "y_cgs", "y_over_sigma_cgs", "y_times_sigma_cgs", "exp_sigma_ln_y",
    "exp_fm_cgs", "exp_fd_cgs", "exp_fs_cgs", "pga4nl_g", "pga4nl_cgs",
]
SWEEP_COLUMNS = ["period_s", "magnitude", "rjb_km", "y_cgs", "y_over_sigma_cgs",
                 "y_times_sigma_cgs"]


def same(a, b) -> bool:
    """Equal as float32 values, NaN equal to NaN."""
    a, b = np.asarray(a, np.float32), np.asarray(b, np.float32)
    return a.shape == b.shape and bool(np.all((a == b) | (np.isnan(a) & np.isnan(b))))


def expected_casetab(path: Path) -> np.ndarray:
    """The numbers of a casetab file, one row per line, read by blanks."""
    _, numbers = tokens(path)
    return np.array([printed(t) for t in numbers], np.float32).reshape(-1, 15)


def expected_sweep(path: Path) -> tuple[np.ndarray, np.ndarray]:
    """Header values and records (first value, then y, y/sig, y*sig per column)."""
    header, numbers = tokens(path)
    heads = np.array(sweep_heads(header), np.float32)
    values = np.array([printed(t) for t in numbers], np.float32)
    return heads, values.reshape(-1, 1 + 3 * len(heads))


def check_casetab(path: Path) -> pd.DataFrame:
    frame = gmpe.read_casetab(path)
    want = expected_casetab(path)
    assert list(frame.columns) == CASETAB_COLUMNS
    numeric = [c for c in CASETAB_COLUMNS if c not in ("mechanism", "y", "unit")]
    velocity = want[:, 0] < 0
    for k, column in enumerate(numeric):
        expected = np.where(velocity, np.nan, want[:, k]) if column == "y_g" else want[:, k]
        assert same(frame[column], expected), column
        expected_dtype = np.int32 if column == "imech" else np.float32
        assert frame[column].dtype == expected_dtype, column
    # y: the Y(g) field, in g or, for peak velocity, in cm/s
    assert same(frame["y"], want[:, 5]) and frame["y"].dtype == np.float32
    assert list(frame["unit"]) == ["cm/s" if v else "g" for v in velocity]
    letters = np.array(list("USNR"))[want[:, 4].astype(int) + 1]
    assert list(frame["mechanism"]) == list(letters)
    assert frame.attrs["program"] == "casetab"
    return frame


def check_sweep(path: Path, program: str, period: float) -> pd.DataFrame:
    frame = gmpe.read_sweep(path)
    heads, records = expected_sweep(path)
    n = len(heads)
    assert list(frame.columns) == SWEEP_COLUMNS
    assert all(frame[c].dtype == np.float32 for c in SWEEP_COLUMNS)
    assert frame.attrs["program"] == program
    assert frame.attrs["unit"] == ("cm/s" if period < 0 else "cm/s/s")
    assert len(frame) == len(records) * n
    assert same(frame["period_s"], np.full(len(frame), period))
    first = np.repeat(records[:, 0], n)
    named = np.tile(heads, len(records))
    if program == "magsweep":
        assert same(frame["magnitude"], first) and same(frame["rjb_km"], named)
    else:
        assert same(frame["rjb_km"], first) and same(frame["magnitude"], named)
    y = records[:, 1:].reshape(-1, n, 3)
    for k, column in enumerate(SWEEP_COLUMNS[3:]):
        assert same(frame[column], y[:, :, k].ravel()), column
    return frame


CASETAB_FILES = [("casetab_demo", "casetab.out"), ("casetab_scenarios", "results.out"),
                 ("casetab_end_mixed", "r.out")]


@pytest.mark.parametrize("case, name", CASETAB_FILES)
def test_casetab_files(case, name):
    check_casetab(case_file(case, name))


def test_casetab_values_by_hand():
    frame = gmpe.read_casetab(case_file("casetab_scenarios", "results.out"))
    # line 6:  -1.000 7.50  15.00  760.0     2  3.381E+02  3.381E+02 ...
    row = frame.iloc[4]
    assert row["period_s"] == np.float32(-1.0) and row["magnitude"] == np.float32(7.5)
    assert row["imech"] == 2 and row["mechanism"] == "R"
    assert row["y"] == np.float32(338.1) and row["unit"] == "cm/s" and np.isnan(row["y_g"])
    assert row["pga4nl_cgs"] == np.float32(7590.0)
    # line 13: a magnitude of 10 or more is printed as ****
    assert np.isnan(frame.iloc[11]["magnitude"]) and frame.iloc[11]["rjb_km"] == np.float32(80.0)


SWEEP_FILES = [
    ("magsweep_example", "run1.pga.out", "magsweep", 0.0),
    ("magsweep_example", "run1.pgv.out", "magsweep", -1.0),
    ("magsweep_example", "run1.t0.200.out", "magsweep", 0.2),
    ("magsweep_19_distances", "run1.t0.200.out", "magsweep", 0.2),
    ("magsweep_20_distances", "run1.t0.200.out", "magsweep", 0.2),
    ("magsweep_suffixes", "run1.t10.000.out", "magsweep", 10.0),
    ("magsweep_wide_distance", "run1.pga.out", "magsweep", 0.0),
    ("distsweep_example", "run1.t0.200.out", "distsweep", 0.2),
    ("distsweep_5_magnitudes", "run1.t0.200.out", "distsweep", 0.2),
    ("distsweep_20_magnitudes", "run1.pgv.out", "distsweep", -1.0),
    ("distsweep_start_zero", "run1.pga.out", "distsweep", 0.0),
]


@pytest.mark.parametrize("case, name, program, period", SWEEP_FILES)
def test_sweep_files(case, name, program, period):
    check_sweep(case_file(case, name), program, np.float32(period))


def test_wrapped_records_by_hand():
    # 20 magnitudes: each distance is a line of 60 numbers and a line of one,
    # the y*sig of the last magnitude.
    frame = gmpe.read_sweep(case_file("distsweep_20_magnitudes", "run1.pgv.out"))
    assert len(frame) == 20 * 2
    assert frame["magnitude"].iloc[:20].tolist() == [
        np.float32(f"{4.1 + 0.2 * k:.2f}") for k in range(20)]
    last = frame.iloc[19]
    assert (last["rjb_km"], last["magnitude"]) == (np.float32(3.0), np.float32(7.9))
    assert last["y_cgs"] == np.float32(1307.0)
    assert last["y_over_sigma_cgs"] == np.float32(769.1)
    assert last["y_times_sigma_cgs"] == np.float32(2223.0)  # the wrapped line
    assert frame.iloc[20]["rjb_km"] == np.float32(30.0)

    frame = gmpe.read_sweep(case_file("magsweep_20_distances", "run1.t0.200.out"))
    assert frame["rjb_km"].iloc[:20].tolist() == [np.float32(3 + 5 * k) for k in range(19)] + [150]
    assert frame.iloc[19]["y_times_sigma_cgs"] == np.float32(47.12)


def test_asterisks_read_as_nan():
    frame = gmpe.read_sweep(case_file("magsweep_wide_distance", "run1.pga.out"))
    assert same(frame["rjb_km"].iloc[:3], [999.9, np.nan, 0.0])
    assert frame["y_cgs"].notna().all()


def test_header_only_files_are_empty_frames():
    for case, name in [("distsweep_no_distance", "run1.pga.out"),
                       ("magsweep_blank_mechanism", "run1.pga.out")]:
        frame = gmpe.read_sweep(case_file(case, name))
        assert frame.empty and list(frame.columns) == SWEEP_COLUMNS
    frame = gmpe.read_casetab(case_file("casetab_error_no_stop", "r.out"))
    assert list(frame.columns) == CASETAB_COLUMNS


def test_programs_on_the_examples(tmp_path):
    work = run_examples(tmp_path)
    check_casetab(work / "casetab.out")
    for period, suffix in [(0.0, "pga"), (0.2, "t0.200"), (1.0, "t1.000"), (-1.0, "pgv")]:
        check_sweep(work / f"magsweep.{suffix}.out", "magsweep", np.float32(period))
    for period, suffix in [(0.0, "pga"), (-1.0, "pgv"), (0.2, "t0.200")]:
        check_sweep(work / f"distsweep.{suffix}.out", "distsweep", np.float32(period))
    assert read_result(work / "casetab.out").attrs["program"] == "casetab"
    assert read_result(work / "distsweep.pga.out").attrs["program"] == "distsweep"


@pytest.mark.parametrize("name, period", [
    ("run1.pga.out", 0.0), ("run1.pgv.out", -1.0), ("run1.t0.010.out", 0.01),
    ("a/b.c.t10.000.out", 10.0), ("run1.t5.000.out", 5.0), ("run1.out", np.nan),
    ("run1.t******.out", np.nan), ("run1.pga.out.bak", np.nan),
])
def test_period_from_name(name, period):
    assert same(period_from_name(name), period)


def test_period_given(tmp_path):
    path = tmp_path / "sweep.txt"
    path.write_bytes(case_file("magsweep_example", "run1.t1.000.out").read_bytes())
    assert gmpe.read_sweep(path)["period_s"].isna().all()
    assert gmpe.read_sweep(path).attrs["unit"] is None
    assert (gmpe.read_sweep(path, period=1.0)["period_s"] == 1.0).all()


def test_every_printed_form_reads_back(tmp_path):
    # A magsweep-like file of random float32 values over the whole range,
    # printed as the programs print them: sign, digit, point, 3 digits, E, +-dd.
    rng = np.random.default_rng(17)
    bits = rng.integers(0, 2**32, size=3 * 3 * 400, dtype=np.uint64).astype(np.uint32)
    values = bits.view(np.float32)
    values = values[np.isfinite(values)][:3 * 3 * 300].reshape(300, 9)
    values[0, 0] = 0.0
    lines = ["          M" + "".join(f"     y{r:5.1f} y/sig{r:5.1f} y*sig{r:5.1f}"
                                      for r in (1.0, 2.0, 3.0))]
    texts = []
    for j, row in enumerate(values):
        fields = [f"{j:.3E}" if j else "0.000E+00"]
        fields += [f"{v:.3E}" if v != 0 else "0.000E+00" for v in row]
        texts.append(fields)
        lines.append("".join(f" {f:>10}" for f in fields))
    path = tmp_path / "random.t1.000.out"
    path.write_text("\n".join(lines) + "\n")
    frame = gmpe.read_sweep(path)
    want = np.array([[np.float32(float(t)) for t in fields[1:]] for fields in texts])
    assert same(frame["y_cgs"], want[:, 0::3].ravel())
    assert same(frame["y_over_sigma_cgs"], want[:, 1::3].ravel())
    assert same(frame["y_times_sigma_cgs"], want[:, 2::3].ravel())


@pytest.mark.parametrize("exponent", [-45, -38, -20, -19, -1, 0, 22, 25, 26, 38])
def test_scientific_fields_read_as_the_nearest_float32(exponent):
    # Checked exactly against the decimal, for every third mantissa; the
    # exponents where float64 powers of ten stop being exact included.
    mantissas = range(1000, 10000, 3)
    text = "".join(f" {m / 1000:.3f}E{exponent:+03d}" for m in mantissas)
    got = _sci_values(np.frombuffer(text.encode(), np.uint8).reshape(-1, 10))
    top = Fraction(float(np.finfo(np.float32).max))
    for m, g in zip(mantissas, got):
        exact = Fraction(m, 1000) * Fraction(10) ** exponent
        if exact > top:
            # beyond the largest float32 by half its ulp or more: infinity
            assert g == (np.float32(top) if exact - top < Fraction(2) ** 103 else np.inf)
            continue
        err = abs(Fraction(float(g)) - exact)
        for neighbour in (np.nextafter(g, np.float32(0)), np.nextafter(g, np.float32(np.inf))):
            if np.isfinite(neighbour):
                assert err <= abs(Fraction(float(neighbour)) - exact)


def _edit_line(text: str, line: int, col: int, new: str) -> str:
    """Replace characters from 1-based ``col`` of 1-based ``line``."""
    lines = text.split("\n")
    s = lines[line - 1]
    lines[line - 1] = s[:col - 1] + new + s[col - 1 + len(new):]
    return "\n".join(lines)


def _resize_line(text: str, line: int, by: int) -> str:
    """Cut ``-by`` characters from the end of a line, or add ``by`` blanks."""
    lines = text.split("\n")
    s = lines[line - 1]
    lines[line - 1] = s[:by] if by < 0 else s + " " * by
    return "\n".join(lines)


def _drop_line(text: str, line: int) -> str:
    lines = text.split("\n")
    del lines[line - 1]
    return "\n".join(lines)


CASETAB = case_file("casetab_scenarios", "results.out").read_text()
WRAPPED = case_file("distsweep_20_magnitudes", "run1.pgv.out").read_text()
MAGSWEEP = case_file("magsweep_example", "run1.pga.out").read_text()

CASETAB_ERRORS = [
    # (what, file text, line, words in the message)
    ("header", _edit_line(CASETAB, 1, 40, "Y(G)"), 1, "header"),
    ("short line", _resize_line(CASETAB, 3, -1), 3, "147 characters long, expected 148"),
    ("long line", _resize_line(CASETAB, 5, +1), 5, "149 characters long, expected 148"),
    ("not a number", _edit_line(CASETAB, 4, 45, " 6.742E+0x"), 4, "Y(cgs)"),
    ("two points", _edit_line(CASETAB, 2, 2, "0.0.00"), 2, "(T)"),
    ("letter in a fixed field", _edit_line(CASETAB, 7, 21, " 76O.0"), 7, "(V30)"),
    ("no E", _edit_line(CASETAB, 9, 139, " 1.797e+02"), 9, "pga4nl(cgs)"),
    ("separator", _edit_line(CASETAB, 2, 33, "x"), 2, "column 33"),
    ("mechanism", _edit_line(CASETAB, 3, 31, " 7"), 3, "imech 7"),
    ("mechanism asterisks", _edit_line(CASETAB, 3, 31, "**"), 3, "imech"),
    ("cut in a line", CASETAB[:-70], 15, "characters"),
    ("tab", _edit_line(CASETAB, 6, 20, "\t"), 6, "column 20"),
    # a carriage return is part of the line end only before a line feed
    ("CR at the end without LF", CASETAB.rstrip("\n") + "\r", CASETAB.count("\n"),
     "149 characters long, expected 148"),
    ("CR before CR LF", "\r\n".join(line + "\r" * (k == 2) for k, line in enumerate(CASETAB.split("\n"))), 3,
     "149 characters long, expected 148"),
    ("empty", "", 1, "header"),
    ("a line over 4 MiB", CASETAB + "x" * (4 * 2**20 + 1) + "\n", CASETAB.count("\n") + 1,
     "the line is longer than 4194304 bytes"),
    ("a line of 4 MiB", CASETAB + "x" * 4 * 2**20, CASETAB.count("\n") + 1,
     "4194304 characters long, expected 148"),
]


@pytest.mark.parametrize("what, text, line, words", CASETAB_ERRORS,
                         ids=[e[0] for e in CASETAB_ERRORS])
def test_casetab_errors(tmp_path, what, text, line, words):
    path = tmp_path / "bad.out"
    path.write_text(text)
    with pytest.raises(gmpe.InputError) as err:
        gmpe.read_casetab(path)
    assert err.value.file == str(path)
    assert err.value.line == line
    assert words in str(err.value)
    assert f"{path}, line {line}" in str(err.value)


SWEEP_ERRORS = [
    ("casetab file", CASETAB, 1, "neither M nor rjb"),
    ("empty", "", 1, "no header"),
    ("header heads differ", WRAPPED.replace("y/sig4.30", "y/sig4.40", 1), 1, "group 2"),
    ("header word", MAGSWEEP.replace("y/sig 30.0", "y/SIG 30.0"), 1, '"y/sig"'),
    ("header length", MAGSWEEP.replace("y*sig100.0", "y*sig100.0 "), 1, "characters"),
    ("header number", MAGSWEEP.replace("y 30.0", "y 3x.0"), 1, "3x.0"),
    ("file ends inside a record", WRAPPED.rstrip("\n").rsplit("\n", 1)[0] + "\n",
     len(WRAPPED.splitlines()), "ends inside a record"),
    ("wrapped line missing", _drop_line(WRAPPED, 3), 3, "660 characters long, expected 11"),
    ("bad number in a wrapped line", _edit_line(WRAPPED, 5, 2, " 2.2x3E+03"), 5,
     "columns 2-11"),
    ("bad number in a first line", _edit_line(WRAPPED, 4, 13, "-1.000E+0+"), 4,
     "columns 13-22"),
    ("separator", _edit_line(MAGSWEEP, 4, 23, "1"), 4, "column 23"),
    ("short line", _resize_line(MAGSWEEP, 3, -11), 3, "99 characters long, expected 110"),
    ("CR in a line", _edit_line(MAGSWEEP, 3, 12, "\r"), 3, "column 12 should be blank, found '\\r'"),
    ("a header over 4 MiB", "x" * (4 * 2**20 + 1), 1, "the line is longer than 4194304 bytes"),
    ("a wrapped line over 4 MiB", WRAPPED + "\n" * 5 + "y" * (4 * 2**20 + 1), WRAPPED.count("\n") + 6,
     "the line is longer than 4194304 bytes"),
]


@pytest.mark.parametrize("what, text, line, words", SWEEP_ERRORS,
                         ids=[e[0] for e in SWEEP_ERRORS])
def test_sweep_errors(tmp_path, what, text, line, words):
    path = tmp_path / "bad.t0.200.out"
    path.write_text(text)
    with pytest.raises(gmpe.InputError) as err:
        gmpe.read_sweep(path)
    assert err.value.file == str(path)
    if line is not None:
        assert err.value.line == line
    assert words in str(err.value)
    assert f"{path}, line {err.value.line}" in str(err.value)


@pytest.mark.parametrize("reader, case, name", [
    (gmpe.read_casetab, "casetab_scenarios", "results.out"),
    (gmpe.read_sweep, "distsweep_20_magnitudes", "run1.pgv.out"),
    (gmpe.read_sweep, "magsweep_example", "run1.t0.200.out"),
    (read_result, "casetab_scenarios", "results.out"),
    (read_result, "distsweep_20_magnitudes", "run1.pgv.out"),
])
@pytest.mark.parametrize("ends", ["CR LF", "CR LF and LF by turns", "CR LF, none at the end"])
@pytest.mark.parametrize("block", [readers._BLOCK, 97])
def test_cr_lf_line_ends_read_as_lf(tmp_path, monkeypatch, reader, case, name, ends, block):
    # A carriage return before a line feed is part of the line end, as in
    # the programs' inputs; blocks of 97 bytes part a CR from its LF.
    monkeypatch.setattr(readers, "_BLOCK", block)
    lines = case_file(case, name).read_bytes().split(b"\n")
    assert lines[-1] == b""
    if ends == "CR LF":
        text = b"\r\n".join(lines)
    elif ends == "CR LF and LF by turns":
        text = b"".join(line + (b"\r\n" if k % 2 else b"\n") for k, line in enumerate(lines[:-1]))
    else:
        text = b"\r\n".join(lines[:-1])
    assert text.replace(b"\r", b"") == b"\n".join(lines if ends != "CR LF, none at the end" else lines[:-1])
    path = tmp_path / name
    path.write_bytes(text)
    got, want = reader(path), reader(case_file(case, name))
    assert len(want) > 0 and got.attrs["program"] == want.attrs["program"]
    pd.testing.assert_frame_equal(got, want)


def test_missing_file_is_an_os_error(tmp_path):
    with pytest.raises(FileNotFoundError):
        gmpe.read_sweep(tmp_path / "none.out")
    with pytest.raises(FileNotFoundError):
        gmpe.read_casetab(tmp_path / "none.out")


def endless_zeros() -> tuple[int, threading.Thread]:
    """The reading end of a pipe that gives zeros, as /dev/zero does (up to
    64 MiB, so that a reader without a bound ends too)."""
    r, w = os.pipe()

    def feed() -> None:
        block = bytes(2**20)
        try:
            for _ in range(64):
                os.write(w, block)
        except BrokenPipeError:
            pass
        finally:
            os.close(w)

    feeder = threading.Thread(target=feed)
    feeder.start()
    return r, feeder


@pytest.mark.parametrize("reader", [gmpe.read_casetab, gmpe.read_sweep, read_result])
def test_endless_input_stops_at_the_line_bound_and_the_descriptor_stays_open(reader):
    fd, feeder = endless_zeros()
    try:
        with pytest.raises(gmpe.InputError) as err:
            reader(fd)
        assert (err.value.file, err.value.line) == (f"file descriptor {fd}", 1)
        assert err.value.reason == "the line is longer than 4194304 bytes"
        os.fstat(fd)  # still open
    finally:
        os.close(fd)
        feeder.join()


@pytest.mark.parametrize("reader, case, name", [
    (gmpe.read_casetab, "casetab_scenarios", "results.out"),
    (gmpe.read_sweep, "distsweep_20_magnitudes", "run1.pgv.out"),
    (read_result, "magsweep_example", "run1.t0.200.out"),
])
def test_a_descriptor_is_read_from_where_it_stands_and_left_open(tmp_path, reader, case, name):
    path = tmp_path / name
    path.write_bytes(b"something before\n" + case_file(case, name).read_bytes())
    want = reader(case_file(case, name))
    fd = os.open(path, os.O_RDONLY)
    try:
        os.read(fd, len(b"something before\n"))
        frame = reader(fd)
        assert os.read(fd, 1) == b""  # at the end, and open
    finally:
        os.close(fd)
    assert frame.attrs["file"] == f"file descriptor {fd}"
    numeric = [c for c in want.columns if c not in ("mechanism", "unit", "period_s")]
    for column in numeric:
        assert same(frame[column], want[column]), column


def repeated(text: str, lines: int, final_newline: bool) -> bytes:
    """The header of a result file, then its data lines over and over."""
    head, *body = text.encode().splitlines()
    data = head + b"\n" + (b"\n".join(body) + b"\n") * (lines // len(body))
    return data if final_newline else data[:-1]


@pytest.mark.parametrize("reader, case, name, final_newline", [
    (gmpe.read_casetab, "casetab_scenarios", "results.out", True),
    (gmpe.read_casetab, "casetab_scenarios", "results.out", False),
    (gmpe.read_sweep, "distsweep_20_magnitudes", "run1.pgv.out", True),
    (gmpe.read_sweep, "magsweep_example", "run1.t0.200.out", False),
])
def test_reading_takes_a_small_multiple_of_the_frame(tmp_path, monkeypatch, reader, case, name,
                                                     final_newline):
    # Blocks of 64 KiB (4 MiB in use) on a file of some forty of them.
    monkeypatch.setattr(readers, "_BLOCK", 2**16)
    path = tmp_path / name
    text = case_file(case, name).read_text()
    path.write_bytes(repeated(text, 2**22 // len(text.splitlines()[1]), final_newline))
    tracemalloc.start()
    try:
        frame = reader(path)
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    size = frame.memory_usage(deep=True).sum()
    assert len(frame) > 10_000
    assert peak < 2.5 * size, (peak, size)
