"""gmpe.plot.uniform_hazard_spectrum and the uhs kind of the command line."""

from __future__ import annotations

import matplotlib
import numpy as np
import pandas as pd
import pytest

import gmpe.plot as gplot
from result_files import EXAMPLES

matplotlib.use("Agg")

COEFFS = EXAMPLES / "coeffs.txt"


def frame(levels, quantiles=None):
    """A frame as gmpe.uniform_hazard_spectrum gives it: 2 sites, PGA and two
    periods, poes 0.1 and 0.02; levels[site, imt, poe]."""
    site, imt, poe = np.indices((2, 3, 2)).reshape(3, -1)
    f = pd.DataFrame({"site": site, "imt": np.array(["PGA", "SA(0.2)", "SA(1)"])[imt],
                      "period": np.float32([0.0, 0.2, 1.0])[imt], "poe": np.array([0.1, 0.02])[poe],
                      "level": np.asarray(levels, dtype=np.float64).reshape(-1)})
    if quantiles is not None:
        f = pd.concat([f.assign(quantile=q) for q in quantiles], ignore_index=True)[["quantile", *f.columns]]
    return f


LEVELS = np.array([[[0.3, 0.5], [0.7, 1.1], [0.2, 0.3]], [[0.1, 0.2], [0.25, 0.5], [0.05, 0.1]]])


def test_spectra_against_period_on_log_axes():
    ax = gplot.uniform_hazard_spectrum(frame(LEVELS), sites=["rock", "soil"], investigation_time=50)
    assert (ax.get_xscale(), ax.get_yscale()) == ("log", "log")
    assert "Period T (s)" == ax.get_xlabel() and "(g)" in ax.get_ylabel()
    assert "probability of exceedance in 50 years" in ax.get_title()
    lines = ax.get_lines()
    assert len(lines) == 2 * 4                      # a spectrum and its PGA marker per site and poe
    spectra = [line for line in lines if line.get_linestyle() != "None"]
    pga = [line for line in lines if line.get_linestyle() == "None"]
    assert [line.get_label() for line in spectra] == ["rock, 0.1 in 50 yr", "rock, 0.02 in 50 yr",
                                                      "soil, 0.1 in 50 yr", "soil, 0.02 in 50 yr"]
    np.testing.assert_allclose(spectra[1].get_xdata(), [0.2, 1.0], rtol=1e-7)
    np.testing.assert_array_equal(spectra[1].get_ydata(), [1.1, 0.3])
    # PGA at half the shortest period, in the colour of its spectrum, marked
    for marker, line, want in zip(pga, spectra, LEVELS[:, 0].reshape(-1)):
        np.testing.assert_allclose(marker.get_xdata(), [0.1], rtol=1e-7)
        assert marker.get_ydata()[0] == want and marker.get_color() == line.get_color()
    assert [t.get_text() for t in ax.texts] == ["PGA"]


def test_annual_rates_quantiles_and_curves_not_reached():
    levels = LEVELS.copy()
    levels[1, :, 1] = np.nan
    ax = gplot.uniform_hazard_spectrum(frame(levels, quantiles=[0.16, 0.84]))
    assert "annual rate of exceedance" in ax.get_title()
    labels = [line.get_label() for line in ax.get_lines() if line.get_linestyle() != "None"]
    assert labels[:2] == ["site 1, 0.1/yr, quantile 0.16", "site 1, 0.02/yr, quantile 0.16"]
    assert labels[3] == "site 2, 0.02/yr, quantile 0.16 (not reached)" and len(labels) == 8


def test_what_is_not_a_spectrum_frame_is_refused():
    with pytest.raises(ValueError, match="no column level"):
        gplot.uniform_hazard_spectrum(frame(LEVELS).drop(columns="level"))
    with pytest.raises(ValueError, match="^sites: 1 names for 2 sites"):
        gplot.uniform_hazard_spectrum(frame(LEVELS), sites=["one"])


RUPTURES = ["-m", "5.5", "6.5", "7.2", "--rates", "0.02", "0.004", "0.0007", "--rjb", "5", "15", "40"]


def test_command_line_uhs(tmp_path, capsys):
    out = tmp_path / "uhs.png"
    assert gplot.main(["uhs", "--coeffs", str(COEFFS), *RUPTURES, "--mechanism", "S", "S", "R",
                       "--poes", "0.1", "0.02", "--investigation-time", "50", "--truncation", "3",
                       "-o", str(out)]) == 0
    assert capsys.readouterr().out == f"wrote {out}\n"
    assert out.read_bytes().startswith(b"\x89PNG") and out.stat().st_size > 10_000
    out = tmp_path / "uhs.svg"
    assert gplot.main(["uhs", "--coeffs", str(COEFFS), *RUPTURES, "--imts", "PGA", "SA(0.2)", "1",
                       "--poes", "1e-3", "--levels", *map(str, np.geomspace(1e-3, 3, 30)), "--title", "Mine",
                       "-o", str(out)]) == 0
    assert "Mine" in out.read_text()


@pytest.mark.parametrize("args, words", [
    (["--rates", "0.02", "0.004"], "-m, --rates and --rjb: one value each per rupture, got 3, 2 and 3"),
    (["--mechanism", "S", "R"], "--mechanism: one for all ruptures or one each (3), got 2"),
    (["--imts", "PGA", "PGV"], "PGV"),
    (["--investigation-time", "nan"], "--investigation-time nan: not a finite number"),
    (["--poes", "0"], "poes"),
])
def test_command_line_uhs_errors(tmp_path, capsys, args, words):
    given = {a: i for i, a in enumerate(RUPTURES) if a.startswith("-")}
    argv = list(RUPTURES)
    if args[0] in given:  # in place of the ruptures' own
        i = given[args[0]]
        argv[i:i + 4] = args
        args = []
    out = tmp_path / "x.png"
    assert gplot.main(["uhs", "--coeffs", str(COEFFS), *argv, "--poes", "0.1", *args, "-o", str(out)]) == 2
    assert words in capsys.readouterr().err
    assert not out.exists()
