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


def test_trellis_from_the_command_line(tmp_path):
    out = tmp_path / "trellis.png"
    done = subprocess.run([sys.executable, "-m", "gmpe.plot", "trellis", "--coeffs", str(EXAMPLES / "coeffs.txt"),
                           "--imts", "PGA", "SA(1)", "-m", "5", "7", "--mechanisms", "s", "R", "-o", str(out)],
                          capture_output=True, text=True, env={**os.environ, "MPLBACKEND": "Agg"}, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"wrote {out}\n"
    assert out.read_bytes().startswith(b"\x89PNG") and out.stat().st_size > 10_000
