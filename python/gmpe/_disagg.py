"""Disaggregation of the hazard at a level: the contribution of each bin of
magnitude, distance and epsilon (and mechanism) to the rate of exceeding
it, computed by the library (hazard_disagg.h)."""

from __future__ import annotations

from collections.abc import Sequence

import numpy as np
import numpy.typing as npt

from . import _gmpe
from ._core import Coefficients, _check_range, _one_warning_per_call, _threads

__all__ = ["disaggregation", "Disaggregation", "MECHANISMS", "CURVE_LEVELS", "PGV_CURVE_LEVELS"]

#: The mechanisms of the last axis of `Disaggregation.rates_by_mechanism`,
#: in the library's order.
MECHANISMS = tuple(letter for letter, _, _ in _gmpe.MECHANISMS)

#: The levels (g) of the hazard curves from which `disaggregation` reads the
#: level of a `poe`, unless given: 60 a decade from 1e-5 to 10 g, evenly on a
#: log axis (the level read log-log between two of them; its rate of
#: exceedance is the poe within some tenths of a percent where the curve
#: bends most, near a truncation's cut).
CURVE_LEVELS = np.geomspace(1e-5, 10.0, 361)

#: The same for PGV, cm/s: 60 a decade from 1e-3 to 1e3 cm/s.
PGV_CURVE_LEVELS = np.geomspace(1e-3, 1e3, 361)

_F64_COMPARE = (np.float64, np.float64, np.bool_)


def _edges(edges: npt.ArrayLike, name: str) -> np.ndarray:
    """Bin edges: at least two, finite and strictly ascending."""
    a = np.asarray(edges, dtype=np.float64)
    if a.ndim != 1 or len(a) < 2:
        raise ValueError(f"{name}: expected the edges of the bins, at least 2 in one row, got shape {a.shape}")
    _check_range(a, name, ~np.isfinite(a), "finite")
    bad = ~(np.diff(a) > 0)
    if bad.any():
        i = int(np.argmax(bad)) + 1
        raise ValueError(f"{name}: the edges must be strictly ascending: index {i} ({a[i]!r}) is not above "
                         f"the one before it ({a[i - 1]!r})")
    return np.require(a, np.float64, ["C", "A"])


def _within(a: np.ndarray, edges: np.ndarray) -> np.ndarray:
    """Where the values, as given (a float32 widened, not the edges rounded),
    lie within the outer edges."""
    return (np.greater_equal(a, edges[0], signature=_F64_COMPARE)
            & np.less_equal(a, edges[-1], signature=_F64_COMPARE))


def _check_bins(m: np.ndarray, rjb: np.ndarray, bins: tuple[np.ndarray, ...],
                origin: tuple[int, int] | None = None) -> None:
    """Magnitudes and distances within their bins (ValueError naming the
    first that is not, of a block at `origin` by its index in the whole)."""
    mag, dist = bins[0], bins[1]
    _check_range(m, "magnitude", ~_within(m, mag), f"within mag_bins [{mag[0]:g}, {mag[-1]:g}]",
                 None if origin is None else origin[:1])
    _check_range(rjb, "rjb", rjb < 0, ">= 0 km", origin)
    _check_range(rjb, "rjb", ~_within(rjb, dist), f"within dist_bins [{dist[0]:g}, {dist[-1]:g}] km", origin)


def _site_levels(level: npt.ArrayLike, n_site: int) -> np.ndarray:
    """One level per site (one for all when a scalar), finite and above 0."""
    a = np.asarray(level, dtype=np.float64)
    if a.ndim > 1 or (a.ndim == 1 and len(a) != n_site):
        raise ValueError(f"level: expected one level for every site or one per site ({n_site}), "
                         f"got shape {a.shape}")
    _check_range(a, "level", ~(np.isfinite(a) & (a > 0)), "finite and above 0")
    return np.require(np.broadcast_to(a, (n_site,)), np.float64, ["C", "A"])


def _poe_value(poe) -> np.ndarray:
    p = np.asarray(poe, dtype=np.float64)
    if p.ndim != 0:
        raise ValueError(f"poe: expected one rate or probability of exceedance, got shape {p.shape}")
    if not (np.isfinite(p) and p > 0):
        raise ValueError(f"poe must be finite and above 0, got {poe!r}")
    return p


def _curve_levels(curve_levels: npt.ArrayLike | None, period: float) -> np.ndarray:
    if curve_levels is not None:
        return np.asarray(curve_levels, dtype=np.float64)
    return PGV_CURVE_LEVELS if period < 0 else CURVE_LEVELS


def _branches_of(coeffs):
    from ._branches import Branches

    if isinstance(coeffs, Coefficients):
        return Branches([(coeffs, 1.0)])
    if isinstance(coeffs, Branches):
        return coeffs
    raise TypeError(f"coeffs: expected a gmpe.Coefficients or gmpe.Branches, got {type(coeffs).__name__}")


def _arguments(level, poe, mag_bins, dist_bins, eps_bins, truncation, truncation_side, investigation_time):
    """The keywords checked: the bins, the truncation, its side and the
    investigation time, before any work."""
    from ._hazard import _investigation_time, _side, _truncation

    if (level is None) == (poe is None):
        raise ValueError("give exactly one of level (the level at each site) and poe (the rate or probability "
                         "whose level is read from each site's curve)" +
                         ("; both were given" if level is not None else ""))
    bins = (_edges(mag_bins, "mag_bins"), _edges(dist_bins, "dist_bins"), _edges(eps_bins, "eps_bins"))
    return bins, _truncation(truncation), _side(truncation_side), _investigation_time(investigation_time)


def _library(coeffs: Coefficients, period: float, levels: np.ndarray, m, rate, rjb, v30, mech,
             bins: tuple[np.ndarray, ...], truncation, side: str, threads: int, states: bool):
    """The library's disaggregation of one file: (total (S, M, D, E), by
    mechanism (S, M, D, E, K)), or with states its exact sums (site, cell,
    states) and the number of sites."""
    from ._hazard import _for_library

    letters = _gmpe.mechanism_letters(mech).tobytes()
    out = _gmpe.disaggregation(coeffs._table.state, period, _for_library(levels, np.float64),
                               _for_library(m, np.float64), _for_library(rate, np.float64),
                               _for_library(rjb, rjb.dtype), _for_library(v30, np.float32), letters, *bins,
                               truncation, side, threads, states)
    return (*out, rjb.shape[1]) if states else out


def _stacked(total, by_mechanism):
    """The totals as a last entry of the mechanisms' axis: (..., K + 1)."""
    return np.concatenate([by_mechanism, total[..., np.newaxis]], axis=-1)


def _split(values):
    """The totals and the mechanisms of stacked values (`_stacked`): numpy
    arrays of their own, C-contiguous, or Dask arrays."""
    total, by_mechanism = values[..., -1], values[..., :-1]
    if isinstance(values, np.ndarray):
        return np.ascontiguousarray(total), np.ascontiguousarray(by_mechanism)
    return total, by_mechanism


def _with_missing_levels(values, levels):
    """NaN in every bin of the sites whose level is NaN (a poe that the
    curve does not reach); numpy or Dask arrays alike."""
    missing = levels != levels
    if isinstance(values, np.ndarray):
        return np.where(missing[:, np.newaxis, np.newaxis, np.newaxis, np.newaxis], np.nan, values)
    import dask.array as da

    return da.where(missing[:, np.newaxis, np.newaxis, np.newaxis, np.newaxis], np.nan, values)


def _weighted(values: list, weights: np.ndarray):
    """The values of one branch as they are; of several the mean by weight,
    added in the order of the branches as the mean curves are."""
    from ._branches import _weighted_mean

    return values[0] if len(values) == 1 else _weighted_mean(values, weights)


def _centres(edges: np.ndarray) -> np.ndarray:
    return (edges[:-1] + edges[1:]) / 2


class Disaggregation:
    """The contributions of the bins of magnitude, distance and epsilon (and
    mechanism) to the rate of exceeding a level at each site.

    Made by `gmpe.disaggregation` (numpy arrays) and
    `gmpe.dask.disaggregation` (Dask arrays: `compute` gives the numpy one).
    Bin ``[i, j, k]`` is magnitudes ``mag_bins[i]`` to ``mag_bins[i + 1]``,
    distances ``dist_bins[j]`` to ``dist_bins[j + 1]`` and deviates
    ``eps_bins[k]`` to ``eps_bins[k + 1]``, the first and the last bins of
    epsilon reaching beyond their outer edges.

    Attributes
    ----------
    rates : numpy.ndarray of float64, shape (S, M, D, E)
        The annual rate of exceeding the site's level that comes from each
        bin; over the bins it adds up to the hazard curve at the level.
    rates_by_mechanism : numpy.ndarray of float64, shape (S, M, D, E, 4)
        The same by mechanism, the last axis in the order of `mechanisms`.
    probabilities, probabilities_by_mechanism
        With an ``investigation_time`` t, each bin's rate as the Poisson
        probability 1 − e^(−rate t) (by the library's expm1).
    level : numpy.ndarray of float64, shape (S,)
        The level at each site (read from its curve for a `poe`; NaN where
        the curve does not reach it, and then NaN in every bin).
    mag_bins, dist_bins, eps_bins : numpy.ndarray of float64
        The edges.
    mechanisms : tuple of str
        ``("U", "S", "N", "R")``.
    imt : str or float
        The intensity measure, as given.
    poe : float or None
        The rate or probability of exceedance the levels were read at.
    investigation_time : float or None
        Years.
    """

    __slots__ = ("_rates", "_by_mechanism", "_level", "_bins", "_imt", "_poe", "_t")

    def __init__(self, rates, rates_by_mechanism, level, bins: tuple[np.ndarray, ...], *, imt=None,
                 poe: float | None = None, investigation_time: float | None = None) -> None:
        for name, value in (("_rates", rates), ("_by_mechanism", rates_by_mechanism), ("_level", level),
                            ("_bins", tuple(bins)), ("_imt", imt), ("_poe", poe), ("_t", investigation_time)):
            object.__setattr__(self, name, value)

    def __setattr__(self, name: str, value) -> None:
        raise AttributeError(f"a Disaggregation cannot be changed: cannot set {name!r}")

    def __reduce__(self):
        return (_rebuilt, (self._rates, self._by_mechanism, self._level, self._bins, self._imt, self._poe, self._t))

    rates = property(lambda self: self._rates, doc="(S, M, D, E) annual rates by bin.")
    rates_by_mechanism = property(lambda self: self._by_mechanism, doc="(S, M, D, E, 4) annual rates by bin "
                                  "and mechanism.")
    level = property(lambda self: self._level, doc="(S,) the level of each site.")
    mag_bins = property(lambda self: self._bins[0], doc="The edges of the magnitude bins.")
    dist_bins = property(lambda self: self._bins[1], doc="The edges of the distance bins, km.")
    eps_bins = property(lambda self: self._bins[2], doc="The edges of the epsilon bins.")
    imt = property(lambda self: self._imt, doc="The intensity measure, as given.")
    poe = property(lambda self: self._poe, doc="The rate or probability the levels were read at, or None.")
    investigation_time = property(lambda self: self._t, doc="Years, or None.")
    mechanisms = MECHANISMS

    def _probability(self, rates):
        from ._hazard import _over_time

        if self._t is None:
            raise AttributeError("probabilities: the disaggregation was made without an investigation_time")
        return _over_time(rates, self._t)

    @property
    def probabilities(self):
        """(S, M, D, E) each bin's rate as a probability in `investigation_time` years."""
        return self._probability(self._rates)

    @property
    def probabilities_by_mechanism(self):
        """(S, M, D, E, 4) the same by mechanism."""
        return self._probability(self._by_mechanism)

    @property
    def lazy(self) -> bool:
        """Whether the arrays are Dask's (`compute` them)."""
        return not isinstance(self._rates, np.ndarray)

    def compute(self, **kwargs) -> Disaggregation:
        """The disaggregation of numpy arrays: the Dask arrays computed in one
        pass (keywords to `dask.compute`); itself when they are numpy's."""
        if not self.lazy:
            return self
        import dask

        rates, by_mechanism, level = dask.compute(self._rates, self._by_mechanism, self._level, **kwargs)
        return Disaggregation(rates, by_mechanism, level, self._bins, imt=self._imt, poe=self._poe,
                              investigation_time=self._t)

    def _numpy(self, what: str) -> np.ndarray:
        if self.lazy:
            raise TypeError(f"{what}: the disaggregation is of Dask arrays: compute() it first")
        return self._rates

    @property
    def centres(self) -> dict[str, np.ndarray]:
        """The centres of the bins: ``"magnitude"``, ``"distance"``, ``"epsilon"``."""
        return {name: _centres(edges) for name, edges in zip(("magnitude", "distance", "epsilon"), self._bins)}

    @property
    def mean(self) -> dict[str, np.ndarray]:
        """The mean magnitude, distance and epsilon of each site, (S,) each.

        Each is the mean of its marginal distribution, weighted by the
        contributions: Σ centre · rate / Σ rate over the bins, with the bins'
        centres (those of the outer epsilon bins between their two edges).
        NaN where nothing contributes or the rates are NaN.
        """
        r = self._numpy("mean")
        total = r.sum(axis=(1, 2, 3))
        c = self.centres
        marginals = {"magnitude": r.sum(axis=(2, 3)), "distance": r.sum(axis=(1, 3)), "epsilon": r.sum(axis=(1, 2))}
        out = {}
        with np.errstate(divide="ignore", invalid="ignore"):
            for name, marginal in marginals.items():
                mean = (marginal * c[name]).sum(axis=-1) / total
                out[name] = np.where(total > 0, mean, np.nan)
        return out

    @property
    def mode(self) -> dict[str, np.ndarray]:
        """The centres of the modal bin of each site, (S,) each.

        The bin of magnitude, distance and epsilon together that contributes
        most (of equal ones the first, in the order of the axes); NaN where
        nothing contributes or the rates are NaN.
        """
        r = self._numpy("mode")
        n_site = r.shape[0]
        flat = r.reshape(n_site, -1)
        ok = ~np.isnan(flat).any(axis=1) & (flat.sum(axis=1) > 0) if flat.shape[1] else np.zeros(n_site, bool)
        at = np.unravel_index(np.argmax(flat, axis=1), r.shape[1:]) if n_site else (np.zeros(0, int),) * 3
        c = self.centres
        return {name: np.where(ok, c[name][k], np.nan) for name, k in zip(("magnitude", "distance", "epsilon"), at)}

    def to_frame(self, by_mechanism: bool = False):
        """The bins as a table, one row per site and bin (and mechanism).

        Parameters
        ----------
        by_mechanism : bool, default False
            A row per mechanism too.

        Returns
        -------
        pandas.DataFrame
            Columns ``site``, ``level``, ``magnitude``, ``distance`` and
            ``epsilon`` (the bins' centres; the edges are in ``attrs``),
            ``mechanism`` (with `by_mechanism`), ``rate``, ``probability``
            (with an investigation time) and ``contribution``, the fraction
            of the site's rate of exceedance; in C order of site, magnitude,
            distance, epsilon (and mechanism).
        """
        import pandas as pd

        total = self._numpy("to_frame").sum(axis=(1, 2, 3))
        r = self._by_mechanism if by_mechanism else self._rates
        grid = np.indices(r.shape).reshape(r.ndim, -1)
        c = self.centres
        columns = {"site": grid[0], "level": self._level[grid[0]], "magnitude": c["magnitude"][grid[1]],
                   "distance": c["distance"][grid[2]], "epsilon": c["epsilon"][grid[3]]}
        if by_mechanism:
            columns["mechanism"] = pd.Categorical.from_codes(grid[4], categories=list(MECHANISMS))
        columns["rate"] = r.reshape(-1)
        if self._t is not None:
            columns["probability"] = self._probability(r).reshape(-1)
        with np.errstate(divide="ignore", invalid="ignore"):
            columns["contribution"] = r.reshape(-1) / total[grid[0]]
        frame = pd.DataFrame(columns)
        frame.attrs.update(mag_bins=self.mag_bins, dist_bins=self.dist_bins, eps_bins=self.eps_bins,
                           imt=self._imt, poe=self._poe, investigation_time=self._t)
        return frame

    def __repr__(self) -> str:
        shape = tuple(self._rates.shape)
        return (f"gmpe.Disaggregation(sites={shape[0]}, bins={shape[1:]}, imt={self._imt!r}"
                + (f", poe={self._poe!r}" if self._poe is not None else "")
                + (f", investigation_time={self._t!r}" if self._t is not None else "")
                + (", lazy" if self.lazy else "") + ")")


def _rebuilt(rates, by_mechanism, level, bins, imt, poe, t) -> Disaggregation:
    return Disaggregation(rates, by_mechanism, level, bins, imt=imt, poe=poe, investigation_time=t)


def disaggregation(coeffs, imt, magnitude: npt.ArrayLike, rate: npt.ArrayLike, rjb: npt.ArrayLike,
                   v30: npt.ArrayLike, mechanism: npt.ArrayLike, *, level: float | npt.ArrayLike | None = None,
                   poe: float | None = None, mag_bins: Sequence[float] | npt.ArrayLike,
                   dist_bins: Sequence[float] | npt.ArrayLike, eps_bins: Sequence[float] | npt.ArrayLike,
                   truncation: float | None = None, truncation_side: str = "both",
                   investigation_time: float | None = None, threads: int | None = None,
                   curve_levels: npt.ArrayLike | None = None) -> Disaggregation:
    """Disaggregation of the hazard at each site: the contribution of each
    bin of magnitude, distance and epsilon (and mechanism) to the annual
    rate of exceeding a level.

    For rupture r and site s, ε* = (ln level − ln y) / σ is the deviate of
    the level, formed as `gmpe.hazard_curves` forms it.  The rupture's
    probability of exceeding the level is split over the epsilon bins above
    ε*: bin [e1, e2] takes the normal probability between max(e1, ε*) and
    e2, cut and renormalised as `truncation` and `truncation_side` cut the
    distribution, the first and the last bins taking what lies beyond their
    outer edges.  Each bin's term rate · probability goes to the magnitude
    bin of the rupture, the distance bin of rjb[r, s] and the rupture's
    mechanism; the library sums the terms of each bin exactly and rounds
    once (``hazard_disagg.h``), so that the bytes do not depend on the
    threads, the order of the ruptures or the platform, and the bins add up
    to ``gmpe.hazard_curves`` at the level within a few units in the last
    place.

    Parameters
    ----------
    coeffs : Coefficients or Branches
        The coefficient file, or weighted alternative files: then the mean
        of the files' disaggregations by weight (at the level of the mean
        curve for a `poe`).
    imt : str or float
        One intensity measure, as `gmpe.hazard_curves` takes it.
    magnitude, rate, rjb, v30, mechanism
        The ruptures and sites, as `gmpe.hazard_curves` takes them.
    level : float or array_like of float, shape (S,), optional
        The level at every site, or at each, in the measure's unit (g, or
        cm/s for PGV); finite and above 0.
    poe : float, optional
        Instead of `level`: an annual rate of exceedance, or a probability
        in `investigation_time` years when it is given.  The level of each
        site is where its hazard curve, computed at `curve_levels`, reaches
        it (`gmpe.hazard_maps`: log-log between levels; NaN, with a
        `gmpe.NotReachedWarning`, where the curve does not reach it, and
        then NaN in every bin of the site).  Exactly one of `level` and
        `poe`.
    mag_bins, dist_bins, eps_bins : array_like of float
        The edges of the bins, each at least 2, finite and strictly
        ascending; distances in km.  A magnitude or distance falls in
        [e_i, e_{i+1}), the last bin closed, as ``numpy.histogram`` bins
        (the values as given, not rounded to float32); each must lie within
        its bins, so that no part of the hazard is left out.
    truncation : float, optional
        Truncation of the distribution, standard deviations (see
        `gmpe.poe`).
    truncation_side : {"both", "upper"}, default "both"
        Where `truncation` cuts.
    investigation_time : float, optional
        Years: each bin's rate also as a probability (``.probabilities``),
        and `poe` a probability in this time.
    threads : int, optional
        Threads of the library's pool; the result does not depend on it.
    curve_levels : array_like of float, optional
        The levels of the curves from which a `poe`'s level is read; by
        default `CURVE_LEVELS` (g), or `PGV_CURVE_LEVELS` (cm/s) for PGV.

    Returns
    -------
    Disaggregation
        ``.rates`` (S, M, D, E), ``.rates_by_mechanism`` (S, M, D, E, 4),
        ``.probabilities`` with an investigation time, ``.mean`` and
        ``.mode`` (mappings of "magnitude", "distance" and "epsilon" to one
        value per site), ``.to_frame()``.

    Raises
    ------
    ValueError
        Neither or both of `level` and `poe`; bins that are not at least 2
        finite ascending edges; a magnitude or distance outside its bins; a
        level not finite and above 0; and the errors of
        `gmpe.hazard_curves`.
    PeriodNotFound
        A measure the file has no row for.

    Warns
    -----
    OutOfRangeWarning
        Once, for inputs outside `gmpe.plausible_ranges`, as
        `gmpe.hazard_curves` gives it.
    NotReachedWarning
        For a `poe` that a site's curve does not reach within
        `curve_levels`.

    Examples
    --------
    >>> d = gmpe.disaggregation(c, "PGA", m, rate, rjb, 760.0, "S", poe=0.002, investigation_time=50,
    ...                         mag_bins=[5, 6, 7, 8], dist_bins=[0, 20, 50, 100, 200],
    ...                         eps_bins=[-2, -1, 0, 1, 2])           # doctest: +SKIP
    >>> d.mean["magnitude"], d.mode["distance"]                       # doctest: +SKIP
    """
    from ._branches import hazard_curves_of
    from ._hazard import _period, _prepare
    from ._maps import _map_block, _map_inputs

    branches = _branches_of(coeffs)
    bins, n, side, t = _arguments(level, poe, mag_bins, dist_bins, eps_bins, truncation, truncation_side,
                                  investigation_time)
    periods = [_period(c, imt) for c in branches.coefficients]
    with _one_warning_per_call():
        m, rate_a, rjb_a, v30_a, mech = _prepare(branches.coefficients[0], magnitude, rate, rjb, v30, mechanism,
                                                 function="gmpe.disaggregation")
    _check_bins(m, rjb_a, bins)
    n_site = rjb_a.shape[1]
    if level is not None:
        levels, p = _site_levels(level, n_site), None
    else:
        p = _poe_value(poe)
        cl = _curve_levels(curve_levels, periods[0])
        with _one_warning_per_call(quiet=True):  # the inputs were looked at above
            curves = hazard_curves_of(coeffs, imt, cl, magnitude, rate, rjb, v30, mechanism, truncation=n,
                                      truncation_side=side, investigation_time=t, threads=threads)
        lv, ps, _ = _map_inputs(curves.shape, cl, p)
        levels = _map_block(curves, lv, ps, True, stacklevel=2)
    n_threads = _threads(threads, rjb_a.size)
    # a level the curve does not reach taken as +inf (no contribution), its bins made NaN below
    known = levels if p is None else np.where(np.isnan(levels), np.inf, levels)
    values = [_stacked(*_library(c, per, known, m, rate_a, rjb_a, v30_a, mech, bins, n, side, n_threads, False))
              for c, per in zip(branches.coefficients, periods)]
    values = _weighted(values, branches.weights)
    if p is not None:
        values = _with_missing_levels(values, levels)
    total, by_mechanism = _split(values)
    return Disaggregation(total, by_mechanism, levels, bins, imt=imt, poe=None if p is None else float(p),
                          investigation_time=t)
