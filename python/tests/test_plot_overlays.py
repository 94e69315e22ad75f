"""gmpe.plot: label= and overlaid model plots, the trellis (function and command
line) and hazard curves."""

from __future__ import annotations

import os
import subprocess
import sys

import matplotlib
import numpy as np
import pytest

import gmpe
import gmpe.plot as gplot
from result_files import EXAMPLES

matplotlib.use("Agg")


def legend_texts(ax) -> list[str]:
    return [t.get_text() for t in ax.get_legend().get_texts()]


@pytest.mark.parametrize("draw, first, second, curve_words", [
    (gplot.spectrum, dict(magnitude=6.0, rjb=10.0), dict(magnitude=7.0, rjb=10.0), [""]),
    (gplot.attenuation, dict(period=0.2, magnitudes=[5.0, 6.0]), dict(period="SA(0.2)", magnitudes=[5.0, 6.0],
                                                                      mechanism="R"), ["M 5", "M 6"]),
    (gplot.magnitude_scaling, dict(period="PGA", rjb=[10.0]), dict(period=0.0, rjb=[10.0], v30=300.0),
     ["Rjb = 10 km"]),
])
def test_overlays_have_their_labels_and_a_title_true_of_both(coeffs, draw, first, second, curve_words):
    ax = draw(coeffs, **first, label="first")
    one_title = ax.get_title()
    draw(coeffs, **second, label="second", ax=ax)
    texts = legend_texts(ax)
    want = [f"{tag}: {w}" if w else tag for tag in ("first", "second") for w in curve_words]
    assert texts[:-1] == want and "σ" in texts[-1]
    assert texts.count(texts[-1]) == 1  # the band once
    # the title keeps only what both scenarios share
    parts = ax.get_title().split(", ")
    assert all(p in one_title for p in parts)
    assert ax.get_title() != one_title


def test_spectra_without_labels_name_their_scenarios(coeffs):
    ax = gplot.spectrum(coeffs, 6.0, 10.0)
    gplot.spectrum(coeffs, 6.0, 30.0, ax=ax)
    texts = legend_texts(ax)
    assert "Rjb = 10 km" in texts[0] and "Rjb = 30 km" in texts[1] and texts[0] != texts[1]
    assert "Rjb" not in ax.get_title() and "M 6" in ax.get_title()


def test_trellis_panels(coeffs):
    rjb = np.geomspace(1.0, 200.0, 20)
    panels = gplot.trellis(coeffs, ["PGA", "SA(1)", "PGV"], [5.0, 6.5], rjb=rjb, v30=400.0,
                           mechanisms=["S", "R"])
    assert panels.shape == (3, 2)
    assert panels[0, 0].figure is panels[2, 1].figure
    for i, imt in enumerate(["PGA", "SA(1)", "PGV"]):
        for j, mech in enumerate(["S", "R"]):
            ax = panels[i, j]
            assert imt in ax.get_title() and gplot.MECHANISM_NAMES[mech] in ax.get_title()
            lines = ax.get_lines()
            assert [line.get_label() for line in lines] == ["M 5", "M 6.5"]
            for line, m in zip(lines, (5.0, 6.5)):
                want = gmpe.predict(coeffs, imt, m, rjb.astype(np.float32), 400.0, mech).y
                assert np.array_equal(line.get_ydata(), want)
    assert "cm/s" in panels[2, 0].get_ylabel() and "(g)" in panels[0, 0].get_ylabel()
    assert "V30 = 400 m/s" in panels[0, 0].figure._suptitle.get_text()


def test_trellis_of_other_variables(coeffs):
    panels = gplot.trellis(coeffs, "SA(0.2)", [5.0, 6.0, 7.0], v30=[300.0, 760.0], mechanisms=["U", "N"],
                           rows="v30", columns="magnitude", curves="mechanism", label="file A")
    assert panels.shape == (2, 3)
    assert [line.get_label() for line in panels[1, 2].get_lines()] == ["file A: unspecified mechanism",
                                                                       "file A: normal"]
    assert "V30 = 760 m/s" in panels[1, 2].get_title() and "M 7" in panels[1, 2].get_title()
    with pytest.raises(ValueError, match="one value"):
        gplot.trellis(coeffs, ["PGA", "PGV"], [5.0], mechanisms="S", rows="v30", columns="magnitude",
                      curves="mechanism")
    with pytest.raises(ValueError, match="different"):
        gplot.trellis(coeffs, "PGA", [5.0], rows="imt", columns="imt", curves="magnitude")


def test_hazard_curve_plot(coeffs):
    levels = np.geomspace(0.01, 2.0, 12)
    curves = gmpe.hazard_curves(coeffs, "PGA", levels, [6.0, 7.0], [0.01, 0.002], [[10.0, 40.0], [20.0, 80.0]],
                                [760.0, 300.0], "S", investigation_time=50)
    ax = gplot.hazard_curves(levels, curves, sites=["A", "B"], imt="PGA", investigation_time=50, label="run 1")
    assert [line.get_label() for line in ax.get_lines()] == ["run 1: A", "run 1: B"]
    assert np.array_equal(ax.get_lines()[1].get_ydata(), curves[1])
    # zeros (above a truncation) are left out of the log axis
    truncated = gmpe.hazard_curves(coeffs, "PGA", levels, [6.0], [0.01], [[10.0, 40.0]], [760.0, 300.0], "S",
                                   truncation=1.0)
    assert (truncated == 0).any()
    other = gplot.hazard_curves(levels, truncated)
    shown = other.get_lines()[0].get_ydata()
    assert np.array_equal(np.isnan(shown), truncated[0] == 0)
    assert [line.get_label() for line in other.get_lines()] == ["site 1", "site 2"]
    assert (ax.get_xscale(), ax.get_yscale()) == ("log", "log")
    assert "PGA" in ax.get_xlabel() and "50 years" in ax.get_ylabel()
    with pytest.raises(ValueError, match="one per level"):
        gplot.hazard_curves(levels[:-1], curves)


def test_hazard_curves_of_zeros(tmp_path):
    # A site the ruptures do not reach is 0 at every level: in the legend only.
    levels = np.geomspace(0.01, 1.0, 5)
    far, near = np.zeros(5), np.array([0.1, 0.05, 0.01, 0.0, 0.0])
    nothing = gplot.hazard_curves(levels, [far, far], sites=["far", "farther"], investigation_time=50)
    mixed = gplot.hazard_curves(levels, [far, near], sites=["far", "near"])
    for k, ax in enumerate([nothing, mixed]):
        ax.figure.savefig(tmp_path / f"h{k}.png", dpi=20)
        assert (tmp_path / f"h{k}.png").read_bytes().startswith(b"\x89PNG")
    assert [line.get_label() for line in nothing.get_lines()] == ["far (0 at every level)",
                                                                  "farther (0 at every level)"]
    assert [t.get_text() for t in nothing.texts] == ["every curve is 0 at every level"]
    assert nothing.get_ylim() == (1e-6, 1.0)
    low, high = nothing.get_xlim()
    assert low <= 0.01 and high >= 1.0
    assert [line.get_label() for line in mixed.get_lines()] == ["far (0 at every level)", "near"]
    assert not mixed.texts
    low, high = mixed.get_ylim()
    assert low <= 0.01 and 0.1 <= high < 1.0
    # curves drawn over the axes of zeros: scaled to them, the note gone
    gplot.hazard_curves(levels, near, ax=nothing, label="run 2")
    nothing.figure.savefig(tmp_path / "h2.png", dpi=20)
    assert not nothing.texts and nothing.get_lines()[-1].get_label() == "run 2: site 1"
    low, high = nothing.get_ylim()
    assert low <= 0.01 and 0.1 <= high < 1.0


def test_trellis_panels_are_bounded_before_drawing(coeffs, monkeypatch):
    class Drawn(Exception):
        pass

    def drawing(*args, **kwargs):
        raise Drawn

    monkeypatch.setattr(gplot, "Figure", drawing)
    with pytest.raises(ValueError, match=r"^a trellis of 101 x 1 panels: at most 100 panels$"):
        gplot.trellis(coeffs, ["PGA"] * 101, [5.0])
    with pytest.raises(ValueError, match=r"^a trellis of 1 x 101 panels"):
        gplot.trellis(coeffs, "PGA", [5.0], v30=np.linspace(200.0, 1200.0, 101), columns="v30")
    with pytest.raises(Drawn):  # 25 measures by the four mechanisms: drawn
        gplot.trellis(coeffs, ["PGA"] * 25, [5.0], mechanisms=list("USNR"))


# Trellis pictures refused before the coefficient file is read or anything is
# drawn: the arguments after --coeffs, the words of the line.  A trellis is
# 3.2 by 2.6 inches a panel and 0.8 by 0.6 inches about them.
TRELLIS_TOO_LARGE = {
    # 13.6 by 52.6 inches; 8400 / 13.6 = 617.6, 6000 / 52.6 = 114.07
    "20 x 4 at 1200 dpi": (["--imts", *["PGA"] * 20, "-m", "5", "--mechanisms", *"USNR", "--dpi", "1200",
                            "-o", "t.png"],
                           "a trellis of 20 x 4 panels at --dpi 1200 would be 16320 x 63120 pixels, "
                           "more than 8400 x 6000: at most --dpi 114 for it"),
    # 7.2 by 3.2 inches; 8400 / 7.2 = 1166.7
    "1 x 2 at 1200 dpi": (["--imts", "PGA", "-m", "5", "--mechanisms", "U", "S", "--dpi", "1200", "-o", "t.png"],
                          "a trellis of 1 x 2 panels at --dpi 1200 would be 8640 x 3840 pixels, "
                          "more than 8400 x 6000: at most --dpi 1166 for it"),
    # 100 panels, 13.6 by 65.6 inches; 6000 / 65.6 = 91.5
    "25 x 4 at 93 dpi": (["--imts", *["PGA"] * 25, "-m", "5", "--mechanisms", *"USNR", "--dpi", "93",
                          "-o", "t.png"],
                         "a trellis of 25 x 4 panels at --dpi 93 would be 1264 x 6100 pixels, "
                          "more than 8400 x 6000: at most --dpi 91 for it"),
    "1000 measures": (["--imts", *["PGA"] * 1000, "-m", "5", "--dpi", "10", "-o", "t.png"],
                      "a trellis of 1000 x 1 panels: at most 100 panels"),
    "1000 measures in SVG": (["--imts", *["PGA"] * 1000, "-m", "5", "-o", "t.svg"],
                             "a trellis of 1000 x 1 panels: at most 100 panels"),
    "1 x 101 in PDF": (["--imts", "PGA", "-m", "5", "--v30", *(str(v) for v in range(200, 1210, 10)),
                        "--rows", "imt", "--columns", "v30", "-o", "t.pdf"],
                       "a trellis of 1 x 101 panels: at most 100 panels"),
}


@pytest.mark.parametrize("case", sorted(TRELLIS_TOO_LARGE))
def test_trellis_pictures_too_large_are_refused(tmp_path, monkeypatch, capsys, case):
    args, words = TRELLIS_TOO_LARGE[case]

    def not_here(*args, **kwargs):
        raise AssertionError("read or drawn")

    monkeypatch.setattr(gplot, "Coefficients", not_here)
    monkeypatch.setattr(gplot, "trellis", not_here)
    monkeypatch.chdir(tmp_path)
    assert gplot.main(["trellis", "--coeffs", str(EXAMPLES / "coeffs.txt"), *args]) == 2
    err = capsys.readouterr().err
    assert err == f"python3 -m gmpe.plot: error: {words}\n"
    assert not list(tmp_path.iterdir())


def png_size(path) -> tuple[int, int]:
    """Width and height of a PNG, from its header."""
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR"
    return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")


def test_a_trellis_at_the_largest_size_is_drawn(tmp_path, monkeypatch, capsys):
    # One panel, 4 by 3.2 inches: at 100 dpi 400 by 320 pixels, the largest
    # picture here; at 101 dpi 404 by 323.
    monkeypatch.setattr(gplot, "MAX_PIXELS", (400, 320))
    argv = ["trellis", "--coeffs", str(EXAMPLES / "coeffs.txt"), "--imts", "PGA", "-m", "5", "-o"]
    assert gplot.main([*argv, str(tmp_path / "t.png"), "--dpi", "100"]) == 0
    assert png_size(tmp_path / "t.png") == (400, 320)
    assert gplot.main([*argv, str(tmp_path / "u.png"), "--dpi", "101"]) == 2
    assert capsys.readouterr().err.endswith("would be 404 x 323 pixels, more than 400 x 320: "
                                            "at most --dpi 100 for it\n")
    assert not (tmp_path / "u.png").exists()


def test_trellis_from_the_command_line(tmp_path):
    out = tmp_path / "trellis.png"
    done = subprocess.run([sys.executable, "-m", "gmpe.plot", "trellis", "--coeffs", str(EXAMPLES / "coeffs.txt"),
                           "--imts", "PGA", "SA(1)", "-m", "5", "7", "--mechanisms", "s", "R", "-o", str(out)],
                          capture_output=True, text=True, env={**os.environ, "MPLBACKEND": "Agg"}, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"wrote {out}\n"
    assert out.read_bytes().startswith(b"\x89PNG") and out.stat().st_size > 10_000
    # 1000 measures: refused at once, in one line
    done = subprocess.run([sys.executable, "-m", "gmpe.plot", "trellis", "--coeffs", str(EXAMPLES / "coeffs.txt"),
                           "--imts", *["PGA"] * 1000, "-m", "5", "--dpi", "10", "-o", str(tmp_path / "big.png")],
                          capture_output=True, text=True, env={**os.environ, "MPLBACKEND": "Agg"}, timeout=120)
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr == "python3 -m gmpe.plot: error: a trellis of 1000 x 1 panels: at most 100 panels\n"
    assert not (tmp_path / "big.png").exists()
