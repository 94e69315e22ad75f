"""A hazard job from one file: ``python3 -m gmpe.hazard job.toml [-o OUTDIR]``.

The job file (TOML) names the coefficient file (or weighted branches), the
source model, the sites, the measures and levels, the truncation, the
investigation time and the probabilities; the job writes the hazard curves,
maps and uniform hazard spectra (and, with a ``[disaggregation]`` table, the
disaggregations of a few sites) as CSV files and their pictures as PNG into
an output folder.  `read_job` reads and checks a job file, `run_job`
computes it, `write_job` writes it; `main` is the command line.
"""

from __future__ import annotations

import argparse
import io
import math
import os
import sys
import tomllib
import warnings
from collections.abc import Sequence
from dataclasses import dataclass, field
from typing import Any, Callable

import numpy as np

from ._branches import Branches
from ._core import Coefficients
from ._disagg import Disaggregation, _edges, disaggregation
from ._errors import InputError, PeriodNotFound
from ._geo_distance import rjb
from ._hazard import TRUNCATION_SIDES, _period
from ._maps import NotReachedWarning, _levels_at, _map_levels, _map_poes
from ._sites import Sites
from ._source_hazard import MAXIMUM_DISTANCE, SITES_PER_BLOCK, hazard_curves_from_sources, spectrum_frame
from ._source_model import read_source_model
from ._sources import Ruptures, ruptures
from ._version import __version__

__all__ = ["Job", "JobResult", "read_job", "run_job", "write_job", "main"]

PROG = "python3 -m gmpe.hazard"


#: Without a list of sites, a [disaggregation] table takes every site of a
#: job of at most this many.
DISAGGREGATION_SITES = 10


@dataclass(frozen=True)
class DisaggregationBins:
    """The [disaggregation] table of a job: the edges of the bins and the
    sites (indices) disaggregated."""

    mag_bins: np.ndarray
    dist_bins: np.ndarray
    eps_bins: np.ndarray
    sites: list[int]


@dataclass(frozen=True)
class Job:
    """A hazard job as its file gives it, its files read and checked."""

    path: str
    description: str
    coeffs: Coefficients | Branches
    sources: list
    ruptures: Ruptures
    sites: Sites
    imts: list[str]
    levels: np.ndarray
    poes: np.ndarray
    truncation: float | None
    truncation_side: str
    investigation_time: float | None
    maximum_distance: float | None
    plot_sites: list[int] = field(default_factory=list)
    disaggregation: DisaggregationBins | None = None


@dataclass(frozen=True)
class JobResult:
    """What a job computed: curves (S, IMT, L), maps (S, IMT, P) and the
    spectra's frame (of the measures PGA and SA); with a [disaggregation]
    table, the disaggregation of each of its sites at each measure and value
    of poes, by (site, measure index, poe index)."""

    job: Job
    curves: np.ndarray
    maps: np.ndarray
    spectra: Any
    disaggregations: dict[tuple[int, int, int], Disaggregation] = field(default_factory=dict)


def _type_name(value: Any) -> str:
    return {bool: "a boolean", int: "an integer", float: "a number", str: "a string", list: "an array",
            dict: "a table"}.get(type(value), f"a {type(value).__name__}")


def _is_number(v: Any) -> bool:
    return isinstance(v, (int, float)) and not isinstance(v, bool)


class _Reader:
    """The checks of one job file: each error names the file and the key."""

    def __init__(self, path: str, document: dict) -> None:
        self.path = path
        self.document = document
        self.base = os.path.dirname(path)

    def error(self, key: str | None, reason: str) -> InputError:
        where = f'{self.path}: key "{key}"' if key else self.path
        return InputError(f"input error: {where}: {reason}", self.path, None, reason)

    def wrong(self, key: str, expected: str, value: Any) -> InputError:
        shown = f" ({value!r})" if isinstance(value, (str, int, float)) else ""
        return self.error(key, f"expected {expected}, found {_type_name(value)}{shown}")

    def get(self, key: str, test: Callable[[Any], bool], expected: str, table: dict | None = None,
            name: str | None = None, default: Any = ..., required: bool = True):
        table = self.document if table is None else table
        name = key if name is None else name
        if key not in table:
            if default is not ...:
                return default
            raise self.error(None, f'missing key "{name}" ({expected})')
        value = table[key]
        if not test(value):
            raise self.wrong(name, expected, value)
        return value

    def file(self, relative: str) -> str:
        return relative if os.path.isabs(relative) else os.path.join(self.base, relative)

    def nested(self, key: str, error: Exception) -> InputError:
        """An error of a file the job names, under the job's key."""
        text = str(error.args[0]) if isinstance(error, KeyError) and error.args else str(error)
        if text.startswith("input error: "):
            text = text[len("input error: "):]
        return self.error(key, text)


_KEYS = ("description", "coefficients", "branches", "source_model", "sites", "imts", "levels", "poes",
         "truncation", "truncation_side", "investigation_time", "maximum_distance", "plot_sites", "disaggregation")
_DISAGG_KEYS = ("mag_bins", "dist_bins", "eps_bins", "sites")
_GRID_KEYS = ("west", "east", "south", "north", "spacing_km", "v30")


def _coefficients(r: _Reader) -> Coefficients | Branches:
    has_file, has_branches = "coefficients" in r.document, "branches" in r.document
    if has_file and has_branches:
        raise r.error("branches", 'give "coefficients" or "branches", not both')
    if has_file:
        name = r.get("coefficients", lambda v: isinstance(v, str), "a file name")
        try:
            return Coefficients(r.file(name))
        except (InputError, OSError, ValueError) as e:
            raise r.nested("coefficients", e) from None
    if not has_branches:
        raise r.error(None, 'missing key "coefficients" (the coefficient file, or "branches")')
    items = r.get("branches", lambda v: isinstance(v, list) and len(v) > 0 and all(isinstance(t, dict) for t in v),
                  "an array of tables { coefficients = FILE, weight = NUMBER }")
    pairs = []
    for k, t in enumerate(items, start=1):
        key = f"branches[{k}]"
        unknown = [u for u in t if u not in ("coefficients", "weight")]
        if unknown:
            raise r.error(key, f'unknown key "{unknown[0]}" (expected coefficients, weight)')
        name = r.get("coefficients", lambda v: isinstance(v, str), "a file name", t, f"{key}.coefficients")
        weight = r.get("weight", _is_number, "a number", t, f"{key}.weight")
        try:
            pairs.append((Coefficients(r.file(name)), float(weight)))
        except (InputError, OSError, ValueError) as e:
            raise r.nested(f"{key}.coefficients", e) from None
    try:
        return Branches(pairs)
    except (TypeError, ValueError) as e:
        raise r.nested("branches", e) from None


def _sites(r: _Reader) -> Sites:
    table = r.get("sites", lambda v: isinstance(v, dict), 'a table with "file" or "grid"')
    unknown = [u for u in table if u not in ("file", "grid", "v30")]
    if unknown:
        raise r.error("sites", f'unknown key "{unknown[0]}" (expected file or grid)')
    if ("file" in table) == ("grid" in table):
        raise r.error("sites", 'expected one of "file" (a CSV file of lon, lat, v30) and "grid"')
    if "file" in table:
        name = r.get("file", lambda v: isinstance(v, str), "a file name", table, "sites.file")
        try:
            return Sites.from_csv(r.file(name))
        except (InputError, OSError, ValueError) as e:
            raise r.nested("sites.file", e) from None
    grid = r.get("grid", lambda v: isinstance(v, dict), f"a table of {', '.join(_GRID_KEYS)}", table, "sites.grid")
    unknown = [u for u in grid if u not in _GRID_KEYS]
    if unknown:
        raise r.error("sites.grid", f'unknown key "{unknown[0]}" (expected {", ".join(_GRID_KEYS)})')
    values = {k: r.get(k, _is_number, "a number", grid, f"sites.grid.{k}") for k in _GRID_KEYS}
    try:
        return Sites.grid(**values)
    except (TypeError, ValueError) as e:
        raise r.nested("sites.grid", e) from None


def _levels(r: _Reader) -> np.ndarray:
    value = r.get("levels", lambda v: isinstance(v, (list, dict)),
                  "an array of numbers or a table { from, to, count } (geometric steps)")
    if isinstance(value, dict):
        unknown = [u for u in value if u not in ("from", "to", "count")]
        if unknown:
            raise r.error("levels", f'unknown key "{unknown[0]}" (expected from, to, count)')
        lo = r.get("from", _is_number, "a number", value, "levels.from")
        hi = r.get("to", _is_number, "a number", value, "levels.to")
        n = r.get("count", lambda v: isinstance(v, int) and not isinstance(v, bool) and v >= 2,
                  "an integer of at least 2", value, "levels.count")
        if not (lo > 0 and hi > lo and math.isfinite(hi)):
            raise r.error("levels", f"expected 0 < from < to, finite, got from {lo!r}, to {hi!r}")
        return np.geomspace(float(lo), float(hi), n)
    if not all(map(_is_number, value)):
        raise r.wrong("levels", "an array of numbers", value)
    try:
        return _map_levels(value)
    except ValueError as e:
        raise r.nested("levels", e) from None


def _optional_positive(r: _Reader, key: str, what: str) -> float | None:
    value = r.get(key, _is_number, what, default=None)
    if value is None:
        return None
    if not (math.isfinite(value) and value > 0):
        raise r.error(key, f"expected {what} above 0, got {value!r}")
    return float(value)


def _reach(ruptures: Ruptures, sites: Sites, which: list[int], distance: float) -> tuple[np.ndarray, np.ndarray]:
    """The distances (R, len(which)) of the ruptures to the sites, and
    which of them lie within the maximum distance."""
    d = rjb(ruptures, np.column_stack([sites.lon[which], sites.lat[which]]))
    return d, d <= distance


def _disaggregation(r: _Reader, sites: Sites, rup: Ruptures, distance: float) -> DisaggregationBins | None:
    table = r.get("disaggregation", lambda v: isinstance(v, dict), f"a table of {', '.join(_DISAGG_KEYS)}",
                  default=None)
    if table is None:
        return None
    unknown = [u for u in table if u not in _DISAGG_KEYS]
    if unknown:
        raise r.error("disaggregation", f'unknown key "{unknown[0]}" (expected {", ".join(_DISAGG_KEYS)})')
    bins = []
    for key in _DISAGG_KEYS[:3]:
        name = f"disaggregation.{key}"
        value = r.get(key, lambda v: isinstance(v, list) and all(map(_is_number, v)), "an array of bin edges",
                      table, name)
        try:
            bins.append(_edges(value, key))
        except ValueError as e:
            raise r.nested(name, e) from None
    if "sites" in table:
        which = r.get("sites", lambda v: isinstance(v, list) and len(v) > 0 and all(
            isinstance(x, int) and not isinstance(x, bool) for x in v), "an array of site indices", table,
            "disaggregation.sites")
        bad = [x for x in which if not 0 <= x < len(sites)]
        if bad:
            raise r.error("disaggregation.sites", f"site {bad[0]} is not among the {len(sites)} sites "
                                                  f"(indices from 0)")
        if len(set(which)) != len(which):
            raise r.error("disaggregation.sites", "a site given twice")
    elif len(sites) > DISAGGREGATION_SITES:
        raise r.error("disaggregation.sites", f"the job has {len(sites)} sites: expected the indices of those to "
                                              f"disaggregate (all are taken only up to {DISAGGREGATION_SITES})")
    else:
        which = list(range(len(sites)))
    # every rupture within reach of a site must fall within the bins, or part of its hazard would be left out
    d, near = _reach(rup, sites, which, distance)
    m = rup.magnitude[near.any(axis=1)].astype(np.float64)
    mag, dist = bins[0], bins[1]
    if m.size and not (m.min() >= mag[0] and m.max() <= mag[-1]):
        raise r.error("disaggregation.mag_bins", f"magnitudes {m.min():g} to {m.max():g} within maximum_distance "
                                                 f"of the sites: expected edges from {mag[0]:g} to {mag[-1]:g} "
                                                 f"to hold them")
    reach = d[near].astype(np.float64)
    if reach.size and not (reach.min() >= dist[0] and reach.max() <= dist[-1]):
        raise r.error("disaggregation.dist_bins", f"rjb {reach.min():g} to {reach.max():g} km within "
                                                  f"maximum_distance of the sites: expected edges from {dist[0]:g} "
                                                  f"to {dist[-1]:g} to hold them")
    return DisaggregationBins(mag_bins=bins[0], dist_bins=bins[1], eps_bins=bins[2], sites=list(which))


def read_job(path: str | os.PathLike) -> Job:
    """A job file read and checked, with the files it names.

    Parameters
    ----------
    path : str or os.PathLike
        The job file (TOML); the files it names are taken beside it.

    Returns
    -------
    Job

    Raises
    ------
    InputError
        A file that cannot be read or is not TOML, a key missing, of a
        wrong type, unknown or of a refused value, and the errors of the
        files it names (coefficients, source model, sites), the message
        naming the job file and the key.
    """
    name = os.fspath(path)
    try:
        with open(name, "rb") as f:
            document = tomllib.load(f)
    except OSError as e:
        raise InputError(f"input error: {name}: cannot be read: {e.strerror or e}", name) from None
    except (tomllib.TOMLDecodeError, UnicodeDecodeError) as e:
        raise InputError(f"input error: {name}: not a TOML file: {e}", name) from None
    r = _Reader(name, document)
    unknown = [k for k in document if k not in _KEYS]
    if unknown:
        raise r.error(None, f'unknown key "{unknown[0]}" (the keys of a job: {", ".join(_KEYS)})')
    description = r.get("description", lambda v: isinstance(v, str), "a string", default="")
    coeffs = _coefficients(r)
    model = r.get("source_model", lambda v: isinstance(v, str), "a file name")
    try:
        sources = read_source_model(r.file(model))
    except (InputError, OSError) as e:
        raise r.nested("source_model", e) from None
    sites = _sites(r)
    imts = r.get("imts", lambda v: isinstance(v, list) and len(v) > 0 and all(isinstance(x, str) for x in v),
                 'an array of measures ("PGA", "SA(0.2)", ...)')
    files = coeffs.coefficients if isinstance(coeffs, Branches) else (coeffs,)
    for imt in imts:
        for c in files:
            try:
                _period(c, imt)
            except (ValueError, PeriodNotFound) as e:
                raise r.nested("imts", e) from None
    if len(set(imts)) != len(imts):
        raise r.error("imts", "a measure given twice")
    levels = _levels(r)
    poes = r.get("poes", lambda v: _is_number(v) or (isinstance(v, list) and len(v) > 0 and all(map(_is_number, v))),
                 "a number or an array of numbers")
    try:
        p = _map_poes(poes).reshape(-1)
    except ValueError as e:
        raise r.nested("poes", e) from None
    truncation = _optional_positive(r, "truncation", "a number of standard deviations")
    side = r.get("truncation_side", lambda v: isinstance(v, str) and v in TRUNCATION_SIDES,
                 " or ".join(f'"{s}"' for s in TRUNCATION_SIDES), default="both")
    t = _optional_positive(r, "investigation_time", "a number of years")
    if t is None and (p >= 1).any():
        raise r.error("poes", "annual rates without an investigation_time: expected values below 1")
    if t is not None and (p >= 1).any():
        raise r.error("poes", f"probabilities in {t:g} years: expected values below 1")
    distance = _optional_positive(r, "maximum_distance", "a number of km")
    plot_sites = r.get("plot_sites", lambda v: isinstance(v, list) and all(
        isinstance(x, int) and not isinstance(x, bool) for x in v), "an array of site indices", default=[0])
    bad = [x for x in plot_sites if not 0 <= x < len(sites)]
    if bad:
        raise r.error("plot_sites", f"site {bad[0]} is not among the {len(sites)} sites (indices from 0)")
    rup = ruptures(sources)
    distance = MAXIMUM_DISTANCE if distance is None else distance
    disagg = _disaggregation(r, sites, rup, distance)
    return Job(path=name, description=description, coeffs=coeffs, sources=sources, ruptures=rup,
               sites=sites, imts=list(imts), levels=levels, poes=p, truncation=truncation, truncation_side=side,
               investigation_time=t, maximum_distance=distance, plot_sites=list(plot_sites),
               disaggregation=disagg)


def run_job(job: Job, *, client: Any = None, progress: Callable[[int, int], None] | None = None,
            sites_per_block: int = SITES_PER_BLOCK) -> JobResult:
    """The curves, maps and spectra of a job.

    Parameters
    ----------
    job : Job
        As `read_job` gives it.
    client : distributed.Client, optional
        Blocks of sites as tasks on its cluster; the same bytes.
    progress : callable, optional
        Called with (blocks done, blocks).
    sites_per_block : int
        The sites of a block; the result does not depend on it.

    Returns
    -------
    JobResult
    """
    curves = hazard_curves_from_sources(
        job.coeffs, job.imts, job.levels, sources=job.ruptures, sites=job.sites,
        maximum_distance=job.maximum_distance, truncation=job.truncation, truncation_side=job.truncation_side,
        investigation_time=job.investigation_time, client=client, progress=progress,
        sites_per_block=sites_per_block)                                      # (S, IMT, L)
    rows = np.broadcast_to(job.levels, (len(job.imts), len(job.levels)))
    maps, _ = _levels_at(curves, rows, job.poes)                              # (S, IMT, P)
    first = job.coeffs.coefficients[0] if isinstance(job.coeffs, Branches) else job.coeffs
    periods = np.array([_period(first, imt) for imt in job.imts], dtype=np.float32)
    spectral = np.flatnonzero(periods >= 0)  # a spectrum is of accelerations: PGV left out
    names = [_name(first, job.imts[k]) for k in spectral]
    spectra = spectrum_frame(maps[:, spectral], periods[spectral], names, job.poes)
    return JobResult(job=job, curves=curves, maps=maps, spectra=spectra, disaggregations=_disaggregations(job))


def _disaggregations(job: Job) -> dict[tuple[int, int, int], Disaggregation]:
    """`gmpe.disaggregation` at each site of the [disaggregation] table, of
    the ruptures within maximum_distance of it, at each measure and value of
    poes (the level read from the site's curve)."""
    bins = job.disaggregation
    if bins is None:
        return {}
    rup = job.ruptures
    d, near = _reach(rup, job.sites, bins.sites, job.maximum_distance)
    out = {}
    for j, s in enumerate(bins.sites):
        taken = near[:, j]
        for i, imt in enumerate(job.imts):
            for k, p in enumerate(job.poes.tolist()):
                out[s, i, k] = disaggregation(
                    job.coeffs, imt, rup.magnitude[taken], rup.rate[taken], d[taken][:, [j]], job.sites.v30[[s]],
                    rup.mechanism[taken], poe=p, mag_bins=bins.mag_bins, dist_bins=bins.dist_bins,
                    eps_bins=bins.eps_bins, truncation=job.truncation, truncation_side=job.truncation_side,
                    investigation_time=job.investigation_time)
    return out


def _name(coeffs: Coefficients, imt: str) -> str:
    from ._core import _imt_name

    return _imt_name(np.float32(_period(coeffs, imt)))


def _file_part(imt: str) -> str:
    return imt.replace("(", "").replace(")", "")


def _quantity(job: Job) -> tuple[str, str]:
    """What the curves hold, and the prefix of their columns."""
    if job.investigation_time is None:
        return "annual rates of exceedance", "rate"
    return f"probabilities of exceedance in {job.investigation_time:g} years", "poe"


def _header(job: Job, what: str) -> str:
    description = f": {job.description}" if job.description else ""
    return f"# gmpe {__version__} hazard job {job.path}{description}; {what}\n"


def _tables(result: JobResult) -> dict[str, str]:
    """The CSV files by name, as text."""
    import pandas as pd

    job = result.job
    s = job.sites
    n_sites, n_imts = len(s), len(job.imts)
    quantity, prefix = _quantity(job)
    site = np.repeat(np.arange(n_sites), n_imts)
    curves = pd.DataFrame({"site": site, "lon": s.lon[site], "lat": s.lat[site], "v30": s.v30[site],
                           "imt": np.tile(np.array(job.imts, dtype=object), n_sites)})
    values = pd.DataFrame(result.curves.reshape(n_sites * n_imts, -1),
                          columns=[f"{prefix}-{lv!r}" for lv in job.levels.tolist()])
    curves = pd.concat([curves, values], axis=1)
    maps = pd.DataFrame({"site": np.arange(n_sites), "lon": s.lon, "lat": s.lat, "v30": s.v30})
    names = [f"{imt}-{p!r}" for imt in job.imts for p in job.poes.tolist()]
    maps = pd.concat([maps, pd.DataFrame(result.maps.reshape(n_sites, -1), columns=names)], axis=1)
    out = {}
    for name, frame, what in (("curves.csv", curves, f"{quantity} at each level (g, cm/s for PGV)"),
                              ("maps.csv", maps, f"the level (g, cm/s for PGV) of each measure at each value "
                                                 f"of the {quantity}"),
                              ("uhs.csv", result.spectra, f"uniform hazard spectra (g) at the {quantity}")):
        text = io.StringIO()
        text.write(_header(job, what))
        frame.to_csv(text, index=False, na_rep="nan", lineterminator="\n")
        out[name] = text.getvalue()
    if result.disaggregations:
        text = io.StringIO()
        text.write(_header(job, f"the annual rate of exceeding the level of each measure at each value of the "
                                f"{quantity} that comes from each bin of magnitude, distance (km) and epsilon "
                                f"(their centres), and its contribution"))
        _disagg_frame(result).to_csv(text, index=False, na_rep="nan", lineterminator="\n")
        out["disagg.csv"] = text.getvalue()
    return out


def _disagg_frame(result: JobResult):
    """The rows of disagg.csv: per site, measure and value of poes, the
    bins of `Disaggregation.to_frame`."""
    import pandas as pd

    job = result.job
    s = job.sites
    frames = []
    for (site, i, k), d in result.disaggregations.items():
        frame = d.to_frame().drop(columns="site")
        frames.append(pd.concat([pd.DataFrame({"site": site, "lon": s.lon[site], "lat": s.lat[site],
                                               "v30": s.v30[site], "imt": job.imts[i], "poe": job.poes[k]},
                                              index=frame.index), frame], axis=1))
    return pd.concat(frames, ignore_index=True)


def _map_picture(result: JobResult, i: int, k: int):
    """The map of measure i at the value k of poes: the sites coloured by level."""
    from matplotlib import colors
    from matplotlib.collections import PolyCollection
    from matplotlib.figure import Figure

    job = result.job
    level = result.maps[:, i, k]
    fig = Figure(figsize=(7, 5.5))
    ax = fig.add_subplot()
    corners = job.ruptures.corners
    ax.add_collection(PolyCollection(corners[:, :, :2], facecolors="none", edgecolors="0.3",
                                      linewidths=0.4, zorder=3))
    shown = np.isfinite(level) & (level > 0)
    norm = colors.Normalize(np.nanmin(level[shown]), np.nanmax(level[shown])) if shown.any() else None
    size = min(120.0, max(4.0, 16000.0 / max(1, len(level))))
    points = ax.scatter(job.sites.lon[shown], job.sites.lat[shown], c=level[shown], norm=norm, cmap="viridis",
                        marker="s", s=size, zorder=2)
    ax.scatter(job.sites.lon[~shown], job.sites.lat[~shown], c="white", edgecolors="0.5", marker="s",
               s=size, zorder=2, label="not reached")
    if shown.any():
        unit = "cm/s" if _period(job.coeffs.coefficients[0] if isinstance(job.coeffs, Branches) else job.coeffs,
                                 job.imts[i]) < 0 else "g"
        fig.colorbar(points, ax=ax, label=f"{job.imts[i]} ({unit})")
    if (~shown).any():
        ax.legend(fontsize="small", loc="lower right")
    p = job.poes[k]
    at = f"{p:g} annual rate of exceedance" if job.investigation_time is None else \
        f"{100 * p:g} % probability of exceedance in {job.investigation_time:g} years"
    ax.set_title(f"Hazard map, {job.imts[i]}, {at}", fontsize="medium")
    ax.set_xlabel("longitude (°)")
    ax.set_ylabel("latitude (°)")
    ax.set_aspect(1.0 / max(0.05, math.cos(math.radians(float(np.mean(job.sites.lat))))))
    return fig


def _pictures(result: JobResult) -> dict[str, Any]:
    """The figures by file name."""
    from matplotlib.figure import Figure

    from . import plot

    job = result.job
    figures: dict[str, Any] = {}
    for i, imt in enumerate(job.imts):
        for k, p in enumerate(job.poes.tolist()):
            figures[f"map-{_file_part(imt)}-{p!r}.png"] = _map_picture(result, i, k)
    names = [f"site {s} ({job.sites.lon[s]:.2f}, {job.sites.lat[s]:.2f})" for s in job.plot_sites]
    first = job.coeffs.coefficients[0] if isinstance(job.coeffs, Branches) else job.coeffs
    for i, imt in enumerate(job.imts):
        fig = Figure(figsize=(7, 5))
        ax = fig.add_subplot()
        plot.hazard_curves(job.levels, result.curves[job.plot_sites, i], sites=names, imt=imt,
                           unit="cm/s" if _period(first, imt) < 0 else "g",
                           investigation_time=job.investigation_time, ax=ax)
        figures[f"curves-{_file_part(imt)}.png"] = fig
    spectra = result.spectra[result.spectra["site"].isin(job.plot_sites)]
    if len(spectra):
        fig = Figure(figsize=(7, 5))
        ax = fig.add_subplot()
        rename = dict(zip(job.plot_sites, range(len(job.plot_sites))))
        plot.uniform_hazard_spectrum(spectra.assign(site=spectra["site"].map(rename)), sites=names,
                                     investigation_time=job.investigation_time, ax=ax)
        figures["uhs.png"] = fig
    for (site, i, k), d in result.disaggregations.items():
        fig = Figure(figsize=(8, 6), layout="constrained")
        ax = fig.add_subplot(projection="3d")
        plot.disaggregation(d, name=f"site {site} ({job.sites.lon[site]:.2f}, {job.sites.lat[site]:.2f})", ax=ax)
        figures[f"disagg-{site}-{_file_part(job.imts[i])}-{job.poes[k]!r}.png"] = fig
    return figures


class WriteError(Exception):
    """An output that cannot be written (status 3)."""


def write_job(result: JobResult, outdir: str | os.PathLike, *, force: bool = False) -> list[str]:
    """The CSV files and pictures of a job, written into a folder.

    Parameters
    ----------
    result : JobResult
    outdir : str or os.PathLike
        The folder, made if need be (its parents too).
    force : bool, default False
        Write into a folder that exists already (files of the same names
        are replaced); without it, an existing folder is an `InputError`.

    Returns
    -------
    list of str
        The files written, in order.
    """
    out = os.fspath(outdir)
    _check_outdir(out, force)
    tables = _tables(result)
    figures = _pictures(result)  # everything formed before the first file is written
    try:
        os.makedirs(out, exist_ok=force)
    except OSError as e:
        raise WriteError(f"error: cannot make {out}: {e.strerror or e}") from None
    written = []
    for name, text in tables.items():
        written.append(_write(os.path.join(out, name), text.encode()))
    for name, fig in figures.items():
        data = io.BytesIO()
        fig.savefig(data, format="png", dpi=100, metadata={"Software": None})
        written.append(_write(os.path.join(out, name), data.getvalue()))
    return written


def _write(path: str, data: bytes) -> str:
    """A file written whole: to a new file beside it, which then takes its place."""
    tmp = f"{path}.tmp{os.getpid()}"
    try:
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
    except OSError as e:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise WriteError(f"error: cannot write {path}: {e.strerror or e}") from None
    return path


def _check_outdir(out: str, force: bool) -> None:
    if os.path.lexists(out) and not force:
        raise InputError(f"input error: {out}: the output folder exists: give --force to write into it", out)
    if os.path.lexists(out) and not os.path.isdir(out):
        raise InputError(f"input error: {out}: exists and is not a folder", out)


class _Progress:
    """A bar on standard error, drawn only when it is a terminal."""

    def __init__(self, stream) -> None:
        self.stream = stream
        self.shown = bool(getattr(stream, "isatty", lambda: False)())

    def __call__(self, done: int, total: int) -> None:
        if not self.shown or total < 2:
            return
        width = 30
        full = width * done // total
        self.stream.write(f"\r{PROG}: [{'#' * full}{'.' * (width - full)}] {done}/{total} blocks of sites")
        if done == total:
            self.stream.write("\n")
        self.stream.flush()


_DESCRIPTION = """\
Runs a hazard job: reads the job file and the files it names (the
coefficient file or weighted branches, the source model, the sites),
computes the hazard curves of every site from the ruptures of the sources
within maximum_distance of it, the hazard maps and the uniform hazard
spectra (and, with a [disaggregation] table, the disaggregation of its
sites), and writes them as CSV files and PNG pictures into an output
folder, then prints the files written, one a line."""

_EPILOG = """\
the job file (TOML; the files it names are taken beside it):
  description = "..."              optional, written in each CSV header
  coefficients = "coeffs.txt"      the coefficient file, or instead
  branches = [{ coefficients = "a.txt", weight = 0.6 }, ...]
                                   weighted files (their weights sum to 1):
                                   the mean curves by weight
  source_model = "sources.toml"    the sources (see gmpe.read_source_model)
  imts = ["PGA", "SA(0.2)"]        the measures, each with a row in the file
  levels = { from = 0.005, to = 2.0, count = 20 }
                                   geometric steps, or an array of levels
                                   (g, cm/s for PGV)
  poes = [0.1, 0.02]               the probabilities of exceedance in
                                   investigation_time years (below 1), or
                                   annual rates without it
  investigation_time = 50.0        optional, years
  truncation = 3.0                 optional, standard deviations
  truncation_side = "both"         optional, "both" (default) or "upper"
  maximum_distance = 300.0         optional, km (rjb); farther ruptures
                                   contribute nothing to a site
  plot_sites = [0, 12]             optional, the sites whose curves and
                                   spectra are drawn (indices from 0; [0])
  [disaggregation]                 optional: disagg.csv and its pictures
  mag_bins = [4.5, 5.5, 6.5, 7.5]  the edges of the bins of magnitude,
  dist_bins = [0, 50, 100, 200]    of rjb (km) and of epsilon; they must
  eps_bins = [-3, -1, 0, 1, 3]     hold the ruptures within maximum_distance
  sites = [0, 12]                  the sites (indices from 0); all of them
                                   by default, if there are at most 10
  [sites]                          one of:
  file = "sites.csv"               columns lon, lat, v30
  grid = { west = 9.6, east = 11.8, south = 44.4, north = 46.0,
           spacing_km = 20.0, v30 = 760.0 }

written into the output folder:
  curves.csv      a row per site and measure: site, lon, lat, v30, imt and
                  a column per level (poe-LEVEL, or rate-LEVEL)
  maps.csv        a row per site: site, lon, lat, v30 and the level of each
                  measure at each value of poes (IMT-POE), nan where the
                  curve does not reach it within the levels
  uhs.csv         the spectra, a row per site, measure (PGA and SA) and
                  value of poes: site, imt, period, poe, level
  map-IMT-POE.png the map of each measure at each value of poes
  curves-IMT.png  the curves of plot_sites
  uhs.png         the spectra of plot_sites
  disagg.csv      with [disaggregation]: a row per site, measure, value of
                  poes and bin: site, lon, lat, v30, imt, poe, level (read
                  from the site's curve at the poe), magnitude, distance,
                  epsilon (the bins' centres), rate, probability (with
                  investigation_time) and contribution (of the site's rate)
  disagg-SITE-IMT-POE.png  its bars of each site, measure and value of poes
Each CSV file starts with a line "# gmpe VERSION hazard job FILE: ...".
Numbers are written so that they read back as the same doubles. The bytes
do not depend on --dask, --workers or the machine.

exit status: 0 done; 2 usage or input error, one line on standard error
naming the file and the key (a key missing, of a wrong type or unknown, a
value refused, a file named that cannot be read or is malformed, an
unknown kind of source, a measure without a row), a Dask scheduler that
cannot be reached, or an output folder that exists without --force;
nothing is written then; 3 an output file that cannot be written.

example:
  python3 -m gmpe.hazard examples/job.toml -o job-out
"""


def _parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(prog=PROG, description=_DESCRIPTION, epilog=_EPILOG,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("job", help="the job file (TOML)")
    p.add_argument("-o", "--output", metavar="OUTDIR",
                   help="the output folder (default: the job file's name without .toml, "
                        "and -hazard, in the working directory)")
    p.add_argument("--force", action="store_true", help="write into an output folder that exists")
    where = p.add_mutually_exclusive_group()
    where.add_argument("--dask", metavar="ADDRESS",
                       help="run the blocks of sites as tasks on the Dask scheduler at ADDRESS")
    where.add_argument("--workers", metavar="N", type=int,
                       help="run them on a Dask LocalCluster of N worker processes")
    p.add_argument("--version", action="version", version=f"%(prog)s (gmpe {__version__})")
    return p


def _client(args: argparse.Namespace):
    if args.dask is None and args.workers is None:
        return None, None
    from distributed import Client, LocalCluster

    if args.dask is not None:
        return Client(args.dask), None
    cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True, dashboard_address=None)
    return Client(cluster), cluster


def main(argv: Sequence[str] | None = None) -> int:
    """Run the command line; returns the exit status."""
    args = _parser().parse_args(argv)
    if args.workers is not None and args.workers < 1:
        print(f"{PROG}: error: --workers: expected a number of processes above 0, got {args.workers}",
              file=sys.stderr)
        return 2
    out = args.output if args.output is not None else \
        os.path.splitext(os.path.basename(args.job))[0] + "-hazard"
    client = cluster = None
    try:
        _check_outdir(out, args.force)
        job = read_job(args.job)
        try:
            client, cluster = _client(args)
        except (OSError, TimeoutError) as e:
            where = f"--dask {args.dask}" if args.dask is not None else f"--workers {args.workers}"
            raise InputError(f"input error: {where}: no cluster: {e}") from None
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", NotReachedWarning)  # the files say nan
            result = run_job(job, client=client, progress=_Progress(sys.stderr), sites_per_block=SITES_PER_BLOCK)
        written = write_job(result, out, force=args.force)
    except InputError as e:
        print(e, file=sys.stderr)
        return 2
    except WriteError as e:
        print(e, file=sys.stderr)
        return 3
    finally:
        if client is not None:
            client.close()
        if cluster is not None:
            cluster.close()
    print(f"{PROG}: {len(written)} files written to {out}/:")
    for path in written:
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
