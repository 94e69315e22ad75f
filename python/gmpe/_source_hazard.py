"""Hazard curves from sources and sites: the ruptures of the sources, their
distances to the sites and the library's exact curves, block by block."""

from __future__ import annotations

from collections.abc import Callable, Iterable, Sequence
from typing import Any

import numpy as np
import numpy.typing as npt

from ._branches import Branches, _quantiles, _weighted_mean, weighted_quantiles
from ._core import Coefficients
from ._geo_distance import rjb as _rjb
from ._hazard import _curve_states, _investigation_time, _levels, _merge_states, _over_time, hazard_curves
from ._sites import Sites
from ._sources import AreaSource, FaultSource, PointSource, Ruptures, ruptures as _ruptures

__all__ = ["hazard_curves_from_sources", "uniform_hazard_spectrum_from_sources", "from_sources", "MAXIMUM_DISTANCE",
           "SITES_PER_BLOCK", "PAIRS_PER_BLOCK"]

#: Ruptures farther than this from a site (rjb, km) contribute nothing to its curves.
MAXIMUM_DISTANCE = 300.0

#: Sites of a block: the unit of work (and of a Dask task).
SITES_PER_BLOCK = 1024

#: At most this many rupture-site distances are held at once (float32:
#: 16 MiB): a block of sites is taken in parts of ``PAIRS_PER_BLOCK //
#: ruptures`` sites, or with more ruptures than that, against blocks of
#: ``PAIRS_PER_BLOCK // sites`` ruptures whose exact sums are merged.
PAIRS_PER_BLOCK = 1 << 22


def _as_ruptures(sources: Any) -> Ruptures:
    if isinstance(sources, Ruptures):
        return sources
    if isinstance(sources, (PointSource, AreaSource, FaultSource, Iterable)):
        return _ruptures(sources)
    raise TypeError(f"sources: expected a source, a list of sources or gmpe.Ruptures, got {type(sources).__name__}")


def _part(rup: Ruptures, part: slice) -> Ruptures:
    """The ruptures of a slice."""
    return Ruptures(magnitude=rup.magnitude[part], rate=rup.rate[part], mechanism=rup.mechanism[part],
                    corners=rup.corners[part], source=rup.source[part])


def _as_sites(sites: Any) -> Sites:
    if not isinstance(sites, Sites):
        raise TypeError(f"sites: expected gmpe.Sites, got {type(sites).__name__}")
    return sites


def _maximum_distance(maximum_distance: float | None) -> float:
    if maximum_distance is None:
        return np.inf
    d = float(maximum_distance)
    if not d > 0:  # NaN too
        raise ValueError(f"maximum_distance must be above 0 km (or None), got {maximum_distance!r}")
    return d


def _measures(imt) -> tuple[list, bool]:
    """The measures as a list, and whether one was given alone."""
    if isinstance(imt, (str, bytes, int, float, np.number)):
        return [imt], True
    names = list(imt)
    if not names:
        raise ValueError("imt: no intensity measure given")
    return names, False


def _level_rows(levels: npt.ArrayLike, n: int) -> np.ndarray:
    """One row of levels per measure, (n, L)."""
    lv = np.asarray(levels, dtype=np.float64)
    if lv.ndim == 1:
        return np.broadcast_to(_levels(lv), (n, lv.shape[0]))
    if lv.ndim != 2 or lv.shape[0] != n:
        raise ValueError(f"levels: expected one row of levels or one row per measure ({n}), got shape {lv.shape}")
    return np.stack([_levels(row) for row in lv])


def _groups(within: np.ndarray) -> list[tuple[np.ndarray, np.ndarray]]:
    """The sites of a block (the columns of `within`, ruptures x sites)
    grouped by the ruptures within their reach: (sites, ruptures) of each
    group that has any."""
    some = np.flatnonzero(within.any(axis=1))
    if some.size == 0:
        return []
    pattern = within[some].T                                               # (sites, ruptures in reach of any)
    _, group = np.unique(np.packbits(pattern, axis=1), axis=0, return_inverse=True)
    group = group.reshape(-1)
    order = np.argsort(group, kind="stable")
    starts = np.flatnonzero(np.diff(group[order], prepend=-1))
    groups = []
    for sites in np.split(order, starts[1:]):  # over the groups (a few per block)
        taken = some[pattern[sites[0]]]
        if taken.size:
            groups.append((np.sort(sites), taken))
    return groups


def _site_block_curves(coeffs: Coefficients, imts: list, rows: np.ndarray, rup: Ruptures, lon: np.ndarray,
                       lat: np.ndarray, v30: np.ndarray, maximum_distance: float, truncation, truncation_side,
                       investigation_time, threads, pairs_per_block: int) -> np.ndarray:
    """The curves (sites, IMT, L) of one file at a block of sites: rates, or
    probabilities with an investigation time.

    The sites are grouped by the ruptures within their reach, and each group
    takes those ruptures in one call, so that each pair within reach is
    computed once.  Where the ruptures are split into blocks too, the
    library's exact sums of each block are merged exactly and rounded once;
    where they are not, each site's curve comes from one call, rounded once
    there: the same bytes, whatever the blocks.
    """
    n_sites = len(lon)
    step = max(1, pairs_per_block // max(1, n_sites))
    if len(rup) > step and pairs_per_block >= len(rup):  # fewer sites at a time, all the ruptures in one block
        size = pairs_per_block // len(rup)
        return np.concatenate([
            _site_block_curves(coeffs, imts, rows, rup, lon[k:k + size], lat[k:k + size], v30[k:k + size],
                               maximum_distance, truncation, truncation_side, investigation_time, threads,
                               pairs_per_block)
            for k in range(0, n_sites, size)])  # over parts of the block of sites
    sites = np.column_stack([lon, lat])
    curves = np.zeros((n_sites, len(imts), rows.shape[-1]))
    if len(rup) <= step:  # one block of ruptures: each site's sum in one call
        d = _rjb(rup, sites, threads=threads)
        for where, taken in _groups(d <= maximum_distance):
            for i, imt in enumerate(imts):
                curves[where, i] = hazard_curves(coeffs, imt, rows[i], rup.magnitude[taken], rup.rate[taken],
                                                 d[taken][:, where], v30[where], rup.mechanism[taken],
                                                 truncation=truncation, truncation_side=truncation_side,
                                                 threads=threads)
        return _over_time(curves, investigation_time)
    empty = np.zeros(0)
    no_rupture = np.zeros((0, n_sites), np.float32)
    zero = [_curve_states(coeffs, imt, rows[i], empty, empty, no_rupture, v30, "U", truncation, truncation_side, 1)
            for i, imt in enumerate(imts)]
    total = [z[np.newaxis] for z in zero]
    for start in range(0, len(rup), step):  # over blocks of ruptures
        part = _part(rup, slice(start, start + step))
        d = _rjb(part, sites, threads=threads)
        groups = _groups(d <= maximum_distance)
        for i, imt in enumerate(imts):
            block = zero[i].copy()
            for where, taken in groups:
                block[where] = _curve_states(coeffs, imt, rows[i], part.magnitude[taken], part.rate[taken],
                                             d[taken][:, where], v30[where], part.mechanism[taken], truncation,
                                             truncation_side, threads)
            total[i] = _merge_states(np.concatenate([total[i], block[np.newaxis]]))
    for i in range(len(imts)):
        curves[:, i] = _merge_states(total[i], values=True)
    return _over_time(curves, investigation_time)


def _block_of_branches(coeffs: Coefficients | Branches, quantiles, imts, rows, rup, lon, lat, v30, kw) -> np.ndarray:
    """The curves of a block of sites: of one file, or the mean or quantiles over branches."""
    if isinstance(coeffs, Coefficients):
        branches = Branches([(coeffs, 1.0)])
    elif isinstance(coeffs, Branches):
        branches = coeffs
    else:
        raise TypeError(f"coeffs: expected a gmpe.Coefficients or gmpe.Branches, got {type(coeffs).__name__}")
    curves = [_site_block_curves(c, imts, rows, rup, lon, lat, v30, **kw) for c in branches.coefficients]
    if quantiles is None:
        return curves[0] if len(curves) == 1 else _weighted_mean(np.stack(curves), branches.weights)
    return weighted_quantiles(np.stack(curves), branches.weights, quantiles)


def _blocks(n: int, size: int) -> list[slice]:
    return [slice(k, min(k + size, n)) for k in range(0, n, size)] or [slice(0, 0)]


def hazard_curves_from_sources(coeffs: Coefficients | Branches, imt, levels: npt.ArrayLike, *, sources: Any,
                               sites: Sites, maximum_distance: float | None = MAXIMUM_DISTANCE,
                               truncation: float | None = None, truncation_side: str = "both",
                               investigation_time: float | None = None, quantiles: npt.ArrayLike | None = None,
                               threads: int | None = None, client: Any = None,
                               sites_per_block: int = SITES_PER_BLOCK,
                               progress: Callable[[int, int], None] | None = None) -> np.ndarray:
    """Hazard curves at sites from sources.

    The ruptures of the sources (`gmpe.ruptures`), their distances to the
    sites (`gmpe.rjb`, float32) and `gmpe.hazard_curves` of them, block by
    block: a block of sites at a time (`sites_per_block`) against blocks of
    ruptures of at most `PAIRS_PER_BLOCK` distances in all, so that memory
    holds a block, never all ruptures x sites.  A rupture whose rjb to a
    site is above `maximum_distance` contributes nothing to that site's
    curves: it is left out of that site's sum (site by site, not block by
    block).  Every block hands on the library's exact sums unrounded, which
    are merged exactly and rounded once per site, so that the bytes are
    those of one `gmpe.hazard_curves` call over the ruptures within reach
    of each site, whatever the blocks, the threads or the Dask cluster.

    Parameters
    ----------
    coeffs : Coefficients or Branches
        The coefficient file, or weighted files (the mean curves by weight,
        or with `quantiles` the weighted quantile curves, as
        `gmpe.Branches` says, over the quantity returned).
    imt : str or float, or a sequence of them
        The measure, or measures (then the curves have a measure axis).
    levels : array_like of float, shape (L,) or (len(imt), L)
        Levels above 0, one row for every measure or one per measure.
    sources : source, sequence of sources, or Ruptures
        As `gmpe.read_source_model` returns them, or their ruptures.
    sites : Sites
        The sites and their v30.
    maximum_distance : float or None, default 300
        km; None for no limit.
    truncation, truncation_side, investigation_time, threads
        As `gmpe.hazard_curves` takes them.
    quantiles : float or array_like of float, optional
        With `Branches` (or one file, a branch of weight 1): the weighted
        quantile curves in place of the mean, the quantile axis first.
    client : distributed.Client, optional
        Each block of sites a task on its cluster; the same bytes.
    sites_per_block : int, default `SITES_PER_BLOCK`
        Sites of a block.  The result does not depend on it.
    progress : callable, optional
        Called with (blocks done, blocks) as the blocks of sites finish.

    Returns
    -------
    numpy.ndarray of float64, shape ([Q,] S, [IMT,] L)
        Annual rates of exceedance, or probabilities with
        `investigation_time`; the measure axis when `imt` is a sequence.

    Raises
    ------
    ValueError, TypeError, PeriodNotFound
        As `gmpe.hazard_curves` and `gmpe.rjb` raise them, and a
        `maximum_distance` not above 0 or `sites_per_block` below 1.
    """
    imts, alone = _measures(imt)
    rows = _level_rows(levels, len(imts))
    rup = _as_ruptures(sources)
    s = _as_sites(sites)
    q = None if quantiles is None else _quantiles(quantiles)
    if isinstance(sites_per_block, bool) or not isinstance(sites_per_block, (int, np.integer)) or sites_per_block < 1:
        raise ValueError(f"sites_per_block must be an int above 0, got {sites_per_block!r}")
    kw = dict(maximum_distance=_maximum_distance(maximum_distance), truncation=truncation,
              truncation_side=truncation_side, investigation_time=_investigation_time(investigation_time),
              threads=threads, pairs_per_block=PAIRS_PER_BLOCK)
    # the errors of the inputs at once, on one site, before any block
    _block_of_branches(coeffs, q, imts, rows, _part(rup, slice(0, 1)), s.lon[:1], s.lat[:1], s.v30[:1], kw)
    blocks = _blocks(len(s), int(sites_per_block))
    parts: list[np.ndarray] = []
    if client is None:
        for k, b in enumerate(blocks):  # over blocks of sites
            parts.append(_block_of_branches(coeffs, q, imts, rows, rup, s.lon[b], s.lat[b], s.v30[b], kw))
            if progress is not None:
                progress(k + 1, len(blocks))
    else:
        from distributed import as_completed

        shared = client.scatter([coeffs, rup], broadcast=True)
        futures = [client.submit(_block_of_branches, shared[0], q, imts, rows, shared[1], s.lon[b], s.lat[b],
                                 s.v30[b], kw, pure=False) for b in blocks]
        order = {f.key: k for k, f in enumerate(futures)}
        results: list[np.ndarray | None] = [None] * len(futures)
        for done, f in enumerate(as_completed(futures), start=1):
            results[order[f.key]] = f.result()
            if progress is not None:
                progress(done, len(blocks))
        parts = results  # type: ignore[assignment]
    site_axis = 0 if q is None or q.ndim == 0 else 1
    curves = np.concatenate(parts, axis=site_axis)
    return curves[..., 0, :] if alone else curves


def uniform_hazard_spectrum_from_sources(coeffs: Coefficients | Branches, imts: Sequence[str | float],
                                         levels: npt.ArrayLike, poes: float | npt.ArrayLike, *, sources: Any,
                                         sites: Sites, quantiles: npt.ArrayLike | None = None, **kw):
    """Uniform hazard spectra at sites from sources.

    `gmpe.uniform_hazard_spectrum` of the curves of
    `hazard_curves_from_sources` (the distances computed once for all the
    measures): the same frame of ``site``, ``imt``, ``period``, ``poe`` and
    ``level`` (and ``quantile`` first with `quantiles`).

    Parameters
    ----------
    coeffs, imts, levels, poes
        As `gmpe.uniform_hazard_spectrum` takes them.
    sources, sites, quantiles, **kw
        As `hazard_curves_from_sources` takes them.

    Returns
    -------
    pandas.DataFrame
        As `gmpe.uniform_hazard_spectrum` returns it.
    """
    from ._maps import _imt_periods, _levels_at, _map_levels, _map_poes, _warn_not_reached

    first = coeffs.coefficients[0] if isinstance(coeffs, Branches) else coeffs
    periods, names = _imt_periods(first, imts)
    lv = _map_levels(levels)
    if lv.ndim == 2 and lv.shape[0] != len(periods):
        raise ValueError(f"levels: {lv.shape[0]} rows for {len(periods)} measures (one row per measure)")
    rows = np.broadcast_to(lv, (len(periods), lv.shape[-1]))
    p = _map_poes(poes).reshape(-1)
    q = None if quantiles is None else np.atleast_1d(_quantiles(quantiles))
    curves = hazard_curves_from_sources(coeffs, names, rows, sources=sources, sites=sites, quantiles=q, **kw)
    level, missing = _levels_at(curves, rows, p)                       # ([Q,] S, IMT, P)
    _warn_not_reached(missing, stacklevel=2)
    return spectrum_frame(level, periods, names, p, q)


def spectrum_frame(level: np.ndarray, periods: np.ndarray, names: list[str], poes: np.ndarray,
                   quantiles: np.ndarray | None = None):
    """The long frame of spectra ([Q,] S, IMT, P) as `gmpe.uniform_hazard_spectrum` gives it."""
    import pandas as pd

    grid = np.indices(level.shape).reshape(level.ndim, -1)
    columns = {}
    if level.ndim == 4:
        columns["quantile"] = quantiles[grid[0]]
    site, imt, poe = grid[-3:]
    columns.update(site=site, imt=pd.Categorical.from_codes(imt, categories=names), period=periods[imt],
                   poe=poes[poe], level=level.reshape(-1))
    return pd.DataFrame(columns)


def from_sources(name: str, positional: Sequence[Any], *args: Any, sources: Any = None, sites: Any = None,
                 **kw: Any):
    """`gmpe.hazard_curves` or `gmpe.uniform_hazard_spectrum` (`name`) given
    ``sources=`` and ``sites=`` in place of the positional magnitude, rate,
    rjb, v30 and mechanism (`positional`, which must all be None): the
    function of this module of the same name, with `args` and `kw`.

    Raises
    ------
    TypeError
        A positional rupture argument given as well, or one of `sources`
        and `sites` without the other.
    """
    if any(a is not None for a in positional):
        raise TypeError(f"{name}: give the ruptures as magnitude, rate, rjb, v30 and mechanism, or as sources= "
                        f"and sites=, not both")
    if sources is None or sites is None:
        raise TypeError(f"{name}: sources= and sites= go together: {'sites' if sites is None else 'sources'} "
                        f"is missing")
    call = {"hazard_curves": hazard_curves_from_sources,
            "uniform_hazard_spectrum": uniform_hazard_spectrum_from_sources}[name]
    return call(*args, sources=sources, sites=sites, **kw)
