"""gmpe.plot.disaggregation and the disagg kind of the command line."""

from __future__ import annotations

import matplotlib
import numpy as np
import pytest

import gmpe
import gmpe.plot as gplot
from result_files import EXAMPLES

matplotlib.use("Agg")

COEFFS = EXAMPLES / "coeffs.txt"


def hand(level=0.3, poe=0.1, t=50.0):
    """Two sites, 2 magnitude x 2 distance x 3 epsilon bins; the second
    without hazard."""
    rates = np.zeros((2, 2, 2, 3))
    rates[0, 0, 1, 2] = 1e-4
    rates[0, 1, 0, 1] = 3e-4
    rates[0, 1, 0, 0] = 1e-4
    rates[0, 1, 1, 0] = 2e-4
    by_mech = np.zeros(rates.shape + (4,))
    by_mech[..., 0] = rates
    bins = (np.array([5.0, 6.0, 7.0]), np.array([0.0, 20.0, 40.0]), np.array([-1.5, -0.5, 1.0, 2.0]))
    return gmpe.Disaggregation(rates, by_mech, np.array([level, level]), bins, imt="SA(0.2)", poe=poe,
                               investigation_time=t)


def test_bars_of_magnitude_and_distance_stacked_by_epsilon():
    ax = gplot.disaggregation(hand(), name="rock")
    assert ax.name == "3d"
    assert len(ax.collections) == 4                   # a bar for each bin that contributes
    assert ax.get_title() == "Disaggregation, rock, SA(0.2) > 0.3 g, 0.1 in 50 years"
    assert (ax.get_xlabel(), ax.get_ylabel(), ax.get_zlabel()) == ("Magnitude", "Distance Rjb (km)",
                                                                 "Contribution (%)")
    labels = [t.get_text() for t in ax.get_legend().get_texts()]
    assert labels == ["ε < -0.5", "-0.5 ≤ ε < 1", "ε ≥ 1"]
    # the bars of (M 6.5, R 10) stacked: 100/7 % and 300/7 % above it
    assert ax.get_zlim()[1] >= 400 / 7 * (1 - 1e-12)
    # mean M (5.5 + 6 x 6.5) / 7, R 130 / 7, eps (1.5 + 3 x 0.25 - 3 x 1) / 7; the mode the bin of 3e-4
    assert ax.texts[0].get_text() == "mean M 6.36, R 18.6 km, ε -0.11\nmode M 6.50, R 10.0 km, ε 0.25"


def test_a_site_without_hazard_and_what_is_refused():
    ax = gplot.disaggregation(hand(poe=None, t=None), site=1)
    assert not ax.collections and ax.texts[0].get_text() == "no hazard at this level"
    assert ax.get_title() == "Disaggregation, site 2, SA(0.2) > 0.3 g"
    with pytest.raises(IndexError, match="site 2: the disaggregation has 2 sites"):
        gplot.disaggregation(hand(), site=2)
    with pytest.raises(TypeError, match="3-D axes"):
        gplot.disaggregation(hand(), ax=gplot._axes(None))


RUPTURES = ["-m", "5.5", "6.5", "7.2", "--rates", "0.02", "0.004", "0.0007", "--rjb", "5", "15", "40"]


def test_command_line_disagg(tmp_path, capsys):
    out = tmp_path / "disagg.png"
    assert gplot.main(["disagg", "--coeffs", str(COEFFS), *RUPTURES, "--mechanism", "S", "S", "R",
                       "--poe", "0.1", "--investigation-time", "50", "--truncation", "3", "-o", str(out)]) == 0
    assert capsys.readouterr().out == f"wrote {out}\n"
    assert out.read_bytes().startswith(b"\x89PNG") and out.stat().st_size > 10_000
    out = tmp_path / "disagg.svg"
    assert gplot.main(["disagg", "--coeffs", str(COEFFS), "--imt", "SA(1)", *RUPTURES, "--level", "0.05",
                       "--mag-bins", "5", "6", "7", "8", "--dist-bins", "0", "25", "50", "--eps-bins", "-1", "0", "1",
                       "--title", "Three ruptures", "-o", str(out)]) == 0
    assert b"Three ruptures" in out.read_bytes()


@pytest.mark.parametrize("args, words", [
    (["--level", "0.1", "--mag-bins", "6", "7"], "magnitude must be within mag_bins"),
    (["--level", "0.1", "--eps-bins", "1", "0"], "eps_bins: the edges must be strictly ascending"),
    (["--level", "nan"], "--level nan: not a finite number"),
    (["--poe", "0.1", "--imt", "SA(0.123)"], "0.123"),
])
def test_command_line_disagg_errors(tmp_path, capsys, args, words):
    out = tmp_path / "disagg.png"
    assert gplot.main(["disagg", "--coeffs", str(COEFFS), *RUPTURES, *args, "-o", str(out)]) == 2
    err = capsys.readouterr().err
    assert words in err and len(err.strip().splitlines()) == 1 and not out.exists()


def test_command_line_disagg_needs_one_of_level_and_poe(tmp_path, capsys):
    for args in ([], ["--level", "0.1", "--poe", "0.01"]):
        with pytest.raises(SystemExit) as info:
            gplot.main(["disagg", "--coeffs", str(COEFFS), *RUPTURES, *args, "-o", str(tmp_path / "d.png")])
        assert info.value.code == 2
        assert "--level" in capsys.readouterr().err
