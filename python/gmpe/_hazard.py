"""Probabilities of exceedance and hazard curves (scipy's normal distribution)."""

from __future__ import annotations

import numpy as np
import numpy.typing as npt

from ._core import Coefficients, Prediction, predict

__all__ = ["poe", "hazard_curves"]

#: Bytes of float64 work per block of ruptures in `hazard_curves` (a few
#: arrays of ruptures x sites x levels live at once).
BLOCK_BYTES = 32 << 20


def _levels(levels: npt.ArrayLike) -> np.ndarray:
    a = np.asarray(levels, dtype=np.float64)
    if a.ndim != 1:
        raise ValueError(f"levels: expected a sequence of ground-motion levels, got shape {a.shape}")
    return a


def _truncation(truncation: float | None) -> float | None:
    if truncation is None:
        return None
    n = float(truncation)
    if not n > 0:
        raise ValueError(f"truncation must be above 0 (a number of standard deviations), got {truncation!r}")
    return n


def _exceedance(ln_y: np.ndarray, sigma: np.ndarray, ln_levels: np.ndarray, truncation: float | None,
                ndtr) -> np.ndarray:
    """P(Y > level), float64, of shape ln_y.shape + ln_levels.shape."""
    eps = np.subtract(ln_levels, ln_y[..., np.newaxis], dtype=np.float64)
    eps /= sigma[..., np.newaxis]
    if truncation is None:
        np.negative(eps, out=eps)
        return ndtr(eps, out=eps)
    tail = float(ndtr(-truncation))
    above = eps >= truncation
    np.negative(eps, out=eps)
    p = ndtr(eps, out=eps)
    p -= tail
    p /= 1.0 - tail
    p[above] = 0.0
    return p


def poe(prediction: Prediction, levels: npt.ArrayLike, truncation: float | None = None) -> np.ndarray:
    """Probability that the ground motion exceeds each level.

    Y is lognormal: ln Y is normal with mean ``prediction.ln_y`` and
    standard deviation ``prediction.sigma``.  With ε = (ln level − ln_y) /
    σ, the probability is Φ(−ε); truncated at n standard deviations above
    the median it is (Φ(−ε) − Φ(−n)) / (1 − Φ(−n)) for ε < n and 0 from
    there on.  Computed in float64 with scipy's ``ndtr`` for Φ.

    Parameters
    ----------
    prediction : Prediction
        A prediction holding ``ln_y`` and ``sigma``.
    levels : array_like of float, 1-d
        Ground-motion levels, in each element's unit (g, or cm/s for PGV).
    truncation : float, optional
        n, the number of standard deviations at which the distribution is
        cut off above the median; by default none.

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
        Levels that are not 1-d, or a truncation not above 0.
    """
    from scipy.special import ndtr

    lv = _levels(levels)
    n = _truncation(truncation)
    ln_y = np.asarray(prediction.ln_y, dtype=np.float64)
    sigma = np.asarray(prediction.sigma, dtype=np.float64)
    with np.errstate(divide="ignore", invalid="ignore"):
        return _exceedance(ln_y, sigma, np.log(lv), n, ndtr)


def _prepare(coeffs, magnitude, rate, rjb, v30, mechanism):
    """The hazard inputs as arrays of ruptures (r) and sites (s), checked as
    given (an error counts the elements of the argument, not of the blocks)."""
    from ._core import _check_range, _check_v30, _real_array

    m = _real_array(magnitude, "magnitude")
    rate = np.asarray(_real_array(rate, "rate"), dtype=np.float64)
    rjb = _real_array(rjb, "rjb")
    v30 = _real_array(v30, "v30")
    _check_range(rjb, "rjb", rjb < 0, ">= 0 km")
    _check_v30(v30)
    predict(coeffs, 0.0, 6.0, 10.0, 760.0, mechanism, outputs=("y",), threads=1)  # the mechanisms
    # as given (predict reads them block by block); a list element by element
    mech = np.asarray(mechanism, dtype=object if isinstance(mechanism, (list, tuple)) else None)
    if m.ndim != 1:
        raise ValueError(f"magnitude: expected one value per rupture (1-d), got shape {m.shape}")
    n_rup = len(m)
    if rate.shape != (n_rup,):
        raise ValueError(f"rate: expected one annual rate per rupture, shape ({n_rup},), got {rate.shape}")
    if mech.ndim == 0:
        mech = np.broadcast_to(mech, (n_rup,))
    if mech.shape != (n_rup,):
        raise ValueError(f"mechanism: expected one per rupture, shape ({n_rup},), got {mech.shape}")
    if v30.ndim == 0:
        v30 = v30.reshape(1)
    if v30.ndim != 1:
        raise ValueError(f"v30: expected one value per site (1-d), got shape {v30.shape}")
    if rjb.shape != (n_rup, len(v30)):
        raise ValueError(f"rjb: expected shape (ruptures, sites) = ({n_rup}, {len(v30)}), got {rjb.shape}")
    return m, rate, rjb, v30, mech


def hazard_curves(coeffs: Coefficients, imt, levels: npt.ArrayLike, magnitude: npt.ArrayLike,
                  rate: npt.ArrayLike, rjb: npt.ArrayLike, v30: npt.ArrayLike, mechanism: npt.ArrayLike, *,
                  truncation: float | None = None, investigation_time: float | None = None,
                  threads: int | None = None) -> np.ndarray:
    """Hazard curves of sites from ruptures: the rate of exceedance of each level.

    λ[s, k] = Σ_r rate[r] · P(Y > levels[k] | rupture r, site s), with P as
    `poe` gives it.  The ruptures are evaluated in blocks, so that the
    memory taken stays bounded (some tens of MB beyond the inputs and the
    result) however many there are.

    Parameters
    ----------
    coeffs : Coefficients
        The coefficient file.
    imt : str or float
        The intensity measure: ``"PGA"``, ``"PGV"``, ``"SA(T)"`` or a
        period, s, as `predict` takes it.
    levels : array_like of float, 1-d
        Ground-motion levels, in the measure's unit (g, or cm/s for PGV).
    magnitude : array_like of float, shape (R,)
        Moment magnitude of each rupture.
    rate : array_like of float, shape (R,)
        Annual rate of each rupture.
    rjb : array_like of float, shape (R, S)
        Distance from each rupture to each site, km.
    v30 : array_like of float, shape (S,)
        Site velocity of each site, m/s.
    mechanism : str, int or array_like, shape (R,)
        Mechanism of each rupture (one for all when a scalar).
    truncation : float, optional
        Truncation of the distribution, standard deviations above the
        median (see `poe`).
    investigation_time : float, optional
        t, years: return the probability of at least one exceedance in t
        years, 1 − e^(−λ t), instead of λ.
    threads : int, optional
        Threads of `predict`.

    Returns
    -------
    numpy.ndarray of float64, shape (S, len(levels))
        Annual rates of exceedance, or probabilities with
        `investigation_time`.

    Raises
    ------
    ValueError
        Inputs of other shapes than above, and the errors of `predict`.
    PeriodNotFound
        A measure the file has no row for.
    """
    from scipy.special import ndtr

    lv = _levels(levels)
    n = _truncation(truncation)
    m, rate, rjb, v30, mech = _prepare(coeffs, magnitude, rate, rjb, v30, mechanism)
    n_rup, n_site = rjb.shape
    with np.errstate(divide="ignore", invalid="ignore"):
        ln_levels = np.log(lv)
    total = np.zeros((n_site, len(lv)))
    # Blocks of sites, then of ruptures, of about BLOCK_BYTES of work each.
    per_site = 16 * max(1, len(lv))
    site_step = max(1, min(n_site, BLOCK_BYTES // per_site))
    rup_step = max(1, BLOCK_BYTES // (per_site * site_step))
    for s0 in range(0, n_site, site_step):
        s = slice(s0, min(s0 + site_step, n_site))
        for r0 in range(0, n_rup, rup_step):
            r = slice(r0, min(r0 + rup_step, n_rup))
            p = predict(coeffs, imt, m[r, np.newaxis], rjb[r, s], v30[np.newaxis, s], mech[r, np.newaxis],
                        outputs=("ln_y", "sigma"), threads=threads)
            with np.errstate(divide="ignore", invalid="ignore"):
                exceed = _exceedance(p.ln_y.astype(np.float64), p.sigma.astype(np.float64), ln_levels, n,
                                     ndtr)
            total[s] += np.tensordot(rate[r], exceed, axes=(0, 0))
    return _over_time(total, investigation_time)


def _over_time(rate, investigation_time):
    """The annual rates as they are, or with an investigation time t the
    Poisson probability 1 - exp(-rate t) (numpy or Dask arrays alike)."""
    if investigation_time is None:
        return rate
    t = float(investigation_time)
    if not t > 0:
        raise ValueError(f"investigation_time must be above 0 years, got {investigation_time!r}")
    return -np.expm1(-rate * t)
