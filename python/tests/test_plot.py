"""gmpe.plot: each kind from the model and from files, the pictures, the command line."""

from __future__ import annotations

import os
import re
import resource
import stat
import subprocess
import sys
from pathlib import Path

import matplotlib
import numpy as np
import pytest
from matplotlib.collections import LineCollection, PolyCollection

import gmpe
import gmpe.plot as gplot
from result_files import EXAMPLES, case_file, run_examples

matplotlib.use("Agg")

COEFFS = EXAMPLES / "coeffs.txt"


def bands(ax) -> list:
    return [c for c in ax.collections if isinstance(c, (PolyCollection, LineCollection))]


def check_axes(ax, curves: int, xscale: str, xlabel: str, ylabel: str, title: list[str]):
    """The curves, their bands, the axes and the words that must be there."""
    assert len(ax.get_lines()) == curves
    assert len(bands(ax)) == curves
    assert (ax.get_xscale(), ax.get_yscale()) == (xscale, "log")
    assert xlabel in ax.get_xlabel() and ylabel in ax.get_ylabel()
    for word in title:
        assert word in ax.get_title(), (word, ax.get_title())
    legend = [t.get_text() for t in ax.get_legend().get_texts()]
    assert len(legend) == curves + 1 and "σ" in legend[-1]
    for line in ax.get_lines():
        y = np.asarray(line.get_ydata(), dtype=float)
        assert len(y) >= 1 and np.all(np.isfinite(y) & (y > 0))
    return legend


def check_picture(path: Path) -> None:
    data = path.read_bytes()
    magic = {".png": b"\x89PNG\r\n\x1a\n", ".pdf": b"%PDF", ".svg": b"<?xml"}[path.suffix]
    assert data.startswith(magic)
    assert len(data) > 10_000


def test_spectrum_from_the_model(coeffs):
    ax = gplot.spectrum(coeffs, 6.5, 10.0, v30=760.0, mechanism="S")
    check_axes(ax, 1, "log", "Period", "(g)",
               ["M 6.5", "Rjb = 10 km", "V30 = 760 m/s", "strike-slip"])
    periods = np.asarray(coeffs.periods)
    periods = np.unique(periods[periods > 0])
    line = ax.get_lines()[0]
    assert np.array_equal(line.get_xdata(), periods)
    res = gmpe.predict(coeffs, periods, 6.5, 10.0, 760.0, "S")
    assert np.array_equal(line.get_ydata(), res.y)
    band = bands(ax)[0].get_paths()[0].vertices[:, 1]
    assert np.isclose(band.min(), (res.y / res.expsiglny).min(), rtol=1e-6)
    assert np.isclose(band.max(), (res.y * res.expsiglny).max(), rtol=1e-6)


@pytest.mark.parametrize("period, unit, name", [(0.0, "(g)", "PGA"), (-1.0, "(cm/s)", "PGV"),
                                                (0.2, "(g)", "SA(0.2 s)")])
def test_attenuation_from_the_model(coeffs, period, unit, name):
    ax = gplot.attenuation(coeffs, period, [5.0, 6.0, 7.0], v30=400.0, mechanism="R")
    legend = check_axes(ax, 3, "log", "Rjb (km)", unit, [name, "reverse", "V30 = 400 m/s"])
    assert legend[:3] == ["M 5", "M 6", "M 7"]
    rjb = ax.get_lines()[0].get_xdata()
    assert rjb[0] == 1.0 and np.all(np.diff(rjb) > 0)
    res = gmpe.predict(coeffs, period, 7.0, rjb, 400.0, "R")
    assert np.array_equal(ax.get_lines()[2].get_ydata(), res.y)


@pytest.mark.parametrize("draw", [
    lambda c, t: gplot.attenuation(c, t, [6.0]),
    lambda c, t: gplot.magnitude_scaling(c, t, 10.0),
])
@pytest.mark.parametrize("period", [1e-50, -1e-40, np.float64(1e-39)])
def test_periods_float32_cannot_hold_are_refused(coeffs, draw, period):
    # Each rounds to 0 (peak acceleration) or to a subnormal float32.
    with pytest.raises(ValueError, match="period must be 0 or at least 1.1754944e-38 s"):
        draw(coeffs, period)


# A curve of the model with no value to draw names the scenario, the curve
# and why, against distance (a curve per magnitude) and against magnitude (a
# curve per distance) alike; the curves before it are drawn.
@pytest.mark.parametrize("draw, message", [
    (lambda c: gplot.attenuation(c, 0.2, [6.0, np.nan], mechanism=2),
     "nothing to draw for SA(0.2 s), reverse, V30 = 760 m/s, M nan: the magnitude is nan"),
    (lambda c: gplot.magnitude_scaling(c, "PGA", [10.0, np.nan], v30=400.0, mechanism="s"),
     "nothing to draw for PGA, strike-slip, V30 = 400 m/s, Rjb = nan km: the distance is nan"),
])
def test_a_model_curve_with_nothing_to_draw_names_its_scenario(coeffs, draw, message):
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        draw(coeffs)


def test_magnitude_scaling_from_the_model(coeffs):
    ax = gplot.magnitude_scaling(coeffs, 1.0, [10.0, 30.0], magnitudes=[5.0, 6.0, 7.0, 8.0])
    legend = check_axes(ax, 2, "linear", "Magnitude", "(g)",
                        ["SA(1 s)", "unspecified", "V30 = 760 m/s"])
    assert legend[:2] == ["Rjb = 10 km", "Rjb = 30 km"]
    y = ax.get_lines()[1].get_ydata()
    assert np.array_equal(y, gmpe.predict(coeffs, 1.0, [5.0, 6.0, 7.0, 8.0], 30.0, 760.0, "U").y)
    assert np.all(np.diff(y) > 0)


def test_sweep_files():
    ax = gplot.sweep(case_file("distsweep_example", "run1.t0.200.out"))
    frame = gmpe.read_sweep(case_file("distsweep_example", "run1.t0.200.out"))
    magnitudes = frame["magnitude"].unique()
    check_axes(ax, len(magnitudes), "log", "Rjb (km)", "(cm/s²)",
               ["SA(0.2 s)", "run1.t0.200.out"])
    for line, m in zip(ax.get_lines(), magnitudes):
        rows = frame[frame["magnitude"] == m]
        assert np.array_equal(line.get_xdata(), rows["rjb_km"])
        assert np.array_equal(line.get_ydata(), rows["y_cgs"])

    frame = gmpe.read_sweep(case_file("magsweep_example", "run1.pgv.out"))
    ax = gplot.sweep(frame, title="PGV, strike-slip")
    check_axes(ax, 3, "linear", "Magnitude", "PGV (cm/s)", ["PGV, strike-slip"])
    assert np.array_equal(ax.get_lines()[1].get_ydata(), frame[frame["rjb_km"] == 30]["y_cgs"])


def test_spectrum_from_sweep_files():
    names = ["run1.pga.out", "run1.t0.200.out", "run1.t1.000.out", "run1.pgv.out"]
    files = [case_file("magsweep_example", n) for n in names]
    ax = gplot.spectrum_from_files(files, magnitude=6.4, rjb=31.0)
    check_axes(ax, 1, "log", "Period", "(cm/s²)", ["M 6.5", "Rjb = 30 km", "4 files"])
    line = ax.get_lines()[0]
    assert list(line.get_xdata()) == [np.float32(0.2), np.float32(1.0)]
    want = [gmpe.read_sweep(f).query("magnitude == 6.5 and rjb_km == 30")["y_cgs"].item()
            for f in files[1:3]]
    assert list(line.get_ydata()) == want
    # every distance of the files: one curve each
    ax = gplot.spectrum_from_files(files, magnitude=6.5)
    check_axes(ax, 3, "log", "Period", "(cm/s²)", ["Spectra"])
    with pytest.raises(ValueError, match="choose a magnitude"):
        gplot.spectrum_from_files(files)
    with pytest.raises(ValueError, match="no spectral period"):
        gplot.spectrum_from_files(files[:1] + files[3:])


def test_spectrum_from_a_casetab_file(tmp_path):
    lines = case_file("casetab_scenarios", "results.out").read_text().splitlines()
    # the same scenario at three periods, and one other scenario
    lines = lines[:1] + [
        "  0.200 7.00  30.00  760.0     0  4.000E-01  3.924E+02   2.000E+02   6.000E+02"
        "  1.450E+00   1.000E+00   1.000E+00   1.000E+00  1.000E-01   9.810E+01",
        "  1.000 7.00  30.00  760.0     0  2.000E-01  1.962E+02   1.000E+02   3.000E+02"
        "  1.450E+00   1.000E+00   1.000E+00   1.000E+00  1.000E-01   9.810E+01",
        "  0.100 7.00  30.00  760.0     0  3.000E-01  2.943E+02   1.500E+02   4.500E+02"
        "  1.450E+00   1.000E+00   1.000E+00   1.000E+00  1.000E-01   9.810E+01",
        "  0.100 6.00  30.00  760.0     0  1.000E-01  9.810E+01   5.000E+01   1.500E+02"
        "  1.450E+00   1.000E+00   1.000E+00   1.000E+00  1.000E-01   9.810E+01",
    ]
    path = tmp_path / "spectra.out"
    path.write_text("\n".join(lines) + "\n")
    ax = gplot.spectrum_from_files([path], magnitude=7.0)
    check_axes(ax, 1, "log", "Period", "(cm/s²)",
               ["M 7, Rjb = 30 km, V30 = 760 m/s, strike-slip", "spectra.out"])
    line = ax.get_lines()[0]
    assert list(line.get_xdata()) == [np.float32(0.1), np.float32(0.2), np.float32(1.0)]
    assert list(line.get_ydata()) == [np.float32(294.3), np.float32(392.4), np.float32(196.2)]
    ax = gplot.spectrum_from_files([path])
    check_axes(ax, 2, "log", "Period", "(cm/s²)", ["Spectra from spectra.out"])
    # a scenario at one period: its band is a bar
    assert isinstance(bands(ax)[1], LineCollection)


@pytest.mark.parametrize("suffix", [".png", ".svg", ".pdf"])
def test_pictures(tmp_path, coeffs, suffix):
    for k, ax in enumerate([
        gplot.spectrum(coeffs, 7.0, 20.0),
        gplot.attenuation(coeffs, 0.0, [5.5, 7.5]),
        gplot.sweep(case_file("distsweep_20_magnitudes", "run1.pgv.out")),
    ]):
        path = tmp_path / f"p{k}{suffix}"
        ax.figure.savefig(path)
        check_picture(path)
        if suffix == ".svg":  # the curves are in the file
            assert path.read_text().count("<path") >= 2 * len(ax.get_lines())


def test_drawing_into_given_axes():
    from matplotlib.figure import Figure

    fig = Figure()
    left, right = fig.subplots(1, 2)
    assert gplot.sweep(case_file("magsweep_example", "run1.pga.out"), ax=right) is right
    assert not left.get_lines() and len(right.get_lines()) == 3


def run_cli(*args: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-m", "gmpe.plot", *args], capture_output=True,
                          text=True, env={**os.environ, "MPLBACKEND": "Agg"}, timeout=120)


def test_command_line_model(tmp_path):
    out = tmp_path / "spectrum.png"
    done = run_cli("spectrum", "--coeffs", str(COEFFS), "-m", "6.5", "--rjb", "10",
                   "--v30", "760", "--mechanism", "S", "-o", str(out))
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"wrote {out}\n"
    check_picture(out)
    for args in (["distance", "--period", "0.2", "-m", "5", "6", "7"],
                 ["magnitude", "--period", "0", "--rjb", "10", "30", "100", "--mechanism", "n"]):
        out = tmp_path / f"{args[0]}.svg"
        assert gplot.main([args[0], "--coeffs", str(COEFFS), *args[1:], "-o", str(out),
                           "--title", "My title"]) == 0
        check_picture(out)
        assert "My title" in out.read_text()


def test_command_line_files(tmp_path, capsys):
    work = tmp_path / "run"
    work.mkdir()
    for case in ("magsweep_example", "distsweep_example"):
        for f in (case_file(case, "x").parent).iterdir():
            if f.name != "debug.out":
                (work / f"{case.split('_')[0]}.{f.name[5:]}").write_bytes(f.read_bytes())
    files = sorted(str(p) for p in work.iterdir())
    assert len(files) == 7
    assert gplot.main(["files", *files, "--format", "pdf", "-d", str(tmp_path)]) == 0
    written = sorted(p.name for p in tmp_path.glob("*.pdf"))
    assert written == sorted(Path(f).name[:-4] + ".pdf" for f in files)
    for p in tmp_path.glob("*.pdf"):
        check_picture(p)
    assert capsys.readouterr().out.count("wrote ") == 7

    assert gplot.main(["files", str(work / "magsweep.pga.out")]) == 0  # beside the file
    check_picture(work / "magsweep.pga.png")
    out = tmp_path / "d.png"
    assert gplot.main(["distance", str(work / "distsweep.pga.out"), "-o", str(out)]) == 0
    check_picture(out)
    out = tmp_path / "s.png"
    assert gplot.main(["spectrum", *files, "-m", "6.5", "--rjb", "30", "-o", str(out)]) == 0
    check_picture(out)


def test_command_line_on_the_examples(tmp_path):
    work = run_examples(tmp_path)
    results = sorted(str(p) for p in work.glob("*.out") if p.name != "debug.out")
    done = run_cli("files", *results)
    assert done.returncode == 0, done.stderr
    assert done.stdout.count("wrote ") == 8
    check_picture(work / "casetab.png")
    check_picture(work / "distsweep.t0.200.png")


@pytest.mark.parametrize("args, status, words", [
    (["spectrum", "--coeffs", "C", "-m", "6", "--rjb", "10", "-o", "x.gif"], 2, ".png, .svg or .pdf"),
    (["spectrum", "--coeffs", "C", "-m", "6", "-o", "x.png"], 2, "--rjb"),
    (["spectrum", "-m", "6", "--rjb", "10", "-o", "x.png"], 2, "either --coeffs"),
    (["spectrum", "--coeffs", "C", "F", "-m", "6", "--rjb", "10", "-o", "x.png"], 2, "either"),
    (["distance", "--coeffs", "C", "-m", "6", "-o", "x.png"], 2, "--period"),
    (["distance", "F", "F", "-o", "x.png"], 2, "one result file"),
    (["magnitude", "D", "-o", "x.png"], 2, "a distsweep file"),
    (["magnitude", "--coeffs", "C", "--period", "0", "--rjb", "5", "--mechanism", "X",
      "-o", "x.png"], 2, "invalid choice"),
    (["files", "BAD"], 2, "{BAD}, line 4: expected a number in columns 35-44"),
    (["spectrum", "--coeffs", "NONE", "-m", "6", "--rjb", "10", "-o", "x.png"], 2, "{NONE}"),
    (["files", "M", "-d", "NODIR"], 3, "{NODIR}"),
    (["files", "NONE"], 3, "{NONE}"),
    ([], 2, "KIND"),
])
def test_command_line_errors(tmp_path, capsys, args, status, words):
    bad = tmp_path / "bad.t0.200.out"
    bad.write_text(case_file("magsweep_example", "run1.t0.200.out").read_text().replace(
        "4.089E+02", "4.089E+0x", 1))
    names = {"C": str(COEFFS), "F": str(case_file("magsweep_example", "run1.pga.out")),
             "M": str(case_file("magsweep_example", "run1.pga.out")),
             "D": str(case_file("distsweep_example", "run1.pga.out")), "BAD": str(bad),
             "NONE": str(tmp_path / "none"), "NODIR": str(tmp_path / "no" / "dir"),
             "x.png": str(tmp_path / "x.png"), "x.gif": str(tmp_path / "x.gif")}
    argv = [names.get(a, a) for a in args]
    try:
        got = gplot.main(argv)
    except SystemExit as e:
        got = e.code
    err = capsys.readouterr().err
    assert got == status
    assert words.format(**names) in err, err
    assert not (tmp_path / "x.png").exists()


def one_line_error(err: str) -> str:
    """The message of an input error: one line, no traceback."""
    assert err.count("\n") == 1 and err.endswith("\n") and "Traceback" not in err, err
    return err


# Each input error of the command line: arguments, words of its one line.
INPUT_ERRORS = [
    (["distance", "--coeffs", "C", "--period", "0.123", "-m", "6", "-o", "x.png"],
     "no coefficient row for the period(s) 0.123"),
    (["distance", "--coeffs", "C", "--period", "10", "-m", "6", "7", "--mechanism", "N", "-o", "x.png"],
     "nothing to draw for SA(10 s), normal, V30 = 760 m/s, M 6: normal faulting at 10 s is undefined"),
    (["magnitude", "--coeffs", "C", "--period", "0", "--rjb", "10", "--v30", "0", "-o", "x.png"],
     "v30 must be above 0 m/s: 1 element(s) are not"),
    (["distance", "--coeffs", "C", "--period", "0.2", "-m", "nan", "-o", "x.png"],
     "--magnitudes nan: not a finite number"),
    (["spectrum", "--coeffs", "C", "-m", "6", "--rjb", "inf", "-o", "x.png"], "--rjb inf: not a finite number"),
    (["spectrum", "--coeffs", "C", "-m", "6", "--rjb", "10", "--dpi", "1e-300", "-o", "x.png"],
     "--dpi 1e-300: the resolution must be from 10 to 1200"),
    (["spectrum", "--coeffs", "C", "-m", "6", "--rjb", "10", "--dpi", "9000", "-o", "x.png"],
     "--dpi 9000: the resolution must be from 10 to 1200"),
    (["files", "F", "--dpi", "nan"], "--dpi nan: not a finite number"),
    (["files", "HEAD"], "nothing to draw: head.pga.out holds no record"),
    # titles: checked before anything is read or drawn
    (["spectrum", "--title", "x" * 100_000, "--coeffs", "NONE", "-m", "6", "--rjb", "10", "-o", "x.png"],
     "--title: 100000 characters, at most 200"),
    (["spectrum", "--title", "$\\frac$", "--coeffs", "NONE", "-m", "6", "--rjb", "10", "-o", "x.png"],
     "--title: not valid math text: Expected \\frac{num}{den}, found end of text (at char 5)\n"),
    (["distance", "--title", "The $x^$ curves", "--coeffs", "C", "--period", "0", "-m", "6", "-o", "x.svg"],
     "--title: not valid math text: Expected {accent"),
    (["trellis", "--title", "$\\foo$", "--coeffs", "C", "--imts", "PGA", "-m", "6", "-o", "x.png"],
     "--title: not valid math text: Unknown symbol: \\foo"),
    # 60 capital W, each near an em of the title's 12 points, on a picture 7 inches wide
    (["magnitude", "--title", "W" * 60, "--coeffs", "C", "--period", "0", "--rjb", "10", "-o", "x.pdf"],
     "points wide, wider than the picture (504 points): shorten it or break it into lines"),
    (["spectrum", "--title", "line\n" * 20, "--coeffs", "C", "-m", "6", "--rjb", "10", "-o", "x.png"],
     "more than half the picture (360 points): fewer lines"),
]


@pytest.mark.parametrize("args, words", INPUT_ERRORS, ids=[" ".join(a[:1] + a[-3:]) for a, _ in INPUT_ERRORS])
def test_input_errors_are_one_line_and_status_2(tmp_path, capsys, args, words):
    head = tmp_path / "head.pga.out"
    head.write_text(case_file("magsweep_example", "run1.pga.out").read_text().splitlines()[0] + "\n")
    names = {"C": str(COEFFS), "F": str(case_file("magsweep_example", "run1.pga.out")), "HEAD": str(head),
             "NONE": str(tmp_path / "none"), **{f"x.{f}": str(tmp_path / f"x.{f}") for f in gplot.FORMATS}}
    assert gplot.main([names.get(a, a) for a in args]) == 2
    err = one_line_error(capsys.readouterr().err)
    assert err.startswith("python3 -m gmpe.plot: error: ") and words in err, err
    assert sorted(p.name for p in tmp_path.iterdir()) == ["head.pga.out"]


def test_input_errors_of_the_command_line_have_no_traceback(tmp_path):
    done = run_cli("spectrum", "--coeffs", str(COEFFS), "-m", "6", "--rjb", "10", "--dpi", "1e-300",
                   "-o", str(tmp_path / "x.png"))
    assert done.returncode == 2
    one_line_error(done.stderr)
    done = run_cli("distance", "--coeffs", str(COEFFS), "--period", "0.123", "-m", "6", "-o", str(tmp_path / "x.png"))
    assert done.returncode == 2
    assert "0.123" in one_line_error(done.stderr)
    done = run_cli("spectrum", "--coeffs", str(COEFFS), "-m", "6", "--rjb", "10", "--title", "x" * 100_000,
                   "-o", str(tmp_path / "x.png"))
    assert done.returncode == 2
    assert "--title: 100000 characters, at most 200" in one_line_error(done.stderr)
    assert not (tmp_path / "x.png").exists()


def test_titles_that_fit_are_drawn(tmp_path, capsys):
    # gplot.MAX_TITLE characters in four lines, each narrower than the picture
    longest = "\n".join(["a" * 49] * 4) + "b"
    assert len(longest) == 200
    for k, title in enumerate([longest, r"$\alpha$ and $V_{S30}$ in \$"]):
        out = tmp_path / f"t{k}.svg"
        assert gplot.main(["spectrum", "--coeffs", str(COEFFS), "-m", "6", "--rjb", "10", "--title", title,
                           "-o", str(out)]) == 0
        check_picture(out)
    assert ("a" * 49 + "b") in (tmp_path / "t0.svg").read_text()
    # a file name with dollar signs is the name in the title, not math text
    path = tmp_path / "run$x^$1.out"
    path.write_bytes(case_file("distsweep_example", "run1.pga.out").read_bytes())
    assert gplot.main(["files", str(path), "--format", "svg"]) == 0, capsys.readouterr().err
    assert "<!-- ground motion: distsweep file run$x^$1.out -->" in (tmp_path / "run$x^$1.svg").read_text()


def snapshot(directory: Path) -> dict[str, bytes]:
    return {str(p.relative_to(directory)): p.read_bytes() for p in sorted(directory.rglob("*"))
            if p.is_file() and not p.is_symlink()}


# Pictures that would be one of the inputs: how the run is set up (in a
# directory holding ds.out, a distsweep file, c.svg, a coefficient file, and
# ds.png, a distsweep file so named), its arguments, the words of its line.
OUTPUT_IS_INPUT = {
    "the result file": (None, ["distance", "ds.png", "-o", "ds.png"], "the picture ds.png is the input file ds.png"),
    "the coefficient file": (None, ["distance", "--coeffs", "c.svg", "--period", "0", "-m", "6", "-o", "c.svg"],
                             "the picture c.svg is the input file c.svg"),
    "another name": (None, ["distance", "ds.png", "-o", "./ds.png"], "the picture ./ds.png is the input file ds.png"),
    "a symbolic link": ("symlink", ["distance", "ds.out", "-o", "link.png"], "the picture link.png is the input file ds.out"),
    "a hard link": ("hardlink", ["distance", "ds.out", "-o", "link.png"], "the picture link.png is the input file ds.out"),
    "another input of files": (None, ["files", "ds.out", "ds.png"], "the picture ds.png is the input file ds.png"),
    "two inputs, one picture": ("two", ["files", "d1/x.out", "d2/x.out", "-d", "outd"],
                                "d1/x.out and d2/x.out would both be drawn into outd/x.png"),
}


@pytest.mark.parametrize("case", sorted(OUTPUT_IS_INPUT))
def test_a_picture_never_replaces_an_input(tmp_path, monkeypatch, capsys, case):
    setup, args, words = OUTPUT_IS_INPUT[case]
    ds = case_file("distsweep_example", "run1.pga.out").read_bytes()
    (tmp_path / "ds.out").write_bytes(ds)
    (tmp_path / "ds.png").write_bytes(ds)
    (tmp_path / "c.svg").write_bytes(COEFFS.read_bytes())
    if setup == "symlink":
        (tmp_path / "link.png").symlink_to("ds.out")
    elif setup == "hardlink":
        os.link(tmp_path / "ds.out", tmp_path / "link.png")
    elif setup == "two":
        for d in ("d1", "d2", "outd"):
            (tmp_path / d).mkdir()
        (tmp_path / "d1" / "x.out").write_bytes(ds)
        (tmp_path / "d2" / "x.out").write_bytes(case_file("distsweep_example", "run1.pgv.out").read_bytes())
    before = snapshot(tmp_path)
    monkeypatch.chdir(tmp_path)
    assert gplot.main(args) == 2
    err = one_line_error(capsys.readouterr().err)
    assert words in err, err
    assert snapshot(tmp_path) == before


def test_the_same_file_twice_is_drawn_once(tmp_path, capsys):
    path = tmp_path / "x.out"
    path.write_bytes(case_file("distsweep_example", "run1.pga.out").read_bytes())
    assert gplot.main(["files", str(path), str(tmp_path / "." / "x.out")]) == 0
    assert capsys.readouterr().out == f"wrote {tmp_path / 'x.png'}\n"
    check_picture(tmp_path / "x.png")


def test_a_failed_write_keeps_the_picture_before(tmp_path):
    # A file-size limit of 4 KiB: the new picture cannot be written.
    outd = tmp_path / "outd"
    outd.mkdir()
    (outd / "x.png").write_bytes(b"the picture before")
    os.chmod(outd / "x.png", 0o640)
    (tmp_path / "x.out").write_bytes(case_file("distsweep_example", "run1.pga.out").read_bytes())

    def limit() -> None:
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))

    done = subprocess.run([sys.executable, "-m", "gmpe.plot", "files", "x.out", "-d", "outd"], cwd=tmp_path,
                          capture_output=True, text=True, env={**os.environ, "MPLBACKEND": "Agg"},
                          preexec_fn=limit, timeout=120)
    assert (done.returncode, done.stderr) == (3, "error: cannot write outd/x.png: File too large\n")
    assert os.listdir(outd) == ["x.png"]
    assert (outd / "x.png").read_bytes() == b"the picture before"
    # Without the limit the picture takes its place, with the mode of the one before.
    assert gplot.main(["files", str(tmp_path / "x.out"), "-d", str(outd)]) == 0
    check_picture(outd / "x.png")
    assert os.listdir(outd) == ["x.png"]
    assert stat.S_IMODE(os.stat(outd / "x.png").st_mode) == 0o640
