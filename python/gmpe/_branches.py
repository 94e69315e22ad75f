"""Weighted alternative coefficient files: the mean and the quantile hazard
curves over them."""

from __future__ import annotations

import math
from collections.abc import Iterable, Iterator

import numpy as np
import numpy.typing as npt

from . import _hazard
from ._core import Coefficients

__all__ = ["Branches", "hazard_curves_of", "weighted_quantiles", "WEIGHT_TOLERANCE"]

#: How far from 1 the sum of the weights of `Branches` may be.
WEIGHT_TOLERANCE = 1e-9


class Branches:
    """Alternative coefficient files, each with its weight.

    Stands for one coefficient file in `hazard_curves_of` (and so in the
    hazard functions that take it): the curves of every file are computed
    and combined by weight, into the mean curve or into weighted quantile
    curves.

    Parameters
    ----------
    branches : iterable of (Coefficients, float)
        The files and their weights: each weight finite and above 0, their
        sum 1 within `WEIGHT_TOLERANCE`.

    Raises
    ------
    ValueError
        No branch, a weight that is not finite and above 0, weights whose
        sum is not 1 within `WEIGHT_TOLERANCE`.
    TypeError
        An item that is not a pair of a `Coefficients` and a number.

    Examples
    --------
    >>> b = gmpe.Branches([(gmpe.Coefficients("a.txt"), 0.6),
    ...                    (gmpe.Coefficients("b.txt"), 0.4)])   # doctest: +SKIP
    >>> mean = gmpe.hazard_curves(b, "PGA", levels, m, rate, rjb, v30, "S")   # doctest: +SKIP
    """

    __slots__ = ("_coefficients", "_weights")

    def __init__(self, branches: Iterable[tuple[Coefficients, float]]) -> None:
        coefficients, weights = [], []
        for i, item in enumerate(branches):
            try:
                c, w = item
            except (TypeError, ValueError):
                raise TypeError(f"branches[{i}]: expected a pair (Coefficients, weight), got {item!r}") from None
            if not isinstance(c, Coefficients):
                raise TypeError(f"branches[{i}]: expected a gmpe.Coefficients, got {type(c).__name__}")
            if isinstance(w, (bool, np.bool_)) or not isinstance(w, (int, float, np.integer, np.floating)):
                raise TypeError(f"branches[{i}]: the weight must be a number, got {w!r}")
            if not (math.isfinite(w) and w > 0):
                raise ValueError(f"branches[{i}]: the weight must be finite and above 0, got {w!r}")
            coefficients.append(c)
            weights.append(float(w))
        if not coefficients:
            raise ValueError("branches: no branch given")
        total = math.fsum(weights)
        if not abs(total - 1.0) <= WEIGHT_TOLERANCE:
            raise ValueError(f"branches: the weights sum to {total!r}, not to 1 (within {WEIGHT_TOLERANCE:g})")
        w = np.array(weights, dtype=np.float64)
        w.flags.writeable = False
        object.__setattr__(self, "_coefficients", tuple(coefficients))
        object.__setattr__(self, "_weights", w)

    def __setattr__(self, name: str, value) -> None:
        raise AttributeError(f"gmpe.Branches is immutable: cannot set {name!r}")

    def __delattr__(self, name: str) -> None:
        raise AttributeError(f"gmpe.Branches is immutable: cannot delete {name!r}")

    @property
    def coefficients(self) -> tuple[Coefficients, ...]:
        """The coefficient files, in the order given."""
        return self._coefficients

    @property
    def weights(self) -> np.ndarray:
        """The weights, in the order given (float64, read-only)."""
        return self._weights

    def __len__(self) -> int:
        return len(self._coefficients)

    def __iter__(self) -> Iterator[tuple[Coefficients, float]]:
        return iter(zip(self._coefficients, self._weights.tolist()))

    def __reduce__(self):
        return (Branches, (list(self),))

    def __repr__(self) -> str:
        inner = ", ".join(f"({c.path!r}, {w!r})" for c, w in self)
        return f"Branches([{inner}])"


def _quantiles(quantiles: npt.ArrayLike) -> np.ndarray:
    q = np.asarray(quantiles, dtype=np.float64)
    if q.ndim > 1:
        raise ValueError(f"quantiles: expected one value or a sequence of them, got shape {q.shape}")
    bad = ~((q >= 0) & (q <= 1))
    if bad.any():
        first = int(np.flatnonzero(bad.reshape(-1))[0])
        raise ValueError(f"quantiles: {int(bad.sum())} not in [0, 1], the first at {first}: "
                         f"{q.reshape(-1)[first]!r}")
    return q


def weighted_quantiles(values: npt.ArrayLike, weights: npt.ArrayLike, quantiles: npt.ArrayLike) -> np.ndarray:
    """Weighted quantiles over the first axis, as the open hazard libraries
    compute quantile curves.

    For each element, the values of the branches are sorted, their weights
    taken in the same order and summed cumulatively, and the quantile q is
    interpolated linearly in the cumulative weights: between the sorted
    values v[j] and v[j+1] whose cumulative weights W[j] <= q < W[j+1],
    v[j] + (v[j+1] − v[j]) (q − W[j]) / (W[j+1] − W[j]); v[0] for q below
    W[0], the largest value for q at or above the last cumulative weight
    (this is ``numpy.interp(q, W, v)`` at each element).

    Parameters
    ----------
    values : array_like of float, shape (B, ...)
        A value per branch.
    weights : array_like of float, shape (B,)
        The branches' weights, above 0.
    quantiles : float or array_like of float, shape (Q,)
        In [0, 1].

    Returns
    -------
    numpy.ndarray of float64, shape ([Q,] ...)
        The quantile axis first, as `numpy.quantile` puts it (none for one
        quantile given as a number).  NaN where a branch's value is NaN.
    """
    v = np.asarray(values, dtype=np.float64)
    w = np.asarray(weights, dtype=np.float64)
    q = _quantiles(quantiles)
    order = np.argsort(v, axis=0, kind="stable")
    ranked = np.take_along_axis(v, order, axis=0)                     # (B, ...)
    cum = np.cumsum(w[order], axis=0)                                 # (B, ...)
    qs = q.reshape((-1,) + (1,) * v.ndim)                             # (Q, 1, ...)
    n_q = qs.shape[0]
    n = len(w)
    # j: the last branch whose cumulative weight is at or below q
    j = np.sum(cum[np.newaxis] <= qs, axis=1) - 1                     # (Q, ...)
    lo, hi = np.clip(j, 0, n - 1), np.clip(j + 1, 0, n - 1)

    def at(a: np.ndarray, index: np.ndarray) -> np.ndarray:
        return np.take_along_axis(np.broadcast_to(a, (n_q,) + a.shape), index[:, np.newaxis], axis=1)[:, 0]

    v_lo, v_hi, w_lo, w_hi = at(ranked, lo), at(ranked, hi), at(cum, lo), at(cum, hi)
    qq = qs[:, 0]
    with np.errstate(divide="ignore", invalid="ignore"):
        inside = (v_hi - v_lo) / (w_hi - w_lo) * (qq - w_lo) + v_lo
    out = np.where(j < 0, ranked[0], np.where(j >= n - 1, ranked[-1], inside))
    out = np.where(np.isnan(v).any(axis=0), np.nan, out)
    return out[0] if q.ndim == 0 else out


def hazard_curves_of(coeffs: Coefficients | Branches, imt, levels: npt.ArrayLike, magnitude: npt.ArrayLike,
                     rate: npt.ArrayLike, rjb: npt.ArrayLike, v30: npt.ArrayLike, mechanism: npt.ArrayLike, *,
                     quantiles: npt.ArrayLike | None = None, **kw) -> np.ndarray:
    """`gmpe.hazard_curves` of one coefficient file or of weighted branches.

    With one `Coefficients`, the curves of `gmpe.hazard_curves`.  With
    `Branches`, the curves of each file, combined over the quantity
    returned (annual rates, or probabilities with ``investigation_time``):
    the mean by weight, Σ_b w_b · curve_b (in the order of the branches),
    or, with `quantiles`, the weighted quantiles (`weighted_quantiles`).
    One file is one branch of weight 1: its quantiles are its curves.

    Parameters
    ----------
    coeffs : Coefficients or Branches
        The coefficient file, or the weighted files.
    imt, levels, magnitude, rate, rjb, v30, mechanism
        As `gmpe.hazard_curves` takes them.
    quantiles : float or array_like of float, optional
        Quantiles in [0, 1]: the weighted quantile curves in place of the
        mean.
    **kw
        The keywords of `gmpe.hazard_curves` (``truncation``,
        ``truncation_side``, ``investigation_time``, ``threads``).

    Returns
    -------
    numpy.ndarray of float64
        The mean curves, of the shape `gmpe.hazard_curves` gives; with
        `quantiles`, the quantile axis first (none for one quantile given
        as a number).

    Raises
    ------
    TypeError
        `coeffs` neither a `Coefficients` nor `Branches`.
    ValueError
        Quantiles outside [0, 1], and the errors of `gmpe.hazard_curves`.
    """
    if isinstance(coeffs, Coefficients):
        coeffs_b = Branches([(coeffs, 1.0)])
    elif isinstance(coeffs, Branches):
        coeffs_b = coeffs
    else:
        raise TypeError(f"coeffs: expected a gmpe.Coefficients or gmpe.Branches, got {type(coeffs).__name__}")
    q = None if quantiles is None else _quantiles(quantiles)
    if q is None and len(coeffs_b) == 1:
        return _hazard.hazard_curves(coeffs_b.coefficients[0], imt, levels, magnitude, rate, rjb, v30, mechanism,
                                     **kw)
    curves = np.stack([_hazard.hazard_curves(c, imt, levels, magnitude, rate, rjb, v30, mechanism, **kw)
                       for c in coeffs_b.coefficients])
    w = coeffs_b.weights
    if q is None:
        return _weighted_mean(curves, w)
    return weighted_quantiles(curves, w, q)


def _weighted_mean(curves: np.ndarray, w: np.ndarray) -> np.ndarray:
    """Σ_b w_b · curves[b], added in the order of the branches."""
    total = w[0] * curves[0]
    for b in range(1, len(w)):  # over the branches (a few), each term a whole array
        total = total + w[b] * curves[b]
    return total
