"""Probabilities of exceedance and hazard curves, computed by the library (hazard.h)."""

from __future__ import annotations

import math
import numbers
from typing import TYPE_CHECKING, Any

import numpy as np
import numpy.typing as npt

from . import _gmpe
from ._core import (Coefficients, Prediction, _check_range, _one_warning_per_call, _period_array, _threads,
                    _warn_implausible, predict)
from ._errors import PeriodNotFound

if TYPE_CHECKING:
    from ._branches import Branches

__all__ = ["poe", "hazard_curves", "TRUNCATION_SIDES"]

#: The ways `truncation` cuts the distribution: ``"both"`` (the default),
#: at n standard deviations below and above the median, and ``"upper"``,
#: above it alone.
TRUNCATION_SIDES = ("both", "upper")


def _for_library(a: npt.ArrayLike, dtype: npt.DTypeLike) -> np.ndarray:
    """An array as the library reads it: of that dtype, C-contiguous and
    aligned (an array rebuilt from a pickle or a Dask message may lie at any
    address), copied only when it is not so already."""
    return np.require(a, dtype, ["C", "A"])


def _levels(levels: npt.ArrayLike) -> np.ndarray:
    a = np.asarray(levels, dtype=np.float64)
    if a.ndim != 1:
        raise ValueError(f"levels: expected a sequence of ground-motion levels, got shape {a.shape}")
    _check_range(a, "levels", ~(a > 0), "above 0")
    return _for_library(a, np.float64)


def _truncation(truncation: float | None) -> float | None:
    if truncation is None:
        return None
    n = float(truncation)
    if not n > 0:
        raise ValueError(f"truncation must be above 0 (a number of standard deviations), got {truncation!r}")
    return n


def _side(truncation_side: str) -> str:
    if not isinstance(truncation_side, str) or truncation_side not in TRUNCATION_SIDES:
        raise ValueError(f"truncation_side must be one of {', '.join(map(repr, TRUNCATION_SIDES))}, "
                         f"got {truncation_side!r}")
    return truncation_side


def _investigation_time(investigation_time: float | None) -> float | None:
    """The investigation time, years: None, or a finite real number above 0."""
    if investigation_time is None:
        return None
    t = investigation_time
    real = (isinstance(t, numbers.Real) or (isinstance(t, np.ndarray) and t.ndim == 0 and t.dtype.kind in "iuf"))
    if not real or isinstance(t, (bool, np.bool_)) or not (math.isfinite(float(t)) and float(t) > 0):
        raise ValueError(f"investigation_time must be a finite number of years above 0, got {t!r}")
    return float(t)


def poe(prediction: Prediction, levels: npt.ArrayLike, truncation: float | None = None,
        truncation_side: str = "both", *, threads: int | None = None) -> np.ndarray:
    """Probability that the ground motion exceeds each level.

    Y is lognormal: ln Y is normal with mean ``prediction.ln_y`` and
    standard deviation ``prediction.sigma``.  With ε = (ln level − ln_y) / σ
    formed in double from the float32 ``ln_y`` and ``sigma``, the probability
    is Φc(ε) = 1 − Φ(ε).  Truncated at n standard deviations it is

    - ``truncation_side="both"`` (the default): the normal cut at −n and +n
      and renormalised, as the open hazard libraries truncate it:
      (Φ(n) − Φ(ε)) / (2Φ(n) − 1), 1 for ε ≤ −n and 0 for ε ≥ n;
    - ``truncation_side="upper"``: cut above the median alone,
      (Φc(ε) − Φc(n)) / (1 − Φc(n)) for ε < n and 0 from there on.

    The default was the upper cut before; at n = 3 the two differ by about
    0.135 % above the median, and below it the symmetric cut reaches 1 at
    ε = −n.  Φ, Φc and the logarithm are the library's own functions in
    double, the same bits on every platform, deep tails included
    (Φc(37.5) ≈ 4.6e-308, not 0); see ``hazard.h`` for the exact formulas.

    Parameters
    ----------
    prediction : Prediction
        A prediction holding ``ln_y`` and ``sigma``.
    levels : array_like of float, 1-d
        Ground-motion levels above 0, in each element's unit (g, or cm/s
        for PGV).
    truncation : float, optional
        n, the number of standard deviations at which the distribution is
        cut off; by default none.
    truncation_side : {"both", "upper"}, default "both"
        Where `truncation` cuts: on both sides of the median, or above it.
    threads : int, optional
        Threads of the library's pool that evaluate it (a positive int; by
        default as many as the size warrants).  The values do not depend on
        it.

    Returns
    -------
    numpy.ndarray of float64
        Of shape ``prediction.shape + (len(levels),)``.  NaN where the
        prediction is NaN.

    Raises
    ------
    AttributeError
        When the prediction was made without ``ln_y`` or ``sigma``.
    ValueError
        Levels that are not 1-d or not above 0 (naming the first's index),
        a truncation not above 0, an unknown truncation side.
    """
    lv = _levels(levels)
    n = _truncation(truncation)
    side = _side(truncation_side)
    ln_y = _for_library(prediction.ln_y, np.float32)
    sigma = _for_library(prediction.sigma, np.float32)
    return _gmpe.exceedance(ln_y, sigma, lv, n, side, _threads(threads, ln_y.size * len(lv)))


def _check_rates(rate: np.ndarray, origin: tuple[int, ...] | None = None) -> None:
    """Annual rates finite and >= 0 (of a block from index `origin`)."""
    with np.errstate(invalid="ignore"):
        _check_range(rate, "rate", ~(np.isfinite(rate) & (rate >= 0)), "finite and >= 0 (annual rates)", origin)


def _check_magnitudes(m: np.ndarray, origin: tuple[int, ...] | None = None) -> None:
    """Magnitudes of a hazard sum, none NaN (of a block from index `origin`)."""
    _check_range(m, "magnitude", np.isnan(m), "a number in a hazard sum, not NaN", origin)


def _check_per_rupture(name: str, shape: tuple, n_rup: int) -> None:
    """A ValueError unless `shape` is one value for each of the n_rup ruptures."""
    if len(shape) != 1:
        raise ValueError(f"{name}: expected one per rupture (1-d, as magnitude), got shape {shape}")
    if shape[0] != n_rup:
        raise ValueError(f"{name}: magnitude has {n_rup} ruptures but {name} has {shape[0]}")


def _check_rjb_shape(shape: tuple, n_rup: int, n_site: int) -> None:
    """A ValueError unless `shape` is (ruptures, sites)."""
    if len(shape) != 2:
        raise ValueError(f"rjb: expected one distance per rupture and site, shape (ruptures, sites) = "
                         f"({n_rup}, {n_site}), got shape {shape}")
    if shape[0] != n_rup:
        raise ValueError(f"rjb: magnitude has {n_rup} ruptures but rjb has {shape[0]} rows "
                         f"(rjb is ruptures x sites, {shape[1]} columns)")
    if shape[1] != n_site:
        raise ValueError(f"rjb: v30 has {n_site} sites but rjb has {shape[1]} columns (rjb is ruptures x sites)")


def _prepare(coeffs, magnitude, rate, rjb, v30, mechanism, function: str = "gmpe.hazard_curves"):
    """The hazard inputs as arrays of ruptures (r) and sites (s), checked as
    given (an error counts the elements of the argument, not of the blocks),
    and the `OutOfRangeWarning` of `function` for those outside the
    plausible ranges."""
    from ._core import _check_v30, _real_array

    m = _real_array(magnitude, "magnitude")
    rate = np.asarray(_real_array(rate, "rate"), dtype=np.float64)
    rjb = _real_array(rjb, "rjb")
    v30 = _real_array(v30, "v30")
    _check_magnitudes(m)
    _check_rates(rate)
    _check_range(rjb, "rjb", rjb < 0, ">= 0 km")
    _check_v30(v30)
    predict(coeffs, 0.0, 6.0, 10.0, 760.0, mechanism, outputs=("y",), threads=1)  # the mechanisms
    # as given (predict reads them block by block); a list element by element
    mech = np.asarray(mechanism, dtype=object if isinstance(mechanism, (list, tuple)) else None)
    if m.ndim != 1:
        raise ValueError(f"magnitude: expected one value per rupture (1-d), got shape {m.shape}")
    n_rup = len(m)
    _check_per_rupture("rate", rate.shape, n_rup)
    if mech.ndim == 0:
        mech = np.broadcast_to(mech, (n_rup,))
    _check_per_rupture("mechanism", mech.shape, n_rup)
    if v30.ndim > 1:
        raise ValueError(f"v30: expected one value per site (1-d), got shape {v30.shape}")
    given = v30
    if v30.ndim == 0:  # one for every site
        v30 = np.broadcast_to(v30, rjb.shape[1:2] if rjb.ndim == 2 else (1,))
    _check_rjb_shape(rjb.shape, n_rup, len(v30))
    _warn_implausible(function, (("magnitude", m), ("rjb", rjb), ("v30", given)))
    return m, rate, rjb, v30, mech


def _period(coeffs: Coefficients, imt) -> float:
    """The period of one intensity measure, which must have its row."""
    per = np.asarray(_period_array(imt, coeffs), dtype=np.float32)
    if per.size != 1:
        raise ValueError(f"imt: expected one intensity measure, got {per.size}")
    try:
        predict(coeffs, per.reshape(()), 6.0, 10.0, 760.0, "U", outputs=("y",), threads=1)
    except PeriodNotFound as e:  # the curves are of the file's rows: no interpolation to suggest
        raise PeriodNotFound(e.missing, e.periods) from None
    return float(per.reshape(()))


def _several(imt) -> bool:
    """Whether `imt` is a list of measures (a list, a tuple or a 1-d array)
    rather than one measure."""
    return isinstance(imt, (list, tuple)) or (isinstance(imt, np.ndarray) and imt.ndim == 1)


def _measures(coeffs: Coefficients, imt) -> tuple[list[float], bool]:
    """The periods of the measures, each with its row, and whether `imt` is
    a list of them."""
    if not _several(imt):
        return [_period(coeffs, imt)], False
    if len(imt) == 0:
        raise ValueError("imt: expected an intensity measure or a list of them, got an empty list")
    return [_period(coeffs, one) for one in imt], True


def _level_rows(levels: npt.ArrayLike, n_imt: int, several: bool) -> np.ndarray:
    """The levels, checked: one row (L,) for every measure, or, of a list of
    measures, one row per measure (n_imt, L)."""
    a = np.asarray(levels, dtype=np.float64)
    if a.ndim == 1 or not several:
        return _levels(a)
    if a.ndim != 2 or a.shape[0] != n_imt:
        raise ValueError(f"levels: expected one row of levels for every measure or one row per measure, "
                         f"shape ({n_imt}, levels), got shape {a.shape}")
    _check_range(a, "levels", ~(a > 0), "above 0")
    return _for_library(a, np.float64)


def _curves(coeffs, imt, levels, magnitude, rate, rjb, v30, mechanism, truncation, truncation_side, threads,
            states: bool) -> np.ndarray:
    """The library's curves (sites, levels), or (sites, measures, levels) of
    a list of measures; or their exact sums as states, with a last axis of
    their bytes.  Everything is checked before the first measure's sums."""
    periods, several = _measures(coeffs, imt)
    lv = _level_rows(levels, len(periods), several)
    n = _truncation(truncation)
    side = _side(truncation_side)
    m, rate, rjb, v30, mech = _prepare(coeffs, magnitude, rate, rjb, v30, mechanism)
    letters = _gmpe.mechanism_letters(mech).tobytes()
    rjb = _for_library(rjb, rjb.dtype)
    m32 = _for_library(m, np.float32)  # rounded to nearest, as predict takes them
    v32 = _for_library(v30, np.float32)
    rate = _for_library(rate, np.float64)
    rows = [lv if lv.ndim == 1 else lv[i] for i in range(len(periods))]
    n_threads = _threads(threads, rjb.size * max(1, lv.shape[-1]))
    curves = [_gmpe.hazard(coeffs._table, period, row, m32, rate, rjb, v32, letters, n, side, n_threads, states)
              for period, row in zip(periods, rows)]  # a call per measure, of all ruptures and sites
    return np.stack(curves, axis=1) if several else curves[0]


def _curve_states(coeffs, imt, levels, magnitude, rate, rjb, v30, mechanism, truncation, truncation_side,
                  threads) -> np.ndarray:
    """The exact sums of the curves unrounded: (sites, [measures,] levels) of
    a void dtype whose items are the library's exact-sum states."""
    states = _curves(coeffs, imt, levels, magnitude, rate, rjb, v30, mechanism, truncation, truncation_side,
                     threads, True)
    return states.view(STATE_DTYPE)[..., 0]


#: The dtype of an exact sum's state: its bytes as one item.
STATE_DTYPE = np.dtype((np.void, _gmpe.STATE_BYTES))


def _merge_states(states: np.ndarray, values: bool = False) -> np.ndarray:
    """States (k, ...) of STATE_DTYPE summed exactly over the first axis: the
    merged states (1, ...), or with values their values (...) rounded once."""
    raw = np.ascontiguousarray(states).view(np.uint8).reshape(states.shape + (_gmpe.STATE_BYTES,))
    merged = _gmpe.merge_states(raw, values)
    return merged if values else merged.view(STATE_DTYPE)[np.newaxis, ..., 0]


def hazard_curves(coeffs: Coefficients | Branches, imt, levels: npt.ArrayLike, magnitude: npt.ArrayLike = None,
                  rate: npt.ArrayLike = None, rjb: npt.ArrayLike = None, v30: npt.ArrayLike = None,
                  mechanism: npt.ArrayLike = None, *, truncation: float | None = None, truncation_side: str = "both",
                  investigation_time: float | None = None, threads: int | None = None,
                  quantiles: npt.ArrayLike | None = None, sources: Any = None, sites: Any = None,
                  maximum_distance: float | None = 300.0) -> np.ndarray:
    """Hazard curves of sites from ruptures: the rate of exceedance of each level.

    λ[s, k] = Σ_r rate[r] · P(Y > levels[k] | rupture r, site s), with P as
    `poe` gives it from the prediction's float32 ``ln_y`` and ``sigma``.
    The library computes it (``hazard.h``): each term rate · P rounded to
    double, the terms summed exactly and the sum rounded once, so that the
    bytes of the result do not depend on the thread count, the order of the
    ruptures, the SIMD target or the platform.  It works through blocks of
    ruptures and sites without the GIL, reading `rjb` in place.

    With `Branches` in place of one file, the curves of each file combined
    by weight over the quantity returned (rates, or probabilities with
    `investigation_time`): the mean curve, Σ_b w_b · curve_b, or with
    `quantiles` the weighted quantile curves, as `Branches` describes.

    Parameters
    ----------
    coeffs : Coefficients or Branches
        The coefficient file, or weighted alternative files.
    imt : str, float or sequence of them
        The intensity measure: ``"PGA"``, ``"PGV"``, ``"SA(T)"`` or a
        period, s, as `predict` takes it; or a list of measures (a list, a
        tuple or a 1-d array), each with its row in the file.
    levels : array_like of float, shape (L,) or (len(imt), L)
        Ground-motion levels above 0, in the measure's unit (g, or cm/s for
        PGV), in any order: one row for every measure, or, with a list of
        measures, one row per measure.
    magnitude : array_like of float, shape (R,)
        Moment magnitude of each rupture.
    rate : array_like of float, shape (R,)
        Annual rate of each rupture.
    rjb : array_like of float, shape (R, S)
        Distance from each rupture to each site, km.
    v30 : float or array_like of float, shape (S,)
        Site velocity of each site, m/s (one for every site when a scalar).
    mechanism : str, int or array_like, shape (R,)
        Mechanism of each rupture (one for all when a scalar).  The five
        arguments from `magnitude` on may be left out for `sources` and
        `sites`.
    truncation : float, optional
        Truncation of the distribution, standard deviations (see `poe`).
    truncation_side : {"both", "upper"}, default "both"
        Where `truncation` cuts: on both sides of the median, as the open
        hazard libraries do (the default; before, it was the upper cut), or
        above it alone (see `poe`).
    investigation_time : float, optional
        t, years, a finite number above 0: return the probability of at
        least one exceedance in t years, 1 − e^(−λ t), computed as −expm1(−λ t) by the library's
        expm1, instead of λ.
    threads : int, optional
        Threads of the library's pool (a positive int; by default as many
        as the size warrants).  The result does not depend on it.
    quantiles : float or array_like of float, optional
        Quantiles in [0, 1]: the weighted quantile curves over the branches
        of `coeffs` in place of the mean (one file is one branch of weight
        1, whose quantiles are its curves).
    sources, sites : optional
        In place of the five rupture arguments: seismic sources (a sequence
        of `PointSource`, `AreaSource` and `FaultSource`, or `Ruptures`) and
        `Sites`, as `hazard_curves_from_sources` takes them: the ruptures of
        the sources, their distances to the sites (`rjb`) and the sites'
        velocities, a block of sites at a time.
    maximum_distance : float or None, default 300
        With `sources`: km; a rupture farther from a site is left out of
        that site's sum (None: none is).

    Returns
    -------
    numpy.ndarray of float64, shape ([Q,] S, L) or ([Q,] S, len(imt), L)
        Annual rates of exceedance, or probabilities with
        `investigation_time`: of one measure a curve per site, of a list
        of measures a curve per site and measure, ``[:, i]`` the bytes of
        the call with ``imt[i]`` (and its row of levels) alone.  With
        `quantiles`, the quantile axis first (none for one quantile given
        as a number).

    Raises
    ------
    ValueError
        Inputs of other shapes than above (naming the argument and the
        lengths, e.g. "rate: magnitude has 3 ruptures but rate has 4"),
        rates that are negative or not finite, levels not above 0, NaN
        magnitudes (each naming the argument and its first bad index), an
        `investigation_time` that is not a finite number above 0, and the
        errors of `predict`: all before anything is computed.
    PeriodNotFound
        A measure the file has no row for.
    TypeError
        `coeffs` neither a `Coefficients` nor `Branches`.

    Warns
    -----
    OutOfRangeWarning
        Once, for magnitudes, distances or site velocities outside
        `gmpe.plausible_ranges` (a slip of units), with how many and the
        first; the curves are computed from them as given.
    """
    if sources is not None or sites is not None:  # the ruptures from sources, the distances to sites
        from ._source_hazard import from_sources
        return from_sources("hazard_curves", (magnitude, rate, rjb, v30, mechanism), coeffs, imt, levels,
                            sources=sources, sites=sites, maximum_distance=maximum_distance, truncation=truncation,
                            truncation_side=truncation_side, investigation_time=investigation_time,
                            quantiles=quantiles, threads=threads)
    if not isinstance(coeffs, Coefficients) or quantiles is not None:  # gmpe.Branches, or quantiles
        from ._branches import hazard_curves_of
        with _one_warning_per_call():  # one for all the branches
            return hazard_curves_of(coeffs, imt, levels, magnitude, rate, rjb, v30, mechanism, quantiles=quantiles,
                                    truncation=truncation, truncation_side=truncation_side,
                                    investigation_time=investigation_time, threads=threads)
    t = _investigation_time(investigation_time)
    total = _curves(coeffs, imt, levels, magnitude, rate, rjb, v30, mechanism, truncation, truncation_side,
                    threads, False)
    return _over_time(total, t)


def _poisson(rate: np.ndarray, t: float) -> np.ndarray:
    """1 - e^(-rate t) as -expm1(-rate t), by the library's expm1."""
    return -_gmpe.expm1(-rate * t)


def _over_time(rate, investigation_time):
    """The annual rates as they are, or with an investigation time t the
    Poisson probability 1 - exp(-rate t) (numpy or Dask arrays alike)."""
    t = _investigation_time(investigation_time)
    if t is None:
        return rate
    if isinstance(rate, np.ndarray):
        return _poisson(rate, t)
    return rate.map_blocks(_poisson, t, dtype=np.float64)
