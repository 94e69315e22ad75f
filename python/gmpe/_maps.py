"""Hazard maps (the level a curve reaches at a given rate or probability) and
uniform hazard spectra."""

from __future__ import annotations

import warnings
from collections.abc import Sequence

import numpy as np
import numpy.typing as npt

__all__ = ["hazard_maps", "uniform_hazard_spectrum", "NotReachedWarning"]


class NotReachedWarning(RuntimeWarning):
    """A curve does not reach a value of `poes` within its levels: the map is
    NaN there."""


def _map_levels(levels: npt.ArrayLike) -> np.ndarray:
    """Levels of one row (L,) or one row per measure (IMT, L): finite, above
    0, each row's levels distinct."""
    lv = np.asarray(levels, dtype=np.float64)
    if lv.ndim not in (1, 2) or lv.shape[-1] < 2:
        raise ValueError(f"levels: expected at least 2 levels, in one row or one row per measure, "
                         f"got shape {lv.shape}")
    bad = ~(np.isfinite(lv) & (lv > 0))
    if bad.any():
        first = tuple(int(i) for i in np.argwhere(bad)[0])
        raise ValueError(f"levels: {int(bad.sum())} not finite and above 0, the first at {first}: "
                         f"{lv[first]!r}")
    if np.any(np.diff(np.sort(lv, axis=-1), axis=-1) == 0):
        raise ValueError("levels: a level given twice in one row")
    return lv


def _map_poes(poes: npt.ArrayLike) -> np.ndarray:
    p = np.asarray(poes, dtype=np.float64)
    if p.ndim > 1:
        raise ValueError(f"poes: expected one value or a sequence of them, got shape {p.shape}")
    bad = ~(np.isfinite(p) & (p > 0))
    if bad.any():
        first = int(np.flatnonzero(bad.reshape(-1))[0])
        raise ValueError(f"poes: {int(bad.sum())} not finite and above 0, the first at {first}: "
                         f"{p.reshape(-1)[first]!r}")
    return p


def _check_map(curve_shape: tuple[int, ...], lv: np.ndarray) -> None:
    """Curves of shape (S, L) or (S, IMT, L) whose levels `lv` are one row or
    one row per measure."""
    if len(curve_shape) not in (2, 3):
        raise ValueError(f"curves: expected shape (sites, levels) or (sites, measures, levels), "
                         f"got {curve_shape}")
    if curve_shape[-1] != lv.shape[-1]:
        raise ValueError(f"curves: {curve_shape[-1]} values per curve for {lv.shape[-1]} levels")
    if lv.ndim == 2 and (len(curve_shape) != 3 or curve_shape[1] != lv.shape[0]):
        raise ValueError(f"levels: {lv.shape[0]} rows (one per measure) for curves of shape {curve_shape}")


def _levels_at(curves: np.ndarray, lv: np.ndarray, p: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """The map of curves (..., L) at the values p (P,): (..., P), and where a
    finite curve does not reach a value (NaN there)."""
    order = np.argsort(lv, axis=-1, kind="stable")
    ascending = np.take_along_axis(lv, order, axis=-1)[..., np.newaxis, :]    # (..., 1, L)
    c = np.take_along_axis(curves, np.broadcast_to(order, curves.shape), axis=-1)[..., np.newaxis, :]
    n = c.shape[-1]
    target = p[:, np.newaxis]                                                  # (P, 1)
    above = c >= target                                                        # (..., P, L)
    c = np.broadcast_to(c, above.shape)
    ascending = np.broadcast_to(ascending, above.shape)

    def at(a: np.ndarray, index: np.ndarray) -> np.ndarray:
        return np.take_along_axis(a, index[..., np.newaxis], axis=-1)[..., 0]

    # k: the highest level at which the curve is at the value or above
    k = n - 1 - np.argmax(above[..., ::-1], axis=-1)
    k1 = np.minimum(k + 1, n - 1)
    c_k, c_k1, level_k, level_k1 = at(c, k), at(c, k1), at(ascending, k), at(ascending, k1)
    at_top = k == n - 1
    # nowhere at the value or above, or above it still at the highest level
    reached = above.any(axis=-1) & ~(at_top & (c_k > p))
    # the value met at level k, or the curve falling to 0 after it: that level
    at_k = at_top | (c_k == p) | (c_k1 <= 0)
    with np.errstate(divide="ignore", invalid="ignore"):
        # c_k > p > c_k1 > 0: ln level linear in ln curve between the two levels
        t = (np.log(p) - np.log(c_k)) / (np.log(c_k1) - np.log(c_k))
        x_k = np.log(level_k)
        between = np.exp(x_k + t * (np.log(level_k1) - x_k))
    finite = np.isfinite(curves).all(axis=-1)[..., np.newaxis]
    level = np.where(reached & finite, np.where(at_k, level_k, between), np.nan)
    return level, finite & ~reached


def _warn_not_reached(missing: np.ndarray, stacklevel: int) -> None:
    """A NotReachedWarning where values are missing; `stacklevel` as
    `warnings.warn` would take it in the function that calls this one."""
    if missing.any():
        first = tuple(int(i) for i in np.argwhere(missing)[0])
        warnings.warn(f"hazard_maps: {int(missing.sum())} of {missing.size} values NaN, where the curve "
                      f"does not reach the value of poes within its levels (the first at {first}); "
                      f"widen the levels", NotReachedWarning, stacklevel=stacklevel + 1)


def _map_block(curves: np.ndarray, lv: np.ndarray, p: np.ndarray, scalar: bool, stacklevel: int) -> np.ndarray:
    level, missing = _levels_at(np.asarray(curves, dtype=np.float64), lv, p)
    _warn_not_reached(missing[..., 0] if scalar else missing, stacklevel + 1)
    return level[..., 0] if scalar else level


def _map_inputs(curve_shape: tuple[int, ...], levels, poes) -> tuple[np.ndarray, np.ndarray, bool]:
    """The checked levels (as they broadcast against the curves) and poes
    (1-d), and whether poes was one value."""
    lv = _map_levels(levels)
    p = _map_poes(poes)
    _check_map(curve_shape, lv)
    if lv.ndim == 1 and len(curve_shape) == 3:
        lv = lv[np.newaxis, :]
    return lv, p.reshape(-1), p.ndim == 0


def hazard_maps(curves: npt.ArrayLike, levels: npt.ArrayLike, poes: float | npt.ArrayLike) -> np.ndarray:
    """The level at which each hazard curve reaches each value of `poes`.

    The values of `poes` are taken as the same quantity as the curves: annual
    rates of exceedance, or probabilities of exceedance when the curves were
    computed with an ``investigation_time``.  Between two levels the curve
    is interpolated log-log, as is the convention for hazard maps: ln of the
    curve linear in ln of the level.  Where the curve takes the value over
    an interval of levels, the map is the highest of them; where it falls
    from a value above 0 to 0 (above a truncation), the log-log line falls
    at once, and the map is the last level above 0.

    Parameters
    ----------
    curves : array_like of float, shape (S, L) or (S, IMT, L)
        Hazard curves, as `gmpe.hazard_curves` returns them: a curve per
        site (and per intensity measure), a value per level.
    levels : array_like of float, shape (L,) or (IMT, L)
        The levels of the curves, above 0, in any order: one row for all
        curves, or one row per measure of curves of shape (S, IMT, L).
    poes : float or array_like of float, shape (P,)
        The rates or probabilities at which to read the curves, above 0.

    Returns
    -------
    numpy.ndarray of float64, shape (S, [IMT,] P)
        The levels, in the levels' unit; without the last axis when `poes`
        is one number.  NaN where a curve is NaN, and, with a
        `NotReachedWarning`, where a curve does not reach the value within
        its levels: above the curve at its lowest level or below it at its
        highest (widen the levels).

    Raises
    ------
    ValueError
        Curves of another shape, levels not finite and above 0 or given
        twice in a row, values of `poes` not finite and above 0.

    Examples
    --------
    >>> gmpe.hazard_maps([[1e-2, 1e-3, 1e-4]], [0.1, 0.2, 0.4], [1e-3, 3e-4])  # doctest: +SKIP
    array([[0.2       , 0.28736...]])
    """
    c = np.asarray(curves, dtype=np.float64)
    lv, p, scalar = _map_inputs(c.shape, levels, poes)
    return _map_block(c, lv, p, scalar, stacklevel=2)


def _imt_periods(coeffs, imts) -> tuple[np.ndarray, list[str]]:
    """The periods (float32) and names of the measures of a spectrum: PGA
    and spectral accelerations, each once."""
    from ._core import _imt_name, _period_array

    names = [imts] if isinstance(imts, (str, bytes, float, int, np.number)) else list(imts)
    if not names:
        raise ValueError("imts: no intensity measure given")
    periods = np.asarray(_period_array(np.array(names, dtype=object), coeffs), dtype=np.float32).reshape(-1)
    if np.isnan(periods).any():
        raise ValueError(f"imts: {names[int(np.flatnonzero(np.isnan(periods))[0])]!r} is no measure")
    if (periods < 0).any():
        raise ValueError(f"imts: {names[int(np.flatnonzero(periods < 0)[0])]!r}: a uniform hazard spectrum "
                         f"is of PGA and spectral accelerations, not of PGV")
    values, counts = np.unique(periods, return_counts=True)
    if (counts > 1).any():
        raise ValueError(f"imts: {_imt_name(values[counts > 1][0])} given more than once")
    return periods, [_imt_name(t) for t in periods]


def uniform_hazard_spectrum(coeffs, imts: Sequence[str | float], levels: npt.ArrayLike,
                            poes: float | npt.ArrayLike, magnitude: npt.ArrayLike = None, rate: npt.ArrayLike = None,
                            rjb: npt.ArrayLike = None, v30: npt.ArrayLike = None, mechanism: npt.ArrayLike = None,
                            **kw):
    """Uniform hazard spectra: at each site, the level of each measure that
    is exceeded at each value of `poes`.

    For each measure, the hazard curves of the sites (one
    `gmpe.hazard_curves` call per measure, over all sites and ruptures),
    then `hazard_maps` of them at `poes` (log-log interpolation between
    levels; NaN, with a warning, where a curve does not reach the value).

    Parameters
    ----------
    coeffs : Coefficients or Branches
        The coefficient file, or weighted alternative files: then the mean
        curves by weight (or, with ``quantiles=``, the weighted quantile
        curves) are read.
    imts : sequence of str or float
        The measures of the spectrum: ``"PGA"`` (period 0), ``"SA(T)"`` or
        periods in s, each once, with rows in the file.  A spectrum is of
        accelerations: PGV is refused.
    levels : array_like of float, shape (L,) or (len(imts), L)
        Levels in g, above 0: one row for every measure, or one per measure.
    poes : float or array_like of float, shape (P,)
        Annual rates of exceedance, or probabilities in
        ``investigation_time`` years when it is given.
    magnitude, rate, rjb, v30, mechanism
        The ruptures and sites, as `gmpe.hazard_curves` takes them.
    **kw
        ``truncation``, ``truncation_side``, ``investigation_time`` and
        ``threads``, as `gmpe.hazard_curves` takes them, and ``quantiles``
        (with `Branches`): a sequence of quantiles in [0, 1].

    Returns
    -------
    pandas.DataFrame
        One row per site, measure and value of `poes` (in that order):
        ``site`` (the site's index), ``imt`` (``"PGA"`` or ``"SA(T)"``),
        ``period`` (s, float32, 0 for PGA), ``poe`` and ``level`` (g, NaN
        where the curve does not reach it).  With ``quantiles``, a first
        column ``quantile`` and the rows of each quantile in turn.

    Raises
    ------
    ValueError
        PGV or a measure given twice, levels of another shape than above,
        and the errors of `gmpe.hazard_curves` and `hazard_maps`.
    PeriodNotFound
        A measure the file has no row for.
    """
    if "sources" in kw or "sites" in kw:  # the ruptures from sources, the distances to sites
        from ._source_hazard import from_sources
        return from_sources("uniform_hazard_spectrum", (magnitude, rate, rjb, v30, mechanism), coeffs, imts,
                            levels, poes, **kw)
    import pandas as pd

    from ._branches import Branches, hazard_curves_of

    first = coeffs.coefficients[0] if isinstance(coeffs, Branches) else coeffs
    periods, names = _imt_periods(first, imts)
    lv = _map_levels(levels)
    if lv.ndim == 2 and lv.shape[0] != len(periods):
        raise ValueError(f"levels: {lv.shape[0]} rows for {len(periods)} measures (one row per measure)")
    rows = np.broadcast_to(lv, (len(periods), lv.shape[-1]))
    p = _map_poes(poes).reshape(-1)
    if kw.get("quantiles") is not None:
        kw["quantiles"] = np.atleast_1d(np.asarray(kw["quantiles"], dtype=np.float64))
    curves = np.stack([hazard_curves_of(coeffs, names[i], rows[i], magnitude, rate, rjb, v30, mechanism, **kw)
                       for i in range(len(names))], axis=-2)                  # ([Q,] S, IMT, L)
    level, missing = _levels_at(curves, rows, p)                                  # ([Q,] S, IMT, P)
    _warn_not_reached(missing, stacklevel=2)
    grid = np.indices(level.shape).reshape(level.ndim, -1)
    columns = {}
    if level.ndim == 4:
        columns["quantile"] = kw["quantiles"][grid[0]]
    site, imt, poe = grid[-3:]
    columns.update(site=site, imt=pd.Categorical.from_codes(imt, categories=names),
                   period=periods[imt], poe=p[poe], level=level.reshape(-1))
    return pd.DataFrame(columns)
