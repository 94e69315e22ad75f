"""Plots of the model and of the programs' result files, with matplotlib.

Three kinds, each from the model (a `gmpe.Coefficients` and a scenario) or
from result files:

- ground motion against distance for a set of magnitudes
  (`attenuation`, or `sweep` on a distsweep file);
- ground motion against magnitude for a set of distances
  (`magnitude_scaling`, or `sweep` on a magsweep file);
- the response spectrum of a scenario, against period
  (`spectrum`, or `spectrum_from_files` on sweep files of several periods or
  on a casetab file).

Each draws the median as a line and the band between the median divided and
multiplied by e^sigma_lnY (plus and minus one standard deviation of ln Y),
on log axes where the quantity is (distance, period, ground motion), with
the units on the axes, a legend and a title naming the scenario. The
functions draw into the `matplotlib.axes.Axes` they are given, or into a new
figure (no display needed), and return the axes.

Hazard results are drawn from what the hazard functions return:
`hazard_curves` (rate or probability of exceedance against the level),
`uniform_hazard_spectrum` (the level against the period at each poe) and
`disaggregation` (bars of magnitude and distance, stacked by epsilon).

From the command line, ``python3 -m gmpe.plot --help``.
"""

from __future__ import annotations

import argparse
import math
import os
import re
import stat
import sys
import tempfile
from collections.abc import Iterable, Sequence

import numpy as np
import numpy.typing as npt
import pandas as pd
from matplotlib import rcParams
from matplotlib.axes import Axes
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure
from matplotlib.patches import Patch

from . import Coefficients, InputError, PeriodNotFound, _gmpe, predict
from ._core import _check_periods, _imt_period
from .readers import read_result, read_sweep

__all__ = ["attenuation", "magnitude_scaling", "spectrum", "sweep",
           "spectrum_from_files", "trellis", "hazard_curves", "uniform_hazard_spectrum", "disaggregation", "main"]

# The library's mechanisms: names by letter.
MECHANISM_NAMES = {letter: ("unspecified mechanism" if name == "unspecified" else name)
                   for letter, _, name in _gmpe.MECHANISMS}

#: Opacity of the +-1 sigma bands.
BAND_ALPHA = 0.18


#: The size of the figure of one axes, inches.
FIGSIZE = (7.0, 5.0)


def _axes(ax: Axes | None) -> Axes:
    if ax is not None:
        return ax
    return Figure(figsize=FIGSIZE, layout="constrained").add_subplot()


def _mechanism_letter(mechanism) -> str:
    """The letter of a mechanism given as a letter or a code, as the library
    decodes it; one that is none as given (upper-cased), for a title."""
    try:
        letter = _gmpe.mechanism_letters(np.array([mechanism], dtype=object))[0].decode()
    except TypeError:
        letter = "?"
    if letter != "?":
        return letter
    if isinstance(mechanism, (int, np.integer)):
        return str(mechanism)
    return str(mechanism).strip().upper()


def _mechanism_name(mechanism) -> str:
    letter = _mechanism_letter(mechanism)
    return MECHANISM_NAMES.get(letter, f"mechanism {letter}")


def _quantity(period: float) -> str:
    """Name of the ground-motion quantity of a period, s."""
    if np.isnan(period):
        return "ground motion"
    if period < 0:
        return "PGV"
    if period == 0:
        return "PGA"
    return f"SA({period:g} s)"


def _period_of(coeffs: Coefficients, period: float | str) -> float:
    """A period, s, or the period of an intensity measure ("PGA", "PGV", "SA(T)")."""
    if isinstance(period, str):
        return _imt_period(period, coeffs)
    return float(np.float32(_check_periods(np.asarray(period, dtype=np.float64))))


def _labelled(label: str | None, own: str) -> str:
    """A curve's legend text: the caller's label, then what tells the curve apart."""
    if label is None:
        return own
    return f"{label}: {own}" if own else label


def _model_unit(period: float) -> str:
    return "cm/s" if period < 0 else "g"


def _file_unit(period: float) -> str:
    return "cm/s" if period < 0 else "cm/s²"


def _curve(ax: Axes, x, y, lo, hi, label: str, marker: str | None = None) -> None:
    """A median line and its +-1 sigma band, in the line's colour."""
    (line,) = ax.plot(x, y, label=label, marker=marker, markersize=4)
    if len(x) == 1:  # a single period of a spectrum: the band as a bar
        ax.vlines(x, lo, hi, color=line.get_color(), alpha=2 * BAND_ALPHA, linewidth=4)
    else:
        ax.fill_between(x, lo, hi, color=line.get_color(), alpha=BAND_ALPHA, linewidth=0)


def _drawable(y) -> bool:
    """Whether a curve has a value to draw on a log axis."""
    y = np.asarray(y)
    return bool(np.any(np.isfinite(y) & (y > 0)))


def _why_nothing(period: float, mechanism, values: dict[str, float]) -> str:
    """Why the model gives no value for a scenario."""
    for name, v in values.items():
        if not np.isfinite(v):
            return f"{name} is {v:g}"
    if _mechanism_letter(mechanism) == "N" and np.float32(period) == np.float32(10.0):
        return "normal faulting at 10 s is undefined in the coefficient file"
    return "the model gives no positive finite value there"


def _predicted_curve(ax: Axes, x, res, label: str, scenario: str, why: str) -> None:
    """The median of a prediction and its band, y ×/÷ e^σ; a ValueError, naming
    the scenario and why, when the curve has no value to draw."""
    y, s = res.y, res.expsiglny
    if not _drawable(y):
        raise ValueError(f"nothing to draw for {scenario}, {label}: {why}")
    _curve(ax, x, y, y / s, y * s, label)


_BAND_LABEL = "median ×/÷ e^σ (±1σ)"


def _title(ax: Axes, title: str) -> None:
    """The title of what the axes show: on axes drawn on before with another
    title, only the parts ("a, b, c") that both titles have."""
    old = ax.get_title()
    if old and old != title:
        new_parts = title.split(", ")
        title = ", ".join(p for p in old.split(", ") if p in new_parts)
    ax.set_title(title)


def _finish(ax: Axes, xlabel: str, ylabel: str, title: str, logx: bool,
            legend_size: str = "small") -> Axes:
    if logx:
        ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlabel(xlabel)
    ax.set_ylabel(ylabel)
    _title(ax, title)
    ax.grid(True, which="major", alpha=0.4)
    ax.grid(True, which="minor", alpha=0.15)
    handles, labels = ax.get_legend_handles_labels()
    if _BAND_LABEL not in labels:
        handles.append(Patch(color="0.5", alpha=2 * BAND_ALPHA))
        labels.append(_BAND_LABEL)
    ax.legend(handles, labels, fontsize=legend_size)
    return ax


def _f32(values) -> np.ndarray:
    return np.atleast_1d(np.asarray(values, dtype=np.float32))


def _model_curves(coeffs: Coefficients, period: float | str, x, values, v30: float, mechanism,
                  label: str | None, ax: Axes | None, *, against_distance: bool) -> Axes:
    """What `attenuation` and `magnitude_scaling` draw: ground motion from the
    model against x, one curve per value of ``values``: against distances x
    (km) a curve per magnitude, or against magnitudes x a curve per distance."""
    ax = _axes(ax)
    period = _period_of(coeffs, period)
    x = _f32(x)
    title = f"{_quantity(period)}, {_mechanism_name(mechanism)}, V30 = {v30:g} m/s"
    for v in _f32(values):
        if against_distance:
            m, r, own, what = v, x, f"M {v:g}", "the magnitude"
        else:
            m, r, own, what = x, v, f"Rjb = {v:g} km", "the distance"
        why = _why_nothing(period, mechanism, {what: v, "V30": v30})
        _predicted_curve(ax, x, predict(coeffs, period, m, r, v30, mechanism), _labelled(label, own), title, why)
    return _finish(ax, "Rjb (km)" if against_distance else "Magnitude M",
                   f"{_quantity(period)} ({_model_unit(period)})", title, logx=against_distance)


def attenuation(
    coeffs: Coefficients,
    period: float,
    magnitudes: float | Sequence[float],
    *,
    rjb: Sequence[float] | None = None,
    v30: float = 760.0,
    mechanism: str | int = "U",
    label: str | None = None,
    ax: Axes | None = None,
) -> Axes:
    """Ground motion against distance, one curve per magnitude, from the model.

    Parameters
    ----------
    coeffs : gmpe.Coefficients
        The coefficient file.
    period : float or str
        Period, s: 0 for peak acceleration, negative for peak velocity; or
        "PGA", "PGV", "SA(T)".
    magnitudes : float or sequence of float
        Moment magnitudes, one curve each.
    rjb : sequence of float, optional
        Distances, km; by default 100 from 1 to 300 km, evenly on a log axis.
    v30 : float, default 760
        Site velocity, m/s.
    mechanism : str or int, default "U"
        "U", "S", "N" or "R" (or -1, 0, 1, 2).
    label : str, optional
        The legend text of what is drawn (before what tells its curves
        apart), so that plots drawn into one axes keep apart.
    ax : matplotlib.axes.Axes, optional
        Where to draw; by default a new figure; drawn on before with another
        scenario, the title keeps only what both have.

    Returns
    -------
    matplotlib.axes.Axes
        Log-log axes: distance in km, ground motion in g (cm/s for PGV).

    Raises
    ------
    ValueError
        When a curve has no value to draw (the message names the scenario
        and why: normal faulting at 10 s where the file marks it undefined,
        a magnitude that is NaN, ...).
    gmpe.PeriodNotFound
        When the file has no row of the period.
    """
    return _model_curves(coeffs, period, np.geomspace(1.0, 300.0, 100) if rjb is None else rjb,
                         magnitudes, v30, mechanism, label, ax, against_distance=True)


def magnitude_scaling(
    coeffs: Coefficients,
    period: float,
    rjb: float | Sequence[float],
    *,
    magnitudes: Sequence[float] | None = None,
    v30: float = 760.0,
    mechanism: str | int = "U",
    label: str | None = None,
    ax: Axes | None = None,
) -> Axes:
    """Ground motion against magnitude, one curve per distance, from the model.

    Parameters
    ----------
    coeffs : gmpe.Coefficients
        The coefficient file.
    period : float or str
        Period, s: 0 for peak acceleration, negative for peak velocity; or
        "PGA", "PGV", "SA(T)".
    rjb : float or sequence of float
        Distances, km, one curve each.
    magnitudes : sequence of float, optional
        Magnitudes; by default 4 to 8 in steps of 0.05.
    v30 : float, default 760
        Site velocity, m/s.
    mechanism : str or int, default "U"
        "U", "S", "N" or "R" (or -1, 0, 1, 2).
    label : str, optional
        The legend text of what is drawn (before what tells its curves
        apart), so that plots drawn into one axes keep apart.
    ax : matplotlib.axes.Axes, optional
        Where to draw; by default a new figure; drawn on before with another
        scenario, the title keeps only what both have.

    Returns
    -------
    matplotlib.axes.Axes
        Magnitude on a linear axis, ground motion in g (cm/s for PGV) on a log axis.

    Raises
    ------
    ValueError
        When a curve has no value to draw (the message names the scenario
        and why: normal faulting at 10 s where the file marks it undefined,
        a magnitude that is NaN, ...).
    gmpe.PeriodNotFound
        When the file has no row of the period.
    """
    return _model_curves(coeffs, period, np.linspace(4.0, 8.0, 81) if magnitudes is None else magnitudes,
                         rjb, v30, mechanism, label, ax, against_distance=False)


def spectrum(
    coeffs: Coefficients,
    magnitude: float,
    rjb: float,
    *,
    v30: float = 760.0,
    mechanism: str | int = "U",
    periods: Sequence[float] | None = None,
    label: str | None = None,
    ax: Axes | None = None,
) -> Axes:
    """Response spectrum of one scenario from the model.

    Parameters
    ----------
    coeffs : gmpe.Coefficients
        The coefficient file.
    magnitude : float
        Moment magnitude.
    rjb : float
        Distance, km.
    v30 : float, default 760
        Site velocity, m/s.
    mechanism : str or int, default "U"
        "U", "S", "N" or "R" (or -1, 0, 1, 2).
    periods : sequence of float, optional
        Periods, s, each a row of the coefficient file; by default every
        positive period of the file.
    label : str, optional
        The legend text of the curve (by default the scenario), so that
        spectra drawn into one axes keep apart.
    ax : matplotlib.axes.Axes, optional
        Where to draw; by default a new figure; drawn on before with another
        scenario, the title keeps only what both have.

    Returns
    -------
    matplotlib.axes.Axes
        Log-log axes: period in s, spectral acceleration in g.

    Raises
    ------
    ValueError
        When a curve has no value to draw (the message names the scenario
        and why: normal faulting at 10 s where the file marks it undefined,
        a magnitude that is NaN, ...).
    gmpe.PeriodNotFound
        When the file has no row of the period.
    """
    ax = _axes(ax)
    if periods is None:
        per = np.asarray(coeffs.periods, dtype=np.float32)
        per = np.unique(per[per > 0])
    else:
        per = _f32(periods)
    title = (f"M {magnitude:g}, Rjb = {rjb:g} km, V30 = {v30:g} m/s, "
             f"{_mechanism_name(mechanism)}")
    why = _why_nothing(per[0] if len(per) == 1 else np.nan, mechanism,
                       {"the magnitude": magnitude, "the distance": rjb, "V30": v30})
    _predicted_curve(ax, per, predict(coeffs, per, magnitude, rjb, v30, mechanism),
                     title if label is None else label, title, why)
    return _finish(ax, "Period T (s)", "Spectral acceleration SA (g)", title, logx=True)


def _frame(source: str | os.PathLike | pd.DataFrame, reader=read_result) -> pd.DataFrame:
    return source if isinstance(source, pd.DataFrame) else reader(source)


def _file_label(frame: pd.DataFrame) -> str:
    """The file's name for a title: its dollar signs as they are, not math text."""
    name = os.path.basename(frame.attrs.get("file", "")) or "result file"
    return name.replace("$", r"\$")


def sweep(
    source: str | os.PathLike | pd.DataFrame,
    *,
    title: str | None = None,
    ax: Axes | None = None,
) -> Axes:
    """The curves of one sweep result file.

    A distsweep file gives ground motion against distance, one curve per
    magnitude; a magsweep file ground motion against magnitude, one curve per
    distance.

    Parameters
    ----------
    source : str, os.PathLike or pandas.DataFrame
        The file, or what `gmpe.read_sweep` read from it.
    title : str, optional
        By default the quantity and the file's name (the files do not hold the
        mechanism or the site velocity).
    ax : matplotlib.axes.Axes, optional
        Where to draw; by default a new figure.

    Returns
    -------
    matplotlib.axes.Axes
        Ground motion in cm/s² (cm/s for PGV) on a log axis.

    Raises
    ------
    ValueError
        When the file holds no positive value to draw (no record, or only
        asterisks).
    """
    frame = _frame(source, read_sweep)
    program = frame.attrs.get("program")
    if program not in ("magsweep", "distsweep"):
        raise ValueError("not a sweep result: read it with gmpe.read_sweep")
    if not _drawable(frame["y_cgs"]):
        raise ValueError(f"nothing to draw: {_file_label(frame)} holds "
                         + ("no record" if frame.empty else "no positive value"))
    ax = _axes(ax)
    period = float(frame["period_s"].iloc[0]) if len(frame) else float("nan")
    by, x = ("magnitude", "rjb_km") if program == "distsweep" else ("rjb_km", "magnitude")
    for value, group in frame.groupby(by, sort=False, dropna=False):
        label = f"M {value:g}" if by == "magnitude" else f"Rjb = {value:g} km"
        _curve(ax, group[x].to_numpy(), group["y_cgs"].to_numpy(),
               group["y_over_sigma_cgs"].to_numpy(), group["y_times_sigma_cgs"].to_numpy(),
               label)
    if title is None:
        title = f"{_quantity(period)}: {program} file {_file_label(frame)}"
    xlabel = "Rjb (km)" if program == "distsweep" else "Magnitude M"
    return _finish(ax, xlabel, f"{_quantity(period)} ({_file_unit(period)})", title,
                   logx=program == "distsweep")


def _nearest(values: np.ndarray, wanted: float) -> float:
    present = np.unique(values[~np.isnan(values)])
    if len(present) == 0:
        raise ValueError("no values to choose from")
    return float(present[np.argmin(np.abs(present - np.float32(wanted)))])


#: Most curves `spectrum_from_files` draws before it asks for a choice.
MAX_SPECTRA = 12


def spectrum_from_files(
    sources: Iterable[str | os.PathLike | pd.DataFrame],
    *,
    magnitude: float | None = None,
    rjb: float | None = None,
    title: str | None = None,
    ax: Axes | None = None,
) -> Axes:
    """Response spectra from result files.

    The spectral periods (above 0) of sweep files, one file per period, or
    of casetab files: every scenario (magnitude, distance and, for casetab,
    site velocity and mechanism) met at one or more periods is one curve.

    Parameters
    ----------
    sources : iterable of str, os.PathLike or pandas.DataFrame
        Result files of one kind, or what the readers read from them.
    magnitude, rjb : float, optional
        Keep only the scenarios at the magnitude and at the distance, km,
        nearest to these (a distsweep file holds a series of distances);
        by default every one.
    title : str, optional
        By default the scenario, when there is one.
    ax : matplotlib.axes.Axes, optional
        Where to draw; by default a new figure.

    Returns
    -------
    matplotlib.axes.Axes
        Log-log axes: period in s, spectral acceleration in cm/s².

    Raises
    ------
    ValueError
        When the files hold no spectral period or no positive value at one,
        or more than `MAX_SPECTRA` scenarios are left (choose a magnitude
        and a distance).
    """
    frames = [_frame(s) for s in sources]
    if not frames:
        raise ValueError("no result files given")
    frame = pd.concat(frames, ignore_index=True)
    frame = frame[frame["period_s"] > 0]
    if frame.empty:
        raise ValueError("the files hold no spectral period (above 0 s)")
    if magnitude is not None:
        frame = frame[frame["magnitude"] == _nearest(frame["magnitude"].to_numpy(), magnitude)]
    if rjb is not None:
        frame = frame[frame["rjb_km"] == _nearest(frame["rjb_km"].to_numpy(), rjb)]
    keys = ["magnitude", "rjb_km"]
    if "v30_m_s" in frame and frame["v30_m_s"].notna().any():
        keys += ["v30_m_s", "mechanism"]
    if not _drawable(frame["y_cgs"]):
        raise ValueError("nothing to draw: the files hold no positive value at a spectral period")
    groups = list(frame.groupby(keys, sort=False, observed=True, dropna=False))
    if len(groups) > MAX_SPECTRA:
        raise ValueError(f"{len(groups)} scenarios in the files: choose a magnitude "
                         "and a distance")
    ax = _axes(ax)
    names = []
    for key, group in groups:
        group = group.sort_values("period_s")
        name = f"M {key[0]:g}, Rjb = {key[1]:g} km"
        if len(key) > 2:
            name += f", V30 = {key[2]:g} m/s, {MECHANISM_NAMES.get(key[3], key[3])}"
        names.append(name)
        _curve(ax, group["period_s"].to_numpy(), group["y_cgs"].to_numpy(),
               group["y_over_sigma_cgs"].to_numpy(), group["y_times_sigma_cgs"].to_numpy(),
               name, marker="o")
    if title is None:
        files = sorted({_file_label(f) for f in frames})
        where = files[0] if len(files) == 1 else f"{len(files)} files"
        title = f"{names[0]} ({where})" if len(names) == 1 else f"Spectra from {where}"
    return _finish(ax, "Period T (s)", "Spectral acceleration SA (cm/s²)", title, logx=True)


#: The variables of a trellis, and how each names one of its values.
_TRELLIS_VARIABLES = ("imt", "magnitude", "mechanism", "v30")


def _trellis_value_name(variable: str, value) -> str:
    if variable == "imt":
        return value if isinstance(value, str) else _quantity(float(value))
    if variable == "magnitude":
        return f"M {value:g}"
    if variable == "v30":
        return f"V30 = {value:g} m/s"
    return _mechanism_name(value)


#: Most panels of a trellis: a row for each of 25 intensity measures by a
#: column for each of the four mechanisms.
MAX_PANELS = 100


def _trellis_size(n_rows: int, n_columns: int) -> tuple[float, float]:
    """The size, inches, of the figure `trellis` draws for a grid of panels:
    3.2 by 2.6 inches a panel, and 0.8 by 0.6 inches about them."""
    return 3.2 * n_columns + 0.8, 2.6 * n_rows + 0.6


def _trellis_grid(imts, magnitudes, v30, mechanisms, rows: str, columns: str,
                  curves: str) -> tuple[dict[str, list], str]:
    """The values of each variable of a trellis, and the variable that is none
    of rows, columns and curves; a ValueError for a grid `trellis` does not
    draw (two variables the same, more than one value of the fourth, more
    than `MAX_PANELS` panels)."""
    values = {
        "imt": [imts] if isinstance(imts, (str, float, int)) else list(imts),
        "magnitude": list(np.atleast_1d(np.asarray(magnitudes, dtype=np.float64))),
        "mechanism": [mechanisms] if isinstance(mechanisms, (str, int)) else list(mechanisms),
        "v30": list(np.atleast_1d(np.asarray(v30, dtype=np.float64))),
    }
    chosen = (rows, columns, curves)
    if len(set(chosen)) != 3 or not set(chosen) <= set(_TRELLIS_VARIABLES):
        raise ValueError("rows, columns and curves must be three different ones of "
                         + ", ".join(_TRELLIS_VARIABLES))
    (fixed,) = set(_TRELLIS_VARIABLES) - set(chosen)
    if len(values[fixed]) != 1:
        raise ValueError(f"{fixed}: one value only when it is neither rows, columns nor curves")
    n_rows, n_cols = len(values[rows]), len(values[columns])
    if n_rows * n_cols > MAX_PANELS:
        raise ValueError(f"a trellis of {n_rows} x {n_cols} panels: at most {MAX_PANELS} panels")
    return values, fixed


def trellis(
    coeffs: Coefficients,
    imts: str | float | Sequence[str | float],
    magnitudes: float | Sequence[float],
    rjb: Sequence[float] | None = None,
    v30: float | Sequence[float] = 760.0,
    mechanisms: str | int | Sequence[str | int] = "U",
    *,
    rows: str = "imt",
    columns: str = "mechanism",
    curves: str = "magnitude",
    label: str | None = None,
    figsize: tuple[float, float] | None = None,
) -> np.ndarray:
    """A grid of panels of ground motion against distance, from the model.

    Each panel draws the median and its ±1σ band against distance; the
    panels' rows take the values of one variable, their columns those of
    another, and the curves in a panel those of a third (by default: rows
    the intensity measures, columns the mechanisms, curves the
    magnitudes).  The variable that is none of the three must have one
    value.

    Parameters
    ----------
    coeffs : gmpe.Coefficients
        The coefficient file.
    imts : str or float, or a sequence of them
        Intensity measures ("PGA", "PGV", "SA(T)") or periods, s.
    magnitudes : float or sequence of float
        Moment magnitudes.
    rjb : sequence of float, optional
        The distances of the x axis, km; by default 100 from 1 to 300 km.
    v30 : float or sequence of float, default 760
        Site velocities, m/s.
    mechanisms : str or int, or a sequence of them, default "U"
        "U", "S", "N" or "R" (or -1, 0, 1, 2).
    rows, columns, curves : {"imt", "magnitude", "mechanism", "v30"}
        Which variable the rows, the columns and the curves take.
    label : str, optional
        Put before each curve's legend text.
    figsize : (float, float), optional
        Size of the figure, inches; by default 3.2 by 2.6 per panel, and 0.8
        by 0.6 about them.

    Returns
    -------
    numpy.ndarray of matplotlib.axes.Axes
        The panels, of shape (rows, columns), in one new figure
        (``result[0, 0].figure``); panels in a row share the y axis.

    Raises
    ------
    ValueError
        Rows, columns and curves that are not three different variables,
        more than one value of the fourth, or more than `MAX_PANELS` panels
        (before anything is drawn).
    """
    values, fixed = _trellis_grid(imts, magnitudes, v30, mechanisms, rows, columns, curves)
    r = _f32(np.geomspace(1.0, 300.0, 100) if rjb is None else rjb)
    n_rows, n_cols = len(values[rows]), len(values[columns])
    fig = Figure(figsize=figsize or _trellis_size(n_rows, n_cols), layout="constrained")
    panels = np.atleast_2d(np.asarray(fig.subplots(n_rows, n_cols, sharex=True, sharey="row", squeeze=False)))
    for i, row_value in enumerate(values[rows]):
        for j, col_value in enumerate(values[columns]):
            ax = panels[i, j]
            for curve_value in values[curves]:
                scenario = {rows: row_value, columns: col_value, curves: curve_value,
                            fixed: values[fixed][0]}
                period = _period_of(coeffs, scenario["imt"])
                res = predict(coeffs, period, scenario["magnitude"], r, scenario["v30"],
                              scenario["mechanism"])
                panel = ", ".join(_trellis_value_name(v, scenario[v]) for v in (rows, columns, fixed))
                why = _why_nothing(period, scenario["mechanism"],
                                   {"the magnitude": scenario["magnitude"], "V30": scenario["v30"]})
                _predicted_curve(ax, r, res, _labelled(label, _trellis_value_name(curves, curve_value)),
                                 panel, why)
            ax.set_xscale("log")
            ax.set_yscale("log")
            ax.grid(True, which="major", alpha=0.4)
            ax.set_title(f"{_trellis_value_name(rows, row_value)}, "
                         f"{_trellis_value_name(columns, col_value)}", fontsize="medium")
            if i == n_rows - 1:
                ax.set_xlabel("Rjb (km)")
            if j == 0:
                imt = row_value if rows == "imt" else values["imt"][0] if fixed == "imt" else None
                unit = _model_unit(_period_of(coeffs, imt)) if imt is not None else "g or cm/s"
                ax.set_ylabel(f"median ({unit})")
    handles, labels = panels[0, 0].get_legend_handles_labels()
    handles.append(Patch(color="0.5", alpha=2 * BAND_ALPHA))
    labels.append(_BAND_LABEL)
    panels[0, -1].legend(handles, labels, fontsize="x-small")
    fig.suptitle(_trellis_value_name(fixed, values[fixed][0]))
    return panels


#: The y axis of hazard curves 0 at every level, which give it no scale.
NO_HAZARD_YLIM = (1e-6, 1.0)
_NO_HAZARD_NOTE = "every curve is 0 at every level"


def hazard_curves(
    levels: Sequence[float],
    curves: npt.ArrayLike,
    *,
    sites: Sequence[str] | None = None,
    imt: str = "ground motion",
    unit: str = "g",
    investigation_time: float | None = None,
    label: str | None = None,
    ax: Axes | None = None,
) -> Axes:
    """Hazard curves: the rate (or probability) of exceedance against the level.

    Parameters
    ----------
    levels : sequence of float
        The ground-motion levels, in `unit`.
    curves : array_like of float, shape (sites, len(levels)) or (len(levels),)
        What `gmpe.hazard_curves` returned: annual rates of exceedance, or
        probabilities in `investigation_time` years.
    sites : sequence of str, optional
        A name per site for the legend; by default "site 1", "site 2", ...
    imt : str, default "ground motion"
        The intensity measure, for the axis label ("PGA", "SA(0.2)", ...).
    unit : str, default "g"
        The levels' unit.
    investigation_time : float, optional
        The years of the probabilities, when `curves` holds probabilities.
    label : str, optional
        Put before each site's legend text.
    ax : matplotlib.axes.Axes, optional
        Where to draw; by default a new figure.

    Returns
    -------
    matplotlib.axes.Axes
        Log-log axes: level, and annual rate (or probability) of exceedance;
        a curve ends where it reaches 0 (above a truncation), and a curve 0
        at every level (a site the ruptures do not reach) is in the legend
        only, marked so.  When the axes hold no value above 0 at all, the
        y axis spans `NO_HAZARD_YLIM` and a note in the middle says every
        curve is 0.
    """
    lv = np.asarray(levels, dtype=np.float64)
    values = np.atleast_2d(np.asarray(curves, dtype=np.float64))
    if values.shape[-1] != len(lv):
        raise ValueError(f"curves: expected {len(lv)} values per site (one per level), "
                         f"got shape {values.shape}")
    ax = _axes(ax)
    names = list(sites) if sites is not None else [f"site {k + 1}" for k in range(len(values))]
    if len(names) != len(values):
        raise ValueError(f"sites: {len(names)} names for {len(values)} curves")
    for name, curve in zip(names, values):
        # 0 (above a truncation) has no place on the log axis: the curve ends there
        shown = np.where(curve > 0, curve, np.nan)
        if not _drawable(shown):
            name = f"{name} (0 at every level)"
        ax.plot(lv, shown, marker="o", markersize=3, label=_labelled(label, name))
    ax.set_xscale("log")
    ax.set_yscale("log")
    notes = [t for t in ax.texts if t.get_gid() == _NO_HAZARD_NOTE]
    if any(_drawable(line.get_ydata()) for line in ax.get_lines()):
        if notes:  # drawn into before with nothing above 0: scaled to the curves now
            for note in notes:
                note.remove()
            ax.set_autoscaley_on(True)
            ax.relim()
            ax.autoscale_view()
    elif not notes:  # nothing to scale the y axis to; the x axis spans the levels
        positive = lv[np.isfinite(lv) & (lv > 0)]
        ax.update_datalim(np.column_stack([positive, np.ones_like(positive)]), updatey=False)
        ax.autoscale_view(scaley=False)
        ax.set_ylim(*NO_HAZARD_YLIM)
        ax.text(0.5, 0.5, _NO_HAZARD_NOTE, transform=ax.transAxes, ha="center", va="center",
                gid=_NO_HAZARD_NOTE)
    ax.set_xlabel(f"{imt} ({unit})")
    if investigation_time is None:
        ax.set_ylabel("annual rate of exceedance (1/yr)")
        what = "annual rate of exceedance"
    else:
        ax.set_ylabel(f"probability of exceedance in {investigation_time:g} years")
        what = f"probability of exceedance in {investigation_time:g} years"
    _title(ax, f"Hazard curves, {imt}, {what}")
    ax.grid(True, which="major", alpha=0.4)
    ax.grid(True, which="minor", alpha=0.15)
    ax.legend(fontsize="small")
    return ax


#: Where a spectrum's PGA (period 0) is drawn on the log axis of periods:
#: this fraction of the shortest spectral period drawn (0.01 s without one).
PGA_AT = 0.5


def uniform_hazard_spectrum(
    spectra: pd.DataFrame,
    *,
    sites: Sequence[str] | None = None,
    investigation_time: float | None = None,
    label: str | None = None,
    ax: Axes | None = None,
) -> Axes:
    """Uniform hazard spectra: the level against the period, one curve per
    site and value of poe (and quantile).

    Parameters
    ----------
    spectra : pandas.DataFrame
        What `gmpe.uniform_hazard_spectrum` returned: the columns ``site``,
        ``period``, ``poe`` and ``level`` (g), and ``quantile`` when it was
        computed with quantiles.
    sites : sequence of str, optional
        A name per site, by its index in ``site``; by default "site 1",
        "site 2", ...
    investigation_time : float, optional
        The years of the probabilities, when the spectra were computed with
        an ``investigation_time``; by default the values of ``poe`` are
        annual rates.
    label : str, optional
        Put before each curve's legend text.
    ax : matplotlib.axes.Axes, optional
        Where to draw; by default a new figure.

    Returns
    -------
    matplotlib.axes.Axes
        Log-log axes: period in s, spectral acceleration in g.  PGA, of
        period 0, which a log axis has no place for, is a marker of the
        curve's colour, not joined to it, at `PGA_AT` times the shortest
        spectral period, marked "PGA" at the foot of the axes.  A curve
        has gaps where the level is NaN (not reached within the levels of
        the curves); one NaN at every period is in the legend only, marked
        so.

    Raises
    ------
    ValueError
        A frame without those columns, or fewer names than sites.
    """
    missing = [name for name in ("site", "period", "poe", "level") if name not in spectra]
    if missing:
        raise ValueError(f"spectra: no column {', '.join(missing)}: expected what "
                         "gmpe.uniform_hazard_spectrum returns")
    frame = spectra.assign(period=spectra["period"].astype(np.float64))
    n_sites = int(frame["site"].max()) + 1 if len(frame) else 0
    names = list(sites) if sites is not None else [f"site {k + 1}" for k in range(n_sites)]
    if len(names) < n_sites:
        raise ValueError(f"sites: {len(names)} names for {n_sites} sites")
    positive = frame["period"][frame["period"] > 0]
    pga_at = PGA_AT * (float(positive.min()) if len(positive) else 0.02)
    if investigation_time is None:
        what, per = "annual rate of exceedance", "/yr"
    else:
        what, per = f"probability of exceedance in {investigation_time:g} years", f" in {investigation_time:g} yr"
    keys = (["quantile"] if "quantile" in frame else []) + ["site", "poe"]
    ax = _axes(ax)
    drew_pga = False
    for key, group in frame.groupby(keys, sort=False):
        key = dict(zip(keys, key))
        group = group.sort_values("period")
        name = f"{names[int(key['site'])]}, {key['poe']:g}{per}"
        if "quantile" in key:
            name += f", quantile {key['quantile']:g}"
        spectral = group[group["period"] > 0]
        pga = group[group["period"] == 0]
        if not np.isfinite(group["level"].to_numpy()).any():
            name += " (not reached)"
        (line,) = ax.plot(spectral["period"].to_numpy(), spectral["level"].to_numpy(), marker="o",
                          markersize=3, label=_labelled(label, name))
        if len(pga):
            ax.plot(np.full(len(pga), pga_at), pga["level"].to_numpy(), marker="s", markersize=5,
                    linestyle="none", color=line.get_color())
            drew_pga = True
    if drew_pga and not any(t.get_gid() == "PGA" for t in ax.texts):
        ax.annotate("PGA", xy=(pga_at, 0.0), xycoords=("data", "axes fraction"), xytext=(0, 3),
                    textcoords="offset points", ha="center", va="bottom", fontsize="small", gid="PGA")
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlabel("Period T (s)")
    ax.set_ylabel("Spectral acceleration SA (g)")
    _title(ax, f"Uniform hazard spectra, {what}")
    ax.grid(True, which="major", alpha=0.4)
    ax.grid(True, which="minor", alpha=0.15)
    ax.legend(fontsize="small")
    return ax


#: The colours of the epsilon bins, from the lowest to the highest: a
#: diverging colour map, blue below the median and red above it.
DISAGG_CMAP = "coolwarm"


def _eps_labels(edges: np.ndarray) -> list[str]:
    """The legend texts of the epsilon bins, the outer ones reaching beyond
    their edges."""
    n = len(edges) - 1
    if n == 1:
        return ["every ε"]
    labels = [f"ε < {edges[1]:g}"]
    labels += [f"{edges[i]:g} ≤ ε < {edges[i + 1]:g}" for i in range(1, n - 1)]
    return labels + [f"ε ≥ {edges[n - 1]:g}"]


def disaggregation(
    disagg,
    *,
    site: int = 0,
    name: str | None = None,
    ax: Axes | None = None,
) -> Axes:
    """A disaggregation as hazard reports show it: a bar for each magnitude
    and distance bin, its height the bin's share of the hazard, stacked by
    epsilon bin in colours from blue (below the median) to red.

    Parameters
    ----------
    disagg : gmpe.Disaggregation
        What `gmpe.disaggregation` returned (of numpy arrays: a lazy one
        computed first).
    site : int, default 0
        The site to draw, by its index.
    name : str, optional
        The site's name for the title; by default "site 1", "site 2", ...
    ax : mpl_toolkits.mplot3d.Axes3D, optional
        3-D axes to draw into; by default a new figure.

    Returns
    -------
    mpl_toolkits.mplot3d.Axes3D
        Magnitude and distance (km) on the floor, the contribution (% of
        the site's rate of exceeding its level) up; a legend of the
        epsilon bins, the mean and the modal magnitude, distance and
        epsilon in a corner, and a title naming the measure, the level and
        the poe.  A bin of no contribution has no bar; a site without
        hazard (or with a level not reached) has none, and a note says so.

    Raises
    ------
    TypeError
        A lazy disaggregation, or axes that are not 3-D.
    IndexError
        A site that is not one of the disaggregation's.
    """
    from matplotlib import colormaps

    from ._core import _imt_name

    if getattr(disagg, "lazy", False):
        raise TypeError("disagg: a disaggregation of Dask arrays: compute() it first")
    rates = np.asarray(disagg.rates)
    n_site = rates.shape[0]
    if not -n_site <= site < n_site:
        raise IndexError(f"site {site}: the disaggregation has {n_site} sites")
    site = site % n_site
    if ax is None:
        ax = Figure(figsize=FIGSIZE, layout="constrained").add_subplot(projection="3d")
    elif not hasattr(ax, "bar3d"):
        raise TypeError("ax: a disaggregation is drawn into 3-D axes (projection='3d')")
    r = rates[site]
    total = r.sum()
    mag, dist, eps = disagg.mag_bins, disagg.dist_bins, disagg.eps_bins
    colours = [colormaps[DISAGG_CMAP](x) for x in np.linspace(0.0, 1.0, len(eps) - 1)]
    drawn = bool(total > 0)
    if drawn:
        share = 100.0 * r / total
        width_m, width_d = np.diff(mag), np.diff(dist)
        for i, j in np.ndindex(share.shape[:2]):
            bottom = 0.0
            for k, h in enumerate(share[i, j]):
                if h > 0:
                    ax.bar3d(mag[i] + 0.1 * width_m[i], dist[j] + 0.1 * width_d[j], bottom, 0.8 * width_m[i],
                             0.8 * width_d[j], h, color=colours[k], shade=True)
                    bottom += h
        lines = [f"{what} M {d['magnitude'][site]:.2f}, R {d['distance'][site]:.1f} km, "
                 f"ε {d['epsilon'][site]:.2f}" for what, d in (("mean", disagg.mean), ("mode", disagg.mode))]
        ax.text2D(0.0, 1.0, "\n".join(lines), transform=ax.transAxes, va="top", fontsize="small")
    else:
        ax.text2D(0.5, 0.5, "no hazard at this level", transform=ax.transAxes, ha="center", va="center")
    ax.set_xlim(mag[0], mag[-1])
    ax.set_ylim(dist[0], dist[-1])
    ax.set_xlabel("Magnitude")
    ax.set_ylabel("Distance Rjb (km)")
    ax.set_zlabel("Contribution (%)")
    imt = disagg.imt
    imt = imt if isinstance(imt, str) else _imt_name(np.float32(imt)) if imt is not None else "ground motion"
    unit = "cm/s" if imt.upper() == "PGV" else "g"
    parts = ["Disaggregation", name if name is not None else f"site {site + 1}",
             f"{imt} > {disagg.level[site]:.3g} {unit}"]
    if disagg.poe is not None:
        t = disagg.investigation_time
        parts.append(f"{disagg.poe:g}/yr" if t is None else f"{disagg.poe:g} in {t:g} years")
    ax.set_title(", ".join(parts))
    ax.legend([Patch(color=c) for c in colours], _eps_labels(eps), fontsize="small", loc="upper right",
              title="ε" if drawn else None)
    return ax


# ----------------------------------------------------------------------------
# Command line

FORMATS = ("png", "svg", "pdf")

_EPILOG = """\
examples:
  python3 -m gmpe.plot spectrum --coeffs examples/coeffs.txt -m 6.5 --rjb 10 \\
      --v30 760 --mechanism S -o spectrum.png
  python3 -m gmpe.plot distance --coeffs examples/coeffs.txt --period 0.2 \\
      -m 5 6 7 -o attenuation.svg
  python3 -m gmpe.plot magnitude --coeffs examples/coeffs.txt --period 0 \\
      --rjb 10 30 100 -o scaling.pdf
  python3 -m gmpe.plot trellis --coeffs examples/coeffs.txt --imts PGA "SA(1)" \\
      -m 5 6 7 --mechanisms S R -o trellis.png
  python3 -m gmpe.plot uhs --coeffs examples/coeffs.txt -m 5.5 6.5 7.2 \\
      --rates 0.02 0.004 0.0007 --rjb 5 15 40 --poes 0.1 0.02 \\
      --investigation-time 50 --truncation 3 -o uhs.png
  python3 -m gmpe.plot disagg --coeffs examples/coeffs.txt -m 5.5 6.5 7.2 \\
      --rates 0.02 0.004 0.0007 --rjb 5 15 40 --poe 0.1 \\
      --investigation-time 50 --truncation 3 -o disagg.png
  python3 -m gmpe.plot files magsweep.*.out distsweep.*.out --format svg
  python3 -m gmpe.plot spectrum distsweep.t*.out -m 7 --rjb 10 -o spectrum.png

exit status: 0 done; 2 usage or input error, one line on standard error (a
result file that is not as the programs write it, a coefficient file that
cannot be read, a period the file has no row for, a number that is not
finite, --dpi outside 10 to 1200, nothing to draw, a picture that would be
one of the input files, two input files that would give one picture, a
trellis of more than 100 panels or, as a PNG, of more than 8400 x 6000
pixels at the --dpi given, a --title of more than 200 characters, wider
than the picture, higher than half of it or with math text ($...$) that
cannot be read); 3 a result file or a picture that cannot be opened or
written. Nothing is drawn before every picture's name, size and title are
checked. Each picture is written to a new file beside it, which then takes
its place: a picture that cannot be written leaves the one before it whole.
'files' stops at the first file it cannot draw.
"""

#: The resolutions --dpi takes: the figure is 7 x 5 inches, so a PNG has at
#: most 8400 x 6000 pixels.
DPI_RANGE = (10.0, 1200.0)

#: The largest PNG, pixels (width, height): a figure of one axes at the
#: highest resolution; a trellis larger at the --dpi given is refused.
MAX_PIXELS = (8400, 6000)

#: The longest --title, characters.
MAX_TITLE = 200

#: The levels of the curves of ``uhs``, g: from, to, how many.
UHS_LEVELS = (1e-4, 5.0, 60)

#: The edges of the distance bins of ``disagg``, km, up to the farthest rupture.
DISAGG_DISTANCES = (0, 10, 20, 30, 50, 75, 100, 150, 200, 300, 500, 1000)

#: The edges of the epsilon bins of ``disagg``.
DISAGG_EPSILONS = (-2, -1, 0, 1, 2)


class _WriteError(Exception):
    """A picture that could not be written (exit status 3)."""

    def __init__(self, path: str, error: OSError) -> None:
        super().__init__(f"error: cannot write {path}: {error.strerror or error}")


def _parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(
        prog="python3 -m gmpe.plot",
        description="Draw the ground-motion model, or the result files of casetab, "
                    "magsweep and distsweep, into PNG, SVG or PDF files.",
        epilog=_EPILOG, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="kind", required=True, metavar="KIND")

    def scenario(q, period=True):
        q.add_argument("--coeffs", metavar="FILE",
                       help="coefficient file: draw the model (instead of result files)")
        if period:
            q.add_argument("--period", type=float, metavar="T",
                           help="period, s (0 PGA, negative PGV); with --coeffs")
        q.add_argument("--v30", type=float, default=760.0, metavar="V",
                       help="site velocity, m/s (default 760); with --coeffs")
        q.add_argument("--mechanism", default="U", choices=list("USNR"),
                       type=str.upper, help="U, S, N or R (default U); with --coeffs")

    def output(q):
        q.add_argument("-o", "--output", required=True, metavar="FILE",
                       help="picture to write: .png, .svg or .pdf")
        q.add_argument("--title", help="title instead of the one naming the scenario "
                       "(at most 200 characters; $...$ is math text)")
        q.add_argument("--dpi", type=float, default=150.0,
                       help="PNG resolution, 10 to 1200 (default 150)")

    q = sub.add_parser("spectrum", help="response spectrum of a scenario",
                       description="The response spectrum of a scenario: from the model "
                       "(--coeffs, -m, --rjb), or from sweep files of several periods or a "
                       "casetab file.")
    q.add_argument("files", nargs="*", metavar="FILE", help="result files")
    scenario(q, period=False)
    q.add_argument("-m", "--magnitude", type=float, help="magnitude")
    q.add_argument("--rjb", type=float, help="distance, km")
    output(q)

    q = sub.add_parser("distance", help="ground motion against distance",
                       description="Ground motion against distance: from the model "
                       "(--coeffs, --period, -m), or from one distsweep result file.")
    q.add_argument("files", nargs="*", metavar="FILE", help="a distsweep result file")
    scenario(q)
    q.add_argument("-m", "--magnitudes", type=float, nargs="+", metavar="M",
                   help="magnitudes, one curve each")
    output(q)

    q = sub.add_parser("magnitude", help="ground motion against magnitude",
                       description="Ground motion against magnitude: from the model "
                       "(--coeffs, --period, --rjb), or from one magsweep result file.")
    q.add_argument("files", nargs="*", metavar="FILE", help="a magsweep result file")
    scenario(q)
    q.add_argument("--rjb", type=float, nargs="+", metavar="R",
                   help="distances, km, one curve each")
    output(q)

    q = sub.add_parser("trellis", help="a grid of panels against distance, from the model",
                       description="A grid of panels of ground motion against distance from "
                       "the model: by default a row per intensity measure, a column per "
                       "mechanism and a curve per magnitude.")
    q.add_argument("--coeffs", metavar="FILE", required=True, help="coefficient file")
    q.add_argument("--imts", nargs="+", required=True, metavar="IMT",
                   help="intensity measures: PGA, PGV, SA(T), or periods in s")
    q.add_argument("-m", "--magnitudes", type=float, nargs="+", required=True, metavar="M",
                   help="magnitudes")
    q.add_argument("--mechanisms", nargs="+", default=["U"], choices=list("USNR"),
                   type=str.upper, help="mechanisms U, S, N, R (default U)")
    q.add_argument("--v30", type=float, nargs="+", default=[760.0], metavar="V",
                   help="site velocities, m/s (default 760)")
    for name, default in (("rows", "imt"), ("columns", "mechanism"), ("curves", "magnitude")):
        q.add_argument(f"--{name}", default=default, choices=_TRELLIS_VARIABLES,
                       help=f"the variable of the {name} (default {default})")
    output(q)

    q = sub.add_parser("uhs", help="uniform hazard spectra of a site, from the model",
                       description="Uniform hazard spectra of one site from the model: the "
                       "level of PGA and of each spectral acceleration exceeded at each value of "
                       "--poes, from ruptures given by their magnitudes, annual rates and "
                       "distances to the site (one value of each per rupture).")
    q.add_argument("--coeffs", metavar="FILE", required=True, help="coefficient file")
    q.add_argument("--imts", nargs="+", metavar="IMT",
                   help="PGA, SA(T), or periods in s (default PGA and every SA of the file)")
    q.add_argument("-m", "--magnitudes", type=float, nargs="+", required=True, metavar="M",
                   help="magnitude of each rupture")
    q.add_argument("--rates", type=float, nargs="+", required=True, metavar="R",
                   help="annual rate of each rupture")
    q.add_argument("--rjb", type=float, nargs="+", required=True, metavar="D",
                   help="distance of each rupture to the site, km")
    q.add_argument("--v30", type=float, default=760.0, metavar="V",
                   help="site velocity, m/s (default 760)")
    q.add_argument("--mechanism", nargs="+", default=["U"], choices=list("USNR"), type=str.upper,
                   help="U, S, N or R: one for all ruptures or one each (default U)")
    q.add_argument("--poes", type=float, nargs="+", required=True, metavar="P",
                   help="annual rates of exceedance, or probabilities with --investigation-time")
    q.add_argument("--investigation-time", type=float, metavar="T",
                   help="years: --poes are probabilities of exceedance in T years")
    q.add_argument("--truncation", type=float, metavar="N",
                   help="truncation of the distribution, standard deviations (both sides)")
    q.add_argument("--levels", type=float, nargs="+", metavar="L",
                   help=f"levels of the hazard curves, g (default {UHS_LEVELS[2]} from "
                   f"{UHS_LEVELS[0]:g} to {UHS_LEVELS[1]:g} g, evenly on a log axis)")
    output(q)

    q = sub.add_parser("disagg", help="disaggregation of the hazard at a site, from the model",
                       description="The disaggregation of one site's hazard at a level (or at the "
                       "level of a poe): the share of each magnitude and distance bin, stacked by "
                       "epsilon, from ruptures given by their magnitudes, annual rates and distances "
                       "to the site (one value of each per rupture).")
    q.add_argument("--coeffs", metavar="FILE", required=True, help="coefficient file")
    q.add_argument("--imt", default="PGA", metavar="IMT", help="PGA, PGV, SA(T) or a period in s (default PGA)")
    q.add_argument("-m", "--magnitudes", type=float, nargs="+", required=True, metavar="M",
                   help="magnitude of each rupture")
    q.add_argument("--rates", type=float, nargs="+", required=True, metavar="R",
                   help="annual rate of each rupture")
    q.add_argument("--rjb", type=float, nargs="+", required=True, metavar="D",
                   help="distance of each rupture to the site, km")
    q.add_argument("--v30", type=float, default=760.0, metavar="V",
                   help="site velocity, m/s (default 760)")
    q.add_argument("--mechanism", nargs="+", default=["U"], choices=list("USNR"), type=str.upper,
                   help="U, S, N or R: one for all ruptures or one each (default U)")
    at = q.add_mutually_exclusive_group(required=True)
    at.add_argument("--level", type=float, metavar="L", help="the level, g (cm/s for PGV)")
    at.add_argument("--poe", type=float, metavar="P",
                    help="an annual rate of exceedance, or a probability with --investigation-time: "
                    "the level where the site's curve reaches it")
    q.add_argument("--investigation-time", type=float, metavar="T",
                   help="years: --poe is a probability of exceedance in T years")
    q.add_argument("--truncation", type=float, metavar="N",
                   help="truncation of the distribution, standard deviations (both sides)")
    q.add_argument("--mag-bins", type=float, nargs="+", metavar="E",
                   help="edges of the magnitude bins (default every 0.5 over the magnitudes)")
    q.add_argument("--dist-bins", type=float, nargs="+", metavar="E",
                   help=f"edges of the distance bins, km (default those of {DISAGG_DISTANCES} up to "
                   "the farthest rupture)")
    q.add_argument("--eps-bins", type=float, nargs="+", metavar="E",
                   help=f"edges of the epsilon bins, the outer bins reaching beyond them "
                   f"(default {' '.join(f'{e:g}' for e in DISAGG_EPSILONS)})")
    output(q)

    q = sub.add_parser("files", help="one picture per result file",
                       description="One picture per result file, named after it: a sweep "
                       "file's curves; a casetab file's spectra.")
    q.add_argument("files", nargs="+", metavar="FILE", help="result files")
    q.add_argument("-d", "--outdir", metavar="DIR",
                   help="directory for the pictures (default: beside each file)")
    q.add_argument("-f", "--format", choices=FORMATS, default="png",
                   help="picture format (default png)")
    q.add_argument("--dpi", type=float, default=150.0,
                   help="PNG resolution, 10 to 1200 (default 150)")
    return p


def _check_numbers(args: argparse.Namespace) -> None:
    """Every number given is finite, and --dpi in its range (ValueError)."""
    for name in ("period", "magnitude", "rjb", "v30", "magnitudes", "dpi", "rates", "poes", "levels",
                 "truncation", "investigation_time", "level", "poe", "mag_bins", "dist_bins", "eps_bins"):
        values = getattr(args, name, None)
        for v in values if isinstance(values, list) else [values]:
            if v is not None and not math.isfinite(v):
                raise ValueError(f"--{name.replace('_', '-')} {v}: not a finite number")
    lo, hi = DPI_RANGE
    if not lo <= args.dpi <= hi:
        raise ValueError(f"--dpi {args.dpi:g}: the resolution must be from {lo:g} to {hi:g}")


def _pixels(figsize: tuple[float, float], dpi: float) -> tuple[int, int]:
    """The width and height, pixels, of a PNG of a figure (as Agg makes it)."""
    return int(figsize[0] * dpi), int(figsize[1] * dpi)


def _check_pixels(figsize: tuple[float, float], dpi: float, what: str) -> None:
    """Refuse (ValueError) a PNG larger than `MAX_PIXELS`, saying the highest
    --dpi that fits."""
    width, height = _pixels(figsize, dpi)
    most_w, most_h = MAX_PIXELS
    if width <= most_w and height <= most_h:
        return
    # MAX_PANELS keeps the highest --dpi that fits above DPI_RANGE's lowest
    fits = math.floor(min(most_w / figsize[0], most_h / figsize[1]))
    raise ValueError(f"{what} at --dpi {dpi:g} would be {width} x {height} pixels, "
                     f"more than {most_w} x {most_h}: at most --dpi {fits} for it")


def _math_error(error: ValueError) -> str:
    """Matplotlib's error on math text, in one line: its last, without the
    line and column."""
    lines = str(error).strip().splitlines() or ["not valid math text"]
    return re.sub(r",? *\(line:\d+, col:\d+\)$", "", " ".join(lines[-1].split()))


def _check_title(title: str | None, figsize: tuple[float, float], suptitle: bool) -> None:
    """Refuse (ValueError) a --title longer than `MAX_TITLE` characters, one
    whose math text ($...$) matplotlib cannot read, or one wider than the
    picture or taller than half of it (laid out, not drawn)."""
    if not title:
        return
    if len(title) > MAX_TITLE:
        raise ValueError(f"--title: {len(title)} characters, at most {MAX_TITLE}")
    fig = Figure(figsize=(1.0, 1.0), dpi=72.0)  # a pixel a point
    kind = "figure" if suptitle else "axes"
    text = fig.text(0.0, 0.0, title, fontsize=rcParams[f"{kind}.titlesize"],
                    fontweight=rcParams[f"{kind}.titleweight"])
    try:
        box = text.get_window_extent(FigureCanvasAgg(fig).get_renderer())
    except ValueError as e:
        raise ValueError(f"--title: not valid math text: {_math_error(e)}") from None
    width, height = 72.0 * figsize[0], 72.0 * figsize[1]
    if box.width > width:
        raise ValueError(f"--title: {box.width:.0f} points wide, wider than the picture "
                         f"({width:.0f} points): shorten it or break it into lines")
    if box.height > height / 2:
        raise ValueError(f"--title: {box.height:.0f} points high, more than half the picture "
                         f"({height:.0f} points): fewer lines")


def _identity(path: str) -> tuple[int, int] | None:
    """The device and inode of a file (links followed), None when there is none."""
    try:
        st = os.stat(path)
    except (OSError, ValueError):
        return None
    return st.st_dev, st.st_ino


def _check_pictures(pictures: dict[str, str], inputs: Sequence[str]) -> None:
    """Refuse (ValueError) a picture that is one of the inputs as a file
    (links and other names of it included), and two inputs drawn into one
    picture; ``pictures`` maps each picture to the input it is drawn from
    (None for the model)."""
    files = {}
    for name in inputs:
        ident = _identity(name)
        if ident is not None:
            files.setdefault(ident, name)
    seen: dict[str, str] = {}
    for picture, source in pictures.items():
        ident = _identity(picture)
        if ident in files:
            raise ValueError(f"the picture {picture} is the input file {files[ident]}")
        key = os.path.realpath(picture)
        if key in seen:
            raise ValueError(f"{seen[key]} and {source} would both be drawn into {picture}")
        seen[key] = source


def _save(ax: Axes, path: str, dpi: float, fmt: str) -> None:
    """Write the picture to a new file beside it, then put that in its place,
    so that a failed write leaves the picture before it whole (_WriteError)."""
    target = os.path.realpath(path)  # a link keeps pointing at the picture
    try:
        st = os.stat(target)
    except FileNotFoundError:
        st = None
    except OSError as e:
        raise _WriteError(path, e) from e
    if st is not None and not stat.S_ISREG(st.st_mode):  # a device, a pipe: written as it is
        try:
            ax.figure.savefig(target, dpi=dpi, format=fmt)
        except OSError as e:
            raise _WriteError(path, e) from e
        print(f"wrote {path}")
        return
    if st is not None:
        mode = stat.S_IMODE(st.st_mode)
    else:
        umask = os.umask(0)
        os.umask(umask)
        mode = 0o666 & ~umask
    try:
        fd, tmp = tempfile.mkstemp(dir=os.path.dirname(target), prefix=f".{os.path.basename(target)}.",
                                   suffix=".tmp")
    except OSError as e:
        raise _WriteError(path, e) from e
    try:
        with os.fdopen(fd, "wb") as f:
            ax.figure.savefig(f, dpi=dpi, format=fmt)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(tmp, mode)
        os.replace(tmp, target)
    except BaseException as e:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        if isinstance(e, OSError):
            raise _WriteError(path, e) from e
        raise
    print(f"wrote {path}")


def _uhs(args: argparse.Namespace) -> Axes:
    """The ``uhs`` kind: the spectra of one site from the ruptures given."""
    from . import uniform_hazard_spectrum as spectra_of

    n = len(args.magnitudes)
    if len(args.rates) != n or len(args.rjb) != n:
        raise ValueError(f"-m, --rates and --rjb: one value each per rupture, got {n}, {len(args.rates)} "
                         f"and {len(args.rjb)}")
    if len(args.mechanism) not in (1, n):
        raise ValueError(f"--mechanism: one for all ruptures or one each ({n}), got {len(args.mechanism)}")
    coeffs = Coefficients(args.coeffs)
    imts = args.imts or [name for name in coeffs.imts if name != "PGV"]
    lo, hi, count = UHS_LEVELS
    levels = args.levels if args.levels else np.geomspace(lo, hi, count)
    mechanism = args.mechanism[0] if len(args.mechanism) == 1 else args.mechanism
    frame = spectra_of(coeffs, imts, levels, args.poes, args.magnitudes, args.rates,
                       np.asarray(args.rjb, dtype=np.float64)[:, np.newaxis], [args.v30], mechanism,
                       truncation=args.truncation, investigation_time=args.investigation_time)
    ax = uniform_hazard_spectrum(frame, sites=[f"V30 = {args.v30:g} m/s"],
                                 investigation_time=args.investigation_time)
    return ax


def _default_bins(args: argparse.Namespace) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    """The bins of ``disagg``: those given, or every 0.5 over the
    magnitudes, the distances of `DISAGG_DISTANCES` up to the farthest
    rupture and the edges `DISAGG_EPSILONS`."""
    m = np.asarray(args.magnitudes, dtype=np.float64)
    if args.mag_bins:
        mag = np.asarray(args.mag_bins)
    else:
        lo, hi = math.floor(2 * m.min()) / 2, math.ceil(2 * m.max()) / 2
        mag = np.linspace(lo, max(hi, lo + 0.5), round(2 * (max(hi, lo + 0.5) - lo)) + 1)
    if args.dist_bins:
        dist = np.asarray(args.dist_bins)
    else:
        farthest = max(args.rjb)
        n = next((k for k, d in enumerate(DISAGG_DISTANCES) if d >= farthest and k > 0), len(DISAGG_DISTANCES) - 1)
        dist = np.asarray(DISAGG_DISTANCES[:n + 1], dtype=np.float64)
    eps = np.asarray(args.eps_bins if args.eps_bins else DISAGG_EPSILONS, dtype=np.float64)
    return mag, dist, eps


def _disagg(args: argparse.Namespace) -> Axes:
    """The ``disagg`` kind: the disaggregation of one site from the ruptures given."""
    from . import disaggregation as disaggregation_of

    n = len(args.magnitudes)
    if len(args.rates) != n or len(args.rjb) != n:
        raise ValueError(f"-m, --rates and --rjb: one value each per rupture, got {n}, {len(args.rates)} "
                         f"and {len(args.rjb)}")
    if len(args.mechanism) not in (1, n):
        raise ValueError(f"--mechanism: one for all ruptures or one each ({n}), got {len(args.mechanism)}")
    mag, dist, eps = _default_bins(args)
    mechanism = args.mechanism[0] if len(args.mechanism) == 1 else args.mechanism
    d = disaggregation_of(Coefficients(args.coeffs), args.imt, args.magnitudes, args.rates,
                          np.asarray(args.rjb, dtype=np.float64)[:, np.newaxis], [args.v30], mechanism,
                          level=args.level, poe=args.poe, mag_bins=mag, dist_bins=dist, eps_bins=eps,
                          truncation=args.truncation, investigation_time=args.investigation_time)
    return disaggregation(d, name=f"V30 = {args.v30:g} m/s")


def _run(args: argparse.Namespace, parser: argparse.ArgumentParser) -> None:
    _check_numbers(args)
    if args.kind == "files":
        pictures: dict[str, str] = {}
        drawn: dict[str, str] = {}  # picture, as a file, to the input drawn into it
        for path in args.files:
            stem = os.path.basename(path)
            stem = stem[:-4] if stem.endswith(".out") else stem
            out = os.path.join(args.outdir or os.path.dirname(path), f"{stem}.{args.format}")
            key = os.path.realpath(out)
            if key in drawn:
                if _identity(drawn[key]) is not None and _identity(drawn[key]) == _identity(path):
                    continue  # the same file named twice: drawn once
                raise ValueError(f"{drawn[key]} and {path} would both be drawn into {out}")
            drawn[key] = pictures[out] = path
        _check_pictures(pictures, args.files)
        for out, path in pictures.items():
            frame = read_result(path)
            if frame.attrs["program"] == "casetab":
                ax = spectrum_from_files([frame])
            else:
                ax = sweep(frame)
            _save(ax, out, args.dpi, args.format)
        return

    fmt = os.path.splitext(args.output)[1].lstrip(".").lower()
    if fmt not in FORMATS:
        parser.error(f"{args.output}: the picture must end in .png, .svg or .pdf")
    figsize, what = FIGSIZE, "the picture"
    if args.kind == "trellis":  # its size, from its grid, before anything is read or drawn
        values, _ = _trellis_grid(args.imts, args.magnitudes, args.v30, args.mechanisms,
                                  args.rows, args.columns, args.curves)
        shape = len(values[args.rows]), len(values[args.columns])
        figsize, what = _trellis_size(*shape), "a trellis of {} x {} panels".format(*shape)
    if fmt == "png":
        _check_pixels(figsize, args.dpi, what)
    _check_title(args.title, figsize, suptitle=args.kind == "trellis")
    if args.kind == "trellis":
        _check_pictures({args.output: args.coeffs}, [args.coeffs])
        panels = trellis(Coefficients(args.coeffs), args.imts, args.magnitudes, v30=args.v30,
                         mechanisms=args.mechanisms, rows=args.rows, columns=args.columns,
                         curves=args.curves)
        if args.title:
            panels[0, 0].figure.suptitle(args.title)
        _save(panels[0, 0], args.output, args.dpi, fmt)
        return
    if args.kind == "uhs":
        _check_pictures({args.output: args.coeffs}, [args.coeffs])
        ax = _uhs(args)
        if args.title:
            ax.set_title(args.title)
        _save(ax, args.output, args.dpi, fmt)
        return
    if args.kind == "disagg":
        _check_pictures({args.output: args.coeffs}, [args.coeffs])
        ax = _disagg(args)
        if args.title:
            ax.set_title(args.title)
        _save(ax, args.output, args.dpi, fmt)
        return
    if bool(args.coeffs) == bool(args.files):
        parser.error("give either --coeffs (the model) or result files")
    _check_pictures({args.output: args.coeffs or args.files[0]}, [args.coeffs] if args.coeffs else args.files)
    model_needs = {"spectrum": ("magnitude", "rjb"), "distance": ("period", "magnitudes"),
                   "magnitude": ("period", "rjb")}[args.kind]
    if args.coeffs:
        missing = [n for n in model_needs if getattr(args, n) is None]
        if missing:
            parser.error("with --coeffs give " + " and ".join(f"--{n}" for n in missing))
        coeffs = Coefficients(args.coeffs)
        if args.kind == "spectrum":
            ax = spectrum(coeffs, args.magnitude, args.rjb, v30=args.v30,
                          mechanism=args.mechanism)
        elif args.kind == "distance":
            ax = attenuation(coeffs, args.period, args.magnitudes, v30=args.v30,
                             mechanism=args.mechanism)
        else:
            ax = magnitude_scaling(coeffs, args.period, args.rjb, v30=args.v30,
                                   mechanism=args.mechanism)
    elif args.kind == "spectrum":
        ax = spectrum_from_files(args.files, magnitude=args.magnitude, rjb=args.rjb)
    else:
        if len(args.files) != 1:
            parser.error(f"{args.kind} draws one result file (several: use 'files')")
        frame = read_sweep(args.files[0])
        want = "distsweep" if args.kind == "distance" else "magsweep"
        if frame.attrs["program"] != want:
            parser.error(f"{args.files[0]}: a {frame.attrs['program']} file, "
                         f"'{args.kind}' draws a {want} file")
        ax = sweep(frame)
    if args.title:
        ax.set_title(args.title)
    _save(ax, args.output, args.dpi, fmt)


def main(argv: Sequence[str] | None = None) -> int:
    """Run the command line; returns the exit status."""
    parser = _parser()
    args = parser.parse_args(argv)
    try:
        _run(args, parser)
    except InputError as e:
        print(e, file=sys.stderr)
        return 2
    except (ValueError, PeriodNotFound) as e:
        print(f"{parser.prog}: error: {e}", file=sys.stderr)
        return 2
    except _WriteError as e:
        print(e, file=sys.stderr)
        return 3
    except OSError as e:
        name = e.filename if e.filename is not None else ""
        print(f"error: {name}{': ' if name else ''}{e.strerror or e}", file=sys.stderr)
        return 3
    return 0


if __name__ == "__main__":
    sys.exit(main())
