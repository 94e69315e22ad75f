"""The coefficient file and the prediction over numpy arrays."""

from __future__ import annotations

import contextlib
import contextvars
import math
import os
import sys
import types
import warnings
from collections.abc import Iterable, Iterator, Mapping
from typing import Any, Union

import numpy as np
import numpy.typing as npt

from . import _gmpe
from ._errors import InputError, OutOfRangeWarning, PeriodNotFound

__all__ = ["Coefficients", "Prediction", "predict", "OUTPUTS", "plausible_ranges", "set_plausible_ranges"]

PathLike = Union[str, "os.PathLike[str]", bytes]

#: Every output of `predict`, in the order of `Prediction.fields`.
OUTPUTS: tuple[str, ...] = tuple(_gmpe.OUTPUTS)

#: The outputs an interpolated period gives (the others are NaN there).
INTERPOLATED = ("ln_y", "sigma", "tau", "phi")


def _period_text(period: float) -> str:
    """The shortest text of a float32 period."""
    return np.format_float_positional(np.float32(period), trim="-")


def _imt_name(period: float) -> str:
    """The intensity measure of a period, s: PGV below 0, PGA at 0, SA(T) above."""
    if period < 0:
        return "PGV"
    if period == 0:
        return "PGA"
    return f"SA({_period_text(period)})"


class Coefficients:
    """The coefficients of the model, read from a coefficient file.

    The file is read with the programs' loader and its rules (a comment
    group, a heading line, the 17-number reference record, then one row of
    31 numbers per period; see ``man 5 gmpe-files``).  Nothing is written to
    standard output.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The coefficient file.

    Raises
    ------
    InputError
        The file cannot be opened or read, or is malformed (the programs'
        message, with ``.file`` and ``.line``).

    Attributes
    ----------
    path : str
        The file as given.
    periods : numpy.ndarray of float32
        The periods of the rows in file order, s (0 peak ground
        acceleration, negative peak ground velocity).
    imts : tuple of str
        The intensity measures of the rows, in file order, each once:
        ``"PGV"``, ``"PGA"`` and ``"SA(T)"``.

    Notes
    -----
    Instances are immutable (no attribute can be set, and `periods` cannot
    be made writable), may be shared by threads, and pickle with the rows
    of the table, so that the file need not exist where it is unpickled, as
    on the workers of a cluster.  Unpickling checks the rows as the loader
    checks a file and derives everything else from them anew: a state that
    is not one raises `InputError`.  The file is read without the GIL.

    Examples
    --------
    >>> c = gmpe.Coefficients("examples/coeffs.txt")   # doctest: +SKIP
    >>> c.periods[:3]                                   # doctest: +SKIP
    array([-1.  ,  0.  ,  0.01], dtype=float32)
    >>> c.imts[:3]                                      # doctest: +SKIP
    ('PGV', 'PGA', 'SA(0.01)')
    """

    __slots__ = ("_path", "_table", "_periods")

    def __init__(self, path: PathLike) -> None:
        _fill(self, os.fsdecode(path), _gmpe.load(os.fsencode(path)))

    def __setattr__(self, name: str, value) -> None:
        raise AttributeError(f"gmpe.Coefficients is immutable: cannot set {name!r}")

    def __delattr__(self, name: str) -> None:
        raise AttributeError(f"gmpe.Coefficients is immutable: cannot delete {name!r}")

    @property
    def path(self) -> str:
        """The coefficient file as given."""
        return self._path

    @property
    def periods(self) -> np.ndarray:
        """The periods of the rows in file order, s (float32, read-only)."""
        return self._periods

    @property
    def imts(self) -> tuple[str, ...]:
        """The intensity measures of the rows in file order, each once."""
        names = [_imt_name(p) for p in self._periods]
        return tuple(dict.fromkeys(names))

    def pgv_period(self) -> np.float32:
        """The period of the file's one peak-velocity row (below 0).

        Raises
        ------
        ValueError
            When the file has no row of a negative period, or rows of more
            than one.
        """
        negative = np.unique(self._periods[self._periods < 0])
        if len(negative) != 1:
            listed = ", ".join(_period_text(p) for p in negative) or "none"
            raise ValueError(f"PGV: {self._path} must have one peak-velocity row (a negative period); "
                             f"its negative periods: {listed}")
        return negative[0]

    def __repr__(self) -> str:
        return f"Coefficients({self._path!r}, {len(self._periods)} periods)"

    def __reduce__(self):
        return (_from_state, (self._path, self._table.state))


def _fill(c: Coefficients, path: str, table: _gmpe.Table) -> None:
    """Set the attributes of a new instance, once: nothing is set after this.

    The periods are a read-only view of the table, which cannot be made
    writable again.
    """
    try:
        c._table
    except AttributeError:
        object.__setattr__(c, "_path", path)
        object.__setattr__(c, "_table", table)
        object.__setattr__(c, "_periods", table.periods)
    else:
        raise AttributeError("gmpe.Coefficients is immutable: it is loaded once")


def _from_state(path: str, state: bytes) -> Coefficients:
    """A table unpickled: rebuilt from the rows of the state, which is checked
    as a file is (gmpe.InputError for bytes that are no such state)."""
    if not isinstance(path, str) or not isinstance(state, bytes):
        raise InputError("input error: coefficient table state: expected a name and bytes",
                         None, None, "expected a name and bytes")
    c = Coefficients.__new__(Coefficients)
    _fill(c, path, _gmpe.from_state(state))
    return c


class _Fields:
    """``fields``: every output on the class, those held on an instance."""

    def __get__(self, obj: _HeldOutputs | None, cls: type | None = None) -> tuple[str, ...]:
        if obj is None:
            return OUTPUTS
        return tuple(obj._arrays)


class _HeldOutputs:
    """Outputs held by name, as attributes, and nothing settable: what a
    prediction is, whether its arrays are numpy's or Dask's."""

    __slots__ = ("_arrays",)

    fields = _Fields()

    def __getattr__(self, name: str) -> Any:
        try:
            return object.__getattribute__(self, "_arrays")[name]
        except KeyError:
            pass
        except AttributeError:  # during unpickling
            raise AttributeError(name) from None
        if name in OUTPUTS:
            raise AttributeError(f"{name} was not computed: predict(..., outputs=) did not ask for it")
        raise AttributeError(f"'Prediction' object has no attribute {name!r}")

    def __setattr__(self, name: str, value: Any) -> None:
        raise AttributeError("a Prediction cannot be changed")

    def __delattr__(self, name: str) -> None:
        raise AttributeError("a Prediction cannot be changed")

    def __dir__(self) -> list[str]:
        return sorted(set(super().__dir__()) | set(self._arrays))

    def as_dict(self) -> dict[str, Any]:
        """The outputs held, by name (the arrays themselves, not copies)."""
        return dict(self._arrays)


UNITS: dict[str, str] = dict(_gmpe.OUTPUT_UNITS)


class Prediction(_HeldOutputs):
    """What the equation gives for every scenario of a prediction.

    Every output is a float32 array of the broadcast shape of the inputs
    (0-d when they are all scalars), element for element the float the
    library computes and the programs print from.  Only the outputs asked
    for (``outputs=`` of `predict`) are held: asking for another is an
    AttributeError.

    Attributes
    ----------
    y : numpy.ndarray
        Median ground motion: g, or cm/s for peak ground velocity.
    ln_y : numpy.ndarray
        ln y as the equation sums it before the exponential, fm + fd + fs
        (y = e^ln_y).
    sigma : numpy.ndarray
        Total standard deviation of ln y, as the file gives it (sigt_u for
        U, sigt_m otherwise).
    tau : numpy.ndarray
        Between-event standard deviation of ln y (sig2_u for U, sig2_m
        otherwise).
    phi : numpy.ndarray
        Within-event standard deviation of ln y (sig1).
    expsiglny : numpy.ndarray
        e raised to sigma, as the programs print it.
    pga4nl : numpy.ndarray
        Peak acceleration of the same event on reference rock, g.
    r : numpy.ndarray
        Distance to the fault, km: sqrt(rjb^2 + h^2) with the period's h.
    fm, fd, fs : numpy.ndarray
        The magnitude-and-mechanism, distance and site terms of ln y (fm is
        9.99 where the row gives no term for the mechanism).
    bnl : numpy.ndarray
        Nonlinear site slope.
    amp_lin, amp_nl, amp_total : numpy.ndarray
        Linear, nonlinear and total site factors (amp_total = amp_lin
        amp_nl, fs = ln amp_total).
    fm_pga4nl, fd_pga4nl, fs_pga4nl : numpy.ndarray
        The terms of ln pga4nl (fs_pga4nl is 0).
    fields : tuple of str
        The outputs held, in order (on the class: every output).
    shape : tuple of int
        The broadcast shape of the inputs.
    imt : numpy.ndarray of str
        The intensity measure of each element: ``"PGA"``, ``"PGV"`` or
        ``"SA(T)"``.
    period : numpy.ndarray of float32
        The period of each element, s.
    unit : numpy.ndarray of str
        The unit of ``y`` of each element: ``"g"``, or ``"cm/s"`` for PGV.

    Notes
    -----
    Normal faulting at 10 s where the row marks it undefined gives NaN in
    every output of those elements (the programs skip such scenarios).
    """

    __slots__ = ("_inputs", "_shape")

    def __init__(self, arrays: dict[str, np.ndarray], inputs: tuple[np.ndarray, ...],
                 shape: tuple[int, ...]) -> None:
        object.__setattr__(self, "_arrays", dict(arrays))
        object.__setattr__(self, "_inputs", tuple(inputs))
        object.__setattr__(self, "_shape", tuple(shape))

    def __reduce__(self):
        return (Prediction, (self._arrays, self._inputs, self._shape))

    def __repr__(self) -> str:
        return f"Prediction(shape={self._shape}, fields={self.fields})"

    @property
    def shape(self) -> tuple[int, ...]:
        """The broadcast shape of the inputs."""
        return self._shape

    @property
    def period(self) -> np.ndarray:
        """The period of each element, s (float32, broadcast)."""
        return np.broadcast_to(np.asarray(self._inputs[0], dtype=np.float32), self._shape)

    @property
    def imt(self) -> np.ndarray:
        """The intensity measure of each element: "PGA", "PGV" or "SA(T)"."""
        per = self.period
        values, inverse = np.unique(per, return_inverse=True)
        names = np.array([_imt_name(p) if not np.isnan(p) else "" for p in values] or [""])
        return names[inverse].reshape(self._shape)

    @property
    def unit(self) -> np.ndarray:
        """The unit of y of each element: "g", or "cm/s" for peak velocity."""
        return np.where(self.period < 0, "cm/s", "g")

    def to_frame(self):
        """The prediction as a long-form pandas DataFrame, one row per element.

        Returns
        -------
        pandas.DataFrame
            The columns ``imt``, ``period_s``, ``magnitude``, ``rjb_km``,
            ``v30_m_s``, ``mechanism`` (the letter), then ``y`` and
            ``unit`` (``"g"``, or ``"cm/s"`` for PGV) and every other output
            held (``ln_y``, ``sigma``, ``tau``, ``phi``, ...), in C order of
            the broadcast shape.  Inputs are float32, as the model took
            them.
        """
        import pandas as pd

        shape = self._shape
        per, m, rjb, v30, mech = self._inputs

        def flat(a, dtype=np.float32) -> np.ndarray:
            return np.broadcast_to(np.asarray(a, dtype=dtype), shape).reshape(-1)

        columns: dict[str, Any] = {
            "imt": pd.Categorical(self.imt.reshape(-1)),
            "period_s": flat(per), "magnitude": flat(m), "rjb_km": flat(rjb), "v30_m_s": flat(v30),
            "mechanism": pd.Categorical(flat(_mechanism_letters(mech), dtype=None),
                                        categories=[letter for letter, _, _ in _gmpe.MECHANISMS]),
        }
        held = self._arrays
        if "y" in held:
            columns["y"] = held["y"].reshape(-1)
        columns["unit"] = pd.Categorical(np.broadcast_to(self.unit, shape).reshape(-1),
                                         categories=["g", "cm/s"])
        for name in ("ln_y", "sigma", "tau", "phi") + OUTPUTS:
            if name in held and name not in columns:
                columns[name] = held[name].reshape(-1)
        return pd.DataFrame(columns)


# ----------------------------------------------------------------------------
# Inputs


def _from_pandas(x: Any) -> Any:
    """A pandas Series or array of reals as float64 with NaN for its missing values."""
    module = type(x).__module__ or ""
    if module.split(".")[0] == "pandas" and hasattr(x, "to_numpy"):
        try:
            return x.to_numpy(dtype=np.float64, na_value=np.nan)
        except (TypeError, ValueError):
            return x
    return x


def _real_array(x: npt.ArrayLike, name: str) -> np.ndarray:
    x = _from_pandas(x)
    if isinstance(x, np.ma.MaskedArray):
        data = x if x.dtype in (np.float32, np.float64) else x.astype(np.float64)
        x = np.ma.filled(data, np.nan)
    a = np.asarray(x)
    if a.dtype.kind not in "biuf":
        raise TypeError(f"{name}: expected real numbers, got an array of {a.dtype}")
    if a.dtype not in (np.float32, np.float64):
        a = a.astype(np.float64)
    elif not a.dtype.isnative:
        a = a.astype(a.dtype.newbyteorder("="))
    return a


def _check_range(a: np.ndarray, name: str, bad: np.ndarray, what: str,
                 origin: tuple[int, ...] | None = None) -> None:
    """ValueError naming the argument, how many elements are bad and the first;
    of a block of the argument that starts at the index `origin`, the
    index in the whole argument."""
    if not bad.any():
        return
    count = int(np.count_nonzero(bad))
    first = np.unravel_index(int(np.argmax(bad)), bad.shape) if bad.ndim else ()
    if origin is None:
        where = f"index {tuple(int(i) for i in first)}" if bad.ndim else "the scalar"
        raise ValueError(f"{name} must be {what}: {count} element(s) are not, the first at {where} "
                         f"({a[first]!r})")
    at = tuple(int(i) + int(o) for i, o in zip(first, origin))
    raise ValueError(f"{name} must be {what}: {count} element(s) of its block from index "
                     f"{tuple(int(o) for o in origin)} are not, the first at index {at} ({a[first]!r})")


def _broadcast_shape(named: Iterable[tuple[str, tuple]]) -> tuple[int, ...]:
    """The shape the arguments' shapes broadcast to; a ValueError naming the
    first argument that does not broadcast against an earlier one, and it."""
    shape: tuple[int, ...] = ()
    seen: list[tuple[str, tuple]] = []
    for name, s in named:
        try:
            shape = np.broadcast_shapes(shape, s)
        except ValueError:
            # Shapes that broadcast pairwise broadcast together: one earlier
            # argument is at odds with this one.
            other, t = next((n, t) for n, t in seen if not _broadcastable(t, s))
            raise ValueError(f"{name} of shape {s} does not broadcast against {other} of shape {t}") from None
        seen.append((name, s))
    return shape


def _broadcastable(a: tuple, b: tuple) -> bool:
    return all(x == y or x == 1 or y == 1 for x, y in zip(a[::-1], b[::-1]))


# ----------------------------------------------------------------------------
# Plausible ranges: the values a slip of units gives are warned of


#: The plausible ranges of the inputs by default: (low, high) of each, both
#: included.  A coefficient file states no range of its own.
DEFAULT_PLAUSIBLE_RANGES: Mapping[str, tuple[float, float]] = types.MappingProxyType({
    "magnitude": (2.0, 10.0), "rjb": (0.0, 1000.0), "v30": (100.0, 3000.0)})

_RANGE_UNITS = {"magnitude": "", "rjb": " km", "v30": " m/s"}

# Replaced whole, never changed in place: a call reads it once.
_plausible: dict[str, tuple[float, float]] = dict(DEFAULT_PLAUSIBLE_RANGES)


def plausible_ranges() -> dict[str, tuple[float, float]]:
    """The plausible range of each input, as `set_plausible_ranges` set it.

    `predict` and the hazard functions give an `OutOfRangeWarning` for
    inputs outside them (the bounds included in the range): by default a
    magnitude outside 2 to 10, an rjb above 1000 km and a v30 outside 100
    to 3000 m/s.

    Returns
    -------
    dict of str to (float, float)
        ``"magnitude"``, ``"rjb"`` (km) and ``"v30"`` (m/s), each to its
        (low, high); a copy.
    """
    return dict(_plausible)


def set_plausible_ranges(ranges: Mapping[str, tuple[float, float]] | None = None, /,
                         **bounds: tuple[float, float]) -> dict[str, tuple[float, float]]:
    """Set the plausible ranges of the inputs, for the whole process.

    Parameters
    ----------
    ranges : mapping of str to (float, float), optional
        Ranges by input name, as `plausible_ranges` returns them (such as
        the previous ranges this function returned, or
        ``DEFAULT_PLAUSIBLE_RANGES``).
    **bounds : (float, float)
        ``magnitude=``, ``rjb=`` (km) or ``v30=`` (m/s): (low, high), low
        at most high, either infinite for no bound on that side.  They
        are applied after `ranges`; the inputs named by neither keep theirs.

    Returns
    -------
    dict of str to (float, float)
        The ranges before the call, to restore them.

    Raises
    ------
    ValueError
        An unknown input, or a range that is not two numbers (not NaN), the
        low at most the high.

    Examples
    --------
    >>> before = gmpe.set_plausible_ranges(rjb=(0.0, 20000.0))   # doctest: +SKIP
    >>> gmpe.set_plausible_ranges(before)                          # doctest: +SKIP
    """
    global _plausible
    given = dict(ranges or {})
    given.update(bounds)
    new = dict(_plausible)
    for name, value in given.items():
        if name not in DEFAULT_PLAUSIBLE_RANGES:
            raise ValueError(f"plausible ranges: no input named {name!r}; the inputs are "
                             f"{', '.join(DEFAULT_PLAUSIBLE_RANGES)}")
        try:
            low, high = (float(v) for v in value)
        except (TypeError, ValueError):
            raise ValueError(f"plausible ranges: {name} must be a pair of numbers (low, high), got {value!r}") from None
        if math.isnan(low) or math.isnan(high) or low > high:
            raise ValueError(f"plausible ranges: {name} must be (low, high) with low at most high, got {value!r}")
        new[name] = (low, high)
    before, _plausible = _plausible, new
    return dict(before)


_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__)) + os.sep

# The warnings of the call under way: None outside one, else the messages
# given in it, or _QUIET where its inputs were looked at already.
_QUIET = frozenset()
_WARNED: contextvars.ContextVar[set[str] | frozenset | None] = contextvars.ContextVar("gmpe_warned", default=None)


@contextlib.contextmanager
def _one_warning_per_call(quiet: bool = False) -> Iterator[None]:
    """Within it, each OutOfRangeWarning given once (and none when quiet),
    the inner calls being one call of the package's; a call under way stays
    as it is."""
    if _WARNED.get() is not None:
        yield
        return
    token = _WARNED.set(_QUIET if quiet else set())
    try:
        yield
    finally:
        _WARNED.reset(token)


def _warn_implausible(function: str, named: Iterable[tuple[str, np.ndarray]]) -> None:
    """An OutOfRangeWarning for the inputs outside their plausible ranges,
    pointing at the first line outside the package that led here."""
    given = _WARNED.get()
    if given is _QUIET:
        return
    ranges = _plausible
    parts = []
    for name, a in named:
        low, high = ranges[name]
        if a.size == 0:
            continue
        smallest, largest = a.min(), a.max()  # NaN if any is NaN
        if smallest >= low and largest <= high:
            continue
        with np.errstate(invalid="ignore"):
            bad = (a < low) | (a > high)  # NaN is neither
        if not bad.any():
            continue
        first = np.unravel_index(int(np.argmax(bad)), bad.shape) if bad.ndim else ()
        where = f"index {tuple(int(i) for i in first)}" if bad.ndim else "the scalar"
        unit = _RANGE_UNITS[name]
        parts.append(f"{name}: {int(np.count_nonzero(bad))} of {a.size} element(s) outside "
                     f"[{low:g}, {high:g}]{unit}, the first at {where} ({a[first]!r})")
    if not parts:
        return
    message = (f"{function}: inputs outside the plausible ranges, as a slip of units gives: "
               f"{'; '.join(parts)}. They are used as given (gmpe.set_plausible_ranges sets the ranges)")
    if given is not None:
        if message in given:
            return
        given.add(message)
    level, frame = 1, sys._getframe(0)
    while frame is not None and frame.f_code.co_filename.startswith(_PACKAGE_DIR):
        level, frame = level + 1, frame.f_back
    warnings.warn(message, OutOfRangeWarning, stacklevel=level)


def _mechanism_array(x: npt.ArrayLike) -> tuple[np.ndarray, np.ndarray]:
    """The mechanisms as letters or codes for the library, and as given.

    A masked array is taken for its values when nothing is masked: a masked
    element is refused, having no mechanism to evaluate.
    """
    if isinstance(x, np.ma.MaskedArray):
        masked = np.ma.getmaskarray(x)
        if masked.any():
            first = np.unravel_index(int(np.argmax(masked)), masked.shape) if masked.ndim else ()
            where = f"index {tuple(int(i) for i in first)}" if masked.ndim else "the scalar"
            raise ValueError(f"mechanism: a masked element has no mechanism: "
                             f"{int(np.count_nonzero(masked))} element(s) are masked, the first at {where}")
        x = np.ma.getdata(x)
    if isinstance(x, (list, tuple)):
        # Each element for itself: numpy would make ["R", 2] two texts.
        x = np.asarray(x, dtype=object)
    given = a = np.asarray(x)
    if a.dtype.kind == "O":
        a = _gmpe.mechanism_letters(a)
    if a.dtype.kind not in "USiu":
        raise TypeError("mechanism: expected the letters U, S, N, R or the codes -1, 0, 1, 2, "
                        f"got an array of {a.dtype}")
    if not a.dtype.isnative:
        a = a.astype(a.dtype.newbyteorder("="))
    return a, given


def _mechanism_letters(a: np.ndarray) -> np.ndarray:
    """The letters U, S, N, R of mechanisms given as letters or codes, as the
    library decodes them ("?" for one that is none)."""
    return _gmpe.mechanism_letters(np.asarray(a)).astype("U1")


#: The longest text taken as a period or an intensity measure: a longer one
#: is refused before it is looked at.
IMT_MAX_LENGTH = 64

#: A float of a smaller magnitude rounds to 0 or to a subnormal float32: the
#: smallest normal float32, 2^-126, less half the spacing of the subnormals.
_NORMAL_FLOAT32_FROM = 2.0**-126 - 2.0**-150
_TINY = np.format_float_scientific(np.float32(2.0**-126), trim="-")  # 1.1754944e-38


def _below_normal_float32(a: Any) -> Any:
    """Where a value other than 0 rounds to 0 or to a subnormal float32."""
    return (a > -_NORMAL_FLOAT32_FROM) & (a < _NORMAL_FLOAT32_FROM) & (a != 0)


def _shortened(text: str) -> str:
    """The text quoted for a message, cut to a bounded length."""
    if len(text) <= IMT_MAX_LENGTH:
        return repr(text)
    return f"{text[:IMT_MAX_LENGTH // 2]!r}... ({len(text)} characters)"


def _imt_period(text: str, coeffs: Coefficients) -> float:
    """The period of one intensity measure's text (or of a number as text).

    The text is looked at once, from either end (no pattern that could go
    back over it): "PGA", "PGV" or "SA(T)" in any case, blanks around the
    name, the brackets and T allowed.
    """
    if len(text) > IMT_MAX_LENGTH:
        raise ValueError(f"period {_shortened(text)} is no intensity measure: longer than "
                         f"{IMT_MAX_LENGTH} characters")
    name = text.strip()
    if name.upper() == "PGA":
        return 0.0
    if name.upper() == "PGV":
        return float(coeffs.pgv_period())
    rest = name[2:].lstrip()
    if name[:2].upper() == "SA" and rest[:1] == "(" and rest[-1:] == ")" and rest.count("(") == 1 \
            and rest.count(")") == 1:
        try:
            t = float(rest[1:-1].strip())
        except ValueError:
            raise ValueError(f"period {text!r}: SA(T) needs a period T in s") from None
        if not t > 0:
            raise ValueError(f"period {text!r}: SA(T) needs a period T above 0 s")
        if _below_normal_float32(t):
            raise ValueError(f"period {text!r}: T rounds to 0 or to a subnormal number as a float32 "
                             f"(below {_TINY} s)")
        return float(np.float32(t))
    try:
        value = float(name)
    except ValueError:
        raise ValueError(f"period {text!r} is neither a number nor an intensity measure "
                         "(PGA, PGV or SA(T) with T in s)") from None
    if _below_normal_float32(value):
        raise ValueError(f"period {text!r} rounds to 0 or to a subnormal number as a float32 "
                         f"(neither 0 nor at least {_TINY} s in magnitude)")
    return float(np.float32(value))


def _check_periods(a: np.ndarray) -> np.ndarray:
    """Periods given as numbers, refused where they round to 0 or to a subnormal float32."""
    _check_range(a, "period", _below_normal_float32(a),
                 f"0 or at least {_TINY} s in magnitude (a smaller one rounds to 0 or to a subnormal "
                 "number as a float32)")
    return a


def _check_v30(a: np.ndarray) -> None:
    """Site velocities above 0 that stay above 0, and normal, as float32."""
    _check_range(a, "v30", a <= 0, "above 0 m/s")
    _check_range(a, "v30", a < _NORMAL_FLOAT32_FROM,
                 f"at least {_TINY} m/s (a smaller one rounds to 0 or to a subnormal number as a float32)")


def _period_array(x: Any, coeffs: Coefficients) -> np.ndarray:
    """Periods as given, or intensity measures ("PGA", "PGV", "SA(T)") as periods.

    Masked elements of a masked array (of numbers or of names) are NaN.
    """
    if isinstance(x, (str, bytes)):
        a = np.asarray(x)
    else:
        x = _from_pandas(x)
        if isinstance(x, np.ma.MaskedArray):
            data, masked = np.ma.getdata(x), np.ma.getmaskarray(x)
            if data.dtype.kind not in "USO":
                return _check_periods(_real_array(x, "period"))
            if masked.any():
                periods = np.full(data.shape, np.nan, dtype=np.float32)
                periods[~masked] = _period_array(data[~masked], coeffs)
                return periods
            x = data
        a = np.asarray(x)
    if a.dtype.kind not in "USO":
        return _check_periods(_real_array(a, "period"))
    if a.dtype.kind == "S":
        a = np.char.decode(a, "ascii", errors="replace")
    elif a.dtype.kind == "O":
        try:
            numbers = a.astype(np.float64)
        except (TypeError, ValueError):
            a = a.astype(str)
        else:
            return _check_periods(_real_array(numbers, "period"))
    values, inverse = np.unique(a, return_inverse=True)
    periods = np.array([_imt_period(str(v), coeffs) for v in values], dtype=np.float32)
    return periods[inverse].reshape(a.shape)


def _threads(threads: int | None, n: int) -> int:
    if threads is None:
        try:
            cpus = len(os.sched_getaffinity(0))
        except AttributeError:  # not on every system
            cpus = os.cpu_count() or 1
        # Below some size a thread costs more than it saves.
        return max(1, min(cpus, n // SCENARIOS_PER_THREAD))
    if isinstance(threads, (bool, np.bool_)) or not isinstance(threads, (int, np.integer)):
        raise TypeError(f"threads must be a positive int, got {threads!r}")
    if not 1 <= threads <= _MAX_THREADS:
        raise ValueError(f"threads must be from 1 to {_MAX_THREADS}, got {threads}")
    return int(threads)


#: The arguments of a scenario, in the order of `predict`.
_ARGUMENTS = ("period", "magnitude", "rjb", "v30", "mechanism")


#: The most threads a prediction is asked for (more than any machine has).
_MAX_THREADS = 2**31 - 1


#: Scenarios for each thread that the default thread count takes on.
SCENARIOS_PER_THREAD = 50_000


def _outputs(outputs: str | Iterable[str] | None) -> tuple[str, ...]:
    if outputs is None:
        return OUTPUTS
    if isinstance(outputs, np.ndarray) and outputs.ndim == 0:
        outputs = outputs.item()
    if isinstance(outputs, str):
        outputs = (outputs,)
    elif isinstance(outputs, (bytes, bytearray, memoryview)) or not isinstance(outputs, Iterable):
        raise TypeError(f"outputs must be a str or a sequence of str, got {type(outputs).__name__}")
    names = list(outputs)
    for name in names:
        if not isinstance(name, str):
            raise TypeError(f"outputs must be a str or a sequence of str, got {name!r} "
                            f"({type(name).__name__}) among them")
    wanted = tuple(dict.fromkeys(names))
    unknown = [name for name in wanted if name not in OUTPUTS]
    if unknown:
        raise ValueError(f"outputs: no output named {', '.join(map(repr, unknown))}; "
                         f"the outputs are {', '.join(OUTPUTS)}")
    if not wanted:
        raise ValueError("outputs: ask for at least one output")
    return tuple(name for name in OUTPUTS if name in wanted)


def _invalid_mechanisms(coeffs: Coefficients, letters: np.ndarray, given: np.ndarray) -> ValueError:
    """The error for mechanisms that are none, counted and shown in the array as
    given (``letters``, its values for the library), not as broadcast."""
    scalars = (np.float32(0.0), np.float32(6.0), np.float32(10.0), np.float32(760.0))
    _, summary = _gmpe.predict(coeffs._table, *np.broadcast_arrays(*scalars, letters), 1, ("y",))
    count, first = summary[0], summary[1]
    if letters.ndim:
        index = tuple(int(i) for i in np.unravel_index(first, letters.shape))
        bad, where = given[index], f"the first at index {index}"
    else:
        bad, where = given[()], "the scalar"
    if isinstance(bad, np.generic):
        bad = bad.item()
    return ValueError(f"mechanism {bad!r} is not valid: expected U, S, N, R (any case) "
                      f"or -1, 0, 1, 2 ({count} of the {letters.size} element(s) given, {where})")


def _out_outputs(out: Any, outputs: str | Iterable[str] | None) -> tuple[str, ...]:
    """The outputs that `predict`'s ``out`` names, checked against ``outputs``."""
    if not isinstance(out, Mapping):
        raise TypeError(f"out must be a dict of output names to arrays, got {type(out).__name__}")
    wanted = _outputs(list(out))
    if outputs is not None and set(_outputs(outputs)) != set(wanted):
        raise ValueError("out and outputs name different outputs: the outputs computed are out's keys, "
                         "give outputs= only to say the same")
    return wanted


def _check_out(out: Mapping[str, Any], shape: tuple[int, ...], inputs: dict[str, np.ndarray]) -> None:
    """The arrays of `predict`'s ``out``: each a float32, C-contiguous,
    writeable array of the broadcast shape, sharing memory with no input and
    no other of them."""
    seen: list[tuple[str, np.ndarray]] = []
    for name, a in out.items():
        what = f"out[{name!r}]"
        if not isinstance(a, np.ndarray) or isinstance(a, np.ma.MaskedArray):
            raise TypeError(f"{what} must be a numpy array, got {type(a).__name__}")
        if a.dtype != np.float32:
            raise ValueError(f"{what} must be float32, got {a.dtype}")
        if a.shape != shape:
            raise ValueError(f"{what} has shape {a.shape}; the inputs broadcast to {shape}")
        if not a.flags.c_contiguous:
            raise ValueError(f"{what} must be C-contiguous")
        if not a.flags.writeable:
            raise ValueError(f"{what} must be writeable")
        for other, x in [*inputs.items(), *((f"out[{n!r}]", b) for n, b in seen)]:
            if np.may_share_memory(a, x):
                raise ValueError(f"{what} overlaps {other}: the outputs are written while the inputs are read")
        seen.append((name, a))


def _run(coeffs: Coefficients, arrays: list[np.ndarray], wanted: tuple[str, ...], n_threads: int,
         mechanism: tuple[np.ndarray, np.ndarray] | None = None,
         out: Mapping[str, np.ndarray] | None = None) -> tuple[dict[str, np.ndarray], tuple]:
    """The library over broadcast arrays; ``mechanism``, the mechanisms before
    broadcasting and as given, names the invalid ones; ``out``, arrays to fill
    in place by output name."""
    held, summary = _gmpe.predict(coeffs._table, *arrays, n_threads, wanted, None if out is None else dict(out))
    if summary[0]:
        letters, given = mechanism if mechanism is not None else (arrays[4], arrays[4])
        raise _invalid_mechanisms(coeffs, letters, given)
    return held, summary


def predict(coeffs: Coefficients, period: npt.ArrayLike, magnitude: npt.ArrayLike, rjb: npt.ArrayLike,
            v30: npt.ArrayLike, mechanism: npt.ArrayLike, *, threads: int | None = None,
            outputs: Iterable[str] | None = None, interpolate: bool = False,
            out: Mapping[str, np.ndarray] | None = None) -> Prediction:
    """The equation for every scenario of broadcast arrays.

    The inputs broadcast against each other the numpy way; each element of
    the broadcast shape is one scenario, evaluated by the library exactly as
    the programs evaluate it (the values are taken as float32).

    Parameters
    ----------
    coeffs : Coefficients
        The coefficient file.
    period : array_like of float or str
        Period, s: 0 for peak ground acceleration, negative for peak ground
        velocity, positive for the spectral value; or the intensity measure
        ``"PGA"``, ``"PGV"`` (the file's one negative-period row) or
        ``"SA(T)"`` (the row of period float32(T)), in any case; numbers and
        names may be mixed.  Every period must equal a row's period
        (``coeffs.periods``) exactly, as float32, unless `interpolate`.  A
        text longer than 64 characters is no measure, and a period other
        than 0 that rounds to 0 or to a subnormal float32 is refused.
    magnitude : array_like of float
        Moment magnitude.
    rjb : array_like of float
        Distance to the surface projection of the fault, km, >= 0.
    v30 : array_like of float
        Site velocity (time-averaged shear-wave velocity of the top 30 m),
        m/s, > 0 and a normal float32 (at least 2^-126) when rounded.
    mechanism : array_like of str or int
        Fault mechanism, as letters ``"U"`` unspecified, ``"S"``
        strike-slip, ``"N"`` normal, ``"R"`` reverse (any case; a string or
        an array of them), or as casetab's codes -1, 0, 1, 2 for the same
        (a list may mix letters and codes).
    threads : int, optional
        How many threads evaluate the input (keyword only; a positive int).
        By default one per 50000 scenarios, up to every processor this
        process may run on.  The results are the same for any number.
    outputs : str or sequence of str, optional
        The outputs to compute and hold (names of `Prediction.fields`), by
        default all.  The others are neither computed into arrays nor held.
    interpolate : bool, default False
        A positive period strictly between two rows' positive periods gives
        ``ln_y``, ``sigma``, ``tau`` and ``phi`` interpolated linearly in
        ln(period) between the two rows' predictions for the same scenario,
        ``y`` = e^ln_y and ``expsiglny`` = e^sigma (the other outputs are
        NaN there).  Periods of a row are evaluated as without it; PGA and
        PGV are never interpolated.
    out : dict of str to numpy.ndarray, optional
        Arrays to fill in place, by output name, the numpy way: the outputs
        computed are the dict's keys (`outputs`, if given too, must name
        the same), and the result's outputs are these arrays.  Each must be
        float32, C-contiguous, writeable, of the broadcast shape, and share
        no memory with an input or with another of them.  Calls that reuse
        their arrays touch no fresh memory.

    Returns
    -------
    Prediction
        float32 arrays of the broadcast shape, by name: ``y``, ``ln_y``,
        ``sigma``, ``tau``, ``phi``, ``expsiglny``, ``pga4nl``, ``r``,
        ``fm``, ``fd``, ``fs``, ``bnl``, ``amp_lin``, ``amp_nl``,
        ``amp_total`` and the terms of pga4nl (units there), or those of
        `outputs`.  Normal faulting at 10 s where the row marks it undefined
        gives NaN in those elements; so does NaN in any input.

    Raises
    ------
    ValueError
        A mechanism that is none of the letters or codes or is masked, an
        rjb below 0, a v30 not above 0, a period or v30 that rounds to 0 or
        to a subnormal float32 (naming the input, how many of its elements
        as given and the first), text that is no intensity measure, PGV of
        a file without exactly one negative period, an unknown output,
        inputs that do not broadcast (naming one and an earlier one it does
        not broadcast against), or an `out` array of another dtype,
        shape or layout, read-only, or overlapping an input or another.
    PeriodNotFound
        Periods that no row has (``.missing``), with the file's periods
        (``.periods``); with `interpolate`, those outside the positive rows'
        range.  Without it, the message names those between two rows.
    TypeError
        Inputs that are not numbers (or, for the mechanism, letters),
        `outputs` that are not str (bytes included), `threads` that is not
        an int (a bool or a float), or an `out` that is not a dict of numpy
        arrays.

    Warns
    -----
    OutOfRangeWarning
        Once, for magnitudes, distances or site velocities outside
        `plausible_ranges` (a slip of units), with how many and the first;
        the prediction is computed from them as given.

    Notes
    -----
    The loop over the scenarios runs in C++ without the GIL, in blocks of a
    few thousand scenarios per thread; no input is copied whole (float32 and
    float64 are read as they are), and the memory taken is that of the
    result arrays asked for.  Masked elements of masked arrays (of numbers
    or of measure names) and missing values of pandas' nullable floats are
    taken as NaN.

    Examples
    --------
    >>> c = gmpe.Coefficients("examples/coeffs.txt")           # doctest: +SKIP
    >>> p = gmpe.predict(c, "SA(0.2)", 6.5, [1, 10, 100], 760, "S")   # doctest: +SKIP
    >>> p.y.shape, p.imt[0]                                     # doctest: +SKIP
    ((3,), 'SA(0.2)')
    """
    if not isinstance(coeffs, Coefficients):
        raise TypeError("coeffs: expected a gmpe.Coefficients")
    wanted = _outputs(outputs) if out is None else _out_outputs(out, outputs)
    per = _period_array(period, coeffs)
    reals = [per] + [_real_array(x, name) for x, name in
                     ((magnitude, "magnitude"), (rjb, "rjb"), (v30, "v30"))]
    _check_range(reals[2], "rjb", reals[2] < 0, ">= 0 km")
    _check_v30(reals[3])
    mech, given = _mechanism_array(mechanism)
    _broadcast_shape(zip(_ARGUMENTS, (np.shape(a) for a in (*reals, mech))))
    arrays = np.broadcast_arrays(*reals, mech)
    shape = arrays[0].shape
    if out is not None:
        _check_out(out, shape, dict(zip(_ARGUMENTS, arrays)))
    n_threads = _threads(threads, int(np.prod(shape, dtype=np.int64)))

    held, summary = _run(coeffs, arrays, wanted, n_threads, (mech, given), out)
    if summary[2] == 0:  # every period has its row
        _warn_implausible("gmpe.predict", zip(_ARGUMENTS[1:4], reals[1:4]))
        return Prediction(held, (per, *arrays[1:]), shape)
    # The periods without a row (NaN is none: its elements are NaN).
    per32 = np.broadcast_to(np.asarray(per, dtype=np.float32), shape)
    absent = ~np.isin(per32, coeffs.periods) & ~np.isnan(per32)
    missing = np.unique(per32[absent])
    between = np.empty(0, dtype=np.float32)
    if interpolate:
        rows = np.unique(coeffs.periods[coeffs.periods > 0])
        inside = ((missing > rows[0]) & (missing < rows[-1]) if len(rows) > 1
                  else np.zeros(len(missing), dtype=bool))
        between, missing = missing[inside], missing[~inside]
    if len(missing):
        raise PeriodNotFound(missing, coeffs.periods, suggest_interpolation=not interpolate)
    if len(between):
        _interpolate(coeffs, arrays, per32, absent, held, n_threads)
    _warn_implausible("gmpe.predict", zip(_ARGUMENTS[1:4], reals[1:4]))
    return Prediction(held, (per, *arrays[1:]), shape)


def _interpolate(coeffs: Coefficients, arrays: list[np.ndarray], per32: np.ndarray, mask: np.ndarray,
                 held: dict[str, np.ndarray], n_threads: int) -> None:
    """Fill the elements of mask, whose periods lie between two rows, with the
    two rows' predictions interpolated in ln(period); the other outputs stay NaN."""
    rows = np.unique(coeffs.periods[coeffs.periods > 0])
    t = per32[mask]
    upper = np.searchsorted(rows, t)
    lo, hi = rows[upper - 1], rows[upper]
    sub = [a[mask] for a in arrays[1:]]
    at_lo, _ = _run(coeffs, [lo] + sub, INTERPOLATED, n_threads)
    at_hi, _ = _run(coeffs, [hi] + sub, INTERPOLATED, n_threads)
    for name in INTERPOLATED:
        value, exponential = _gmpe.interpolate_log_period(t, lo, hi, at_lo[name], at_hi[name])
        if name in held:
            held[name][mask] = value
        if name == "ln_y" and "y" in held:
            held["y"][mask] = exponential
        if name == "sigma" and "expsiglny" in held:
            held["expsiglny"][mask] = exponential
