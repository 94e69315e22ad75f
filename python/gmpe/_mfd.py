"""Magnitude-frequency distributions: the annual rate of each magnitude bin."""

from __future__ import annotations

import numbers

import numpy as np
import numpy.typing as npt

__all__ = ["IncrementalMFD", "TruncatedGR"]


def _number(owner: str, name: str, value, *, above: float | None = None) -> float:
    """A finite real number (not a bool), above `above` if given."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{owner}: {name} must be a number, got {type(value).__name__}")
    value = float(value)
    if not np.isfinite(value):
        raise ValueError(f"{owner}: {name} must be finite, got {value!r}")
    if above is not None and not value > above:
        raise ValueError(f"{owner}: {name} must be above {above:g}, got {value!r}")
    return value


class _MFD:
    """The bins of a distribution: their centres and annual rates."""

    __slots__ = ("_magnitudes", "_rates")

    def _set(self, magnitudes: np.ndarray, rates: np.ndarray) -> None:
        for name, a in (("_magnitudes", magnitudes), ("_rates", rates)):
            a = np.array(a, dtype=np.float64)
            a.flags.writeable = False
            object.__setattr__(self, name, a)

    def __setattr__(self, name: str, value) -> None:
        raise AttributeError(f"gmpe.{type(self).__name__} cannot be changed: cannot set {name!r}")

    @property
    def magnitudes(self) -> np.ndarray:
        """The centre of each bin, ascending (float64, read-only)."""
        return self._magnitudes

    @property
    def rates(self) -> np.ndarray:
        """The annual rate of each bin (float64, read-only)."""
        return self._rates

    def __len__(self) -> int:
        return len(self._rates)


class TruncatedGR(_MFD):
    """The truncated Gutenberg-Richter distribution in bins of magnitude.

    The cumulative annual rate of magnitudes at least m is N(m) = 10^(a -
    b m); each bin [m1, m2) has the rate N(m1) - N(m2), so that the bins add
    up to N(m_min) - N(m_max), the rate between the (rounded) m_min and
    m_max.

    m_min and m_max are first rounded to the bin grid as the open hazard
    libraries round them: each to the nearest multiple of `bin_width`
    (``round(m / bin_width) * bin_width``, the quotient rounded to the
    nearest integer with halves to even, as Python's `round`).  The bins
    then run from the rounded m_min to the rounded m_max, their centres at
    ``(k + 1/2) * bin_width``: a = 4, b = 1, m_min = 5.02, m_max = 6.98 and
    bin_width = 0.1 give the 20 bins 5.05, 5.15, ..., 6.95 between 5.0 and
    7.0.

    Parameters
    ----------
    a : float
        log10 of the annual rate of magnitudes at least 0.
    b : float
        The slope, above 0.
    m_min, m_max : float
        The magnitudes between which the distribution runs, m_min < m_max,
        at least one bin apart once rounded.
    bin_width : float
        The width of the bins, above 0.

    Raises
    ------
    TypeError
        An argument that is not a real number.
    ValueError
        An argument that is not finite, b or bin_width not above 0, or m_min
        and m_max less than a bin apart once rounded.

    Attributes
    ----------
    magnitudes : numpy.ndarray of float64
        The centre of each bin.
    rates : numpy.ndarray of float64
        The annual rate of each bin.

    Examples
    --------
    >>> g = gmpe.TruncatedGR(a=4.0, b=1.0, m_min=5.0, m_max=6.0, bin_width=0.5)  # doctest: +SKIP
    >>> g.magnitudes, g.rates                                                    # doctest: +SKIP
    (array([5.25, 5.75]), array([0.06837722, 0.02162278]))
    """

    __slots__ = ("_a", "_b", "_m_min", "_m_max", "_bin_width")

    def __init__(self, *, a: float, b: float, m_min: float, m_max: float, bin_width: float) -> None:
        owner = "TruncatedGR"
        a = _number(owner, "a", a)
        b = _number(owner, "b", b, above=0.0)
        m_min = _number(owner, "m_min", m_min)
        m_max = _number(owner, "m_max", m_max)
        bin_width = _number(owner, "bin_width", bin_width, above=0.0)
        if not m_max > m_min:
            raise ValueError(f"{owner}: m_max must be above m_min, got m_min {m_min!r}, m_max {m_max!r}")
        k_min, k_max = round(m_min / bin_width), round(m_max / bin_width)
        if k_max <= k_min:
            raise ValueError(f"{owner}: m_min {m_min!r} and m_max {m_max!r} round to the same multiple of "
                             f"bin_width {bin_width!r}: no bin between them")
        k = np.arange(k_min, k_max + 1, dtype=np.float64)
        cumulative = 10.0 ** (a - b * (k * bin_width))
        self._set((k[:-1] + 0.5) * bin_width, cumulative[:-1] - cumulative[1:])
        for name, value in (("_a", a), ("_b", b), ("_m_min", m_min), ("_m_max", m_max),
                            ("_bin_width", bin_width)):
            object.__setattr__(self, name, value)

    def __repr__(self) -> str:
        return (f"TruncatedGR(a={self._a!r}, b={self._b!r}, m_min={self._m_min!r}, m_max={self._m_max!r}, "
                f"bin_width={self._bin_width!r})")

    def __reduce__(self):
        return (_truncated_gr, (self._a, self._b, self._m_min, self._m_max, self._bin_width))


def _truncated_gr(a: float, b: float, m_min: float, m_max: float, bin_width: float) -> TruncatedGR:
    return TruncatedGR(a=a, b=b, m_min=m_min, m_max=m_max, bin_width=bin_width)


class IncrementalMFD(_MFD):
    """A distribution given by the annual rate of each bin.

    Parameters
    ----------
    m_min : float
        The centre of the first bin.
    bin_width : float
        The width of the bins, above 0: the k-th bin's centre is
        ``m_min + k * bin_width``.
    rates : array_like of float, 1-d
        The annual rate of each bin, finite and at least 0 (at least one
        bin).

    Raises
    ------
    TypeError
        An m_min or bin_width that is not a real number.
    ValueError
        Rates that are not a non-empty 1-d array of finite numbers at least
        0 (the first bad one named by its index), an m_min that is not
        finite, a bin_width not above 0.

    Attributes
    ----------
    magnitudes : numpy.ndarray of float64
        The centre of each bin.
    rates : numpy.ndarray of float64
        The annual rate of each bin.
    """

    __slots__ = ("_m_min", "_bin_width")

    def __init__(self, *, m_min: float, bin_width: float, rates: npt.ArrayLike) -> None:
        owner = "IncrementalMFD"
        m_min = _number(owner, "m_min", m_min)
        bin_width = _number(owner, "bin_width", bin_width, above=0.0)
        r = np.asarray(rates, dtype=np.float64)
        if r.ndim != 1 or len(r) == 0:
            raise ValueError(f"{owner}: rates must be a 1-d array of at least one rate, got the shape {r.shape}")
        bad = ~(np.isfinite(r) & (r >= 0))
        if bad.any():
            first = int(np.argmax(bad))
            raise ValueError(f"{owner}: rates[{first}] = {r[first]!r} is not a finite number at least 0 "
                             f"({int(np.count_nonzero(bad))} of {len(r)} are not)")
        self._set(m_min + np.arange(len(r)) * bin_width, r)
        object.__setattr__(self, "_m_min", m_min)
        object.__setattr__(self, "_bin_width", bin_width)

    def __repr__(self) -> str:
        return f"IncrementalMFD(m_min={self._m_min!r}, bin_width={self._bin_width!r}, {len(self)} bins)"

    def __reduce__(self):
        return (_incremental, (self._m_min, self._bin_width, self._rates))


def _incremental(m_min: float, bin_width: float, rates: np.ndarray) -> IncrementalMFD:
    return IncrementalMFD(m_min=m_min, bin_width=bin_width, rates=rates)
