"""The coefficient file and the prediction over numpy arrays."""

from __future__ import annotations

import os
from collections.abc import Mapping
from typing import Union

import numpy as np
import numpy.typing as npt

from . import _gmpe
from ._errors import InputError, PeriodNotFound

__all__ = ["Coefficients", "Prediction", "predict"]

PathLike = Union[str, "os.PathLike[str]", bytes]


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
    array([-1. ,  0. ,  0.1], dtype=float32)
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


class Prediction:
    """What the equation gives for every scenario of a prediction.

    Every attribute is a float32 array of the broadcast shape of the inputs
    (0-d when they are all scalars), element for element the float the
    library computes and the programs print from.  ``ln y = fm + fd + fs``.

    Attributes
    ----------
    y : numpy.ndarray
        Median ground motion: g, or cm/s for peak ground velocity.
    expsiglny : numpy.ndarray
        e raised to the total standard deviation of ln y (sigt_u for U,
        sigt_m otherwise).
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

    Notes
    -----
    Normal faulting at 10 s where the row marks it undefined gives NaN in
    every attribute of those elements (the programs skip such scenarios).
    """

    #: The names of the attributes, in order (the library's table of outputs).
    fields: tuple[str, ...] = _gmpe.OUTPUTS

    __slots__ = ("_arrays",)

    def __init__(self, arrays: Mapping[str, np.ndarray]) -> None:
        missing = [name for name in self.fields if name not in arrays]
        if missing:
            raise ValueError(f"Prediction: no array for {', '.join(missing)}")
        object.__setattr__(self, "_arrays", {name: arrays[name] for name in self.fields})

    def __getattr__(self, name: str) -> np.ndarray:
        if name == "_arrays":  # not set yet
            raise AttributeError(name)
        try:
            return self._arrays[name]
        except KeyError:
            raise AttributeError(f"'Prediction' object has no attribute {name!r}") from None

    def __setattr__(self, name: str, value: object) -> None:
        raise AttributeError("a Prediction is immutable")

    def __reduce__(self):
        return (Prediction, (self._arrays,))

    def __dir__(self) -> list[str]:
        return sorted(set(super().__dir__()) | set(self.fields))

    def __repr__(self) -> str:
        return f"Prediction(shape={self.shape}, fields={self.fields})"

    @property
    def shape(self) -> tuple[int, ...]:
        """The broadcast shape of the inputs."""
        return self._arrays["y"].shape

    def as_dict(self) -> dict[str, np.ndarray]:
        """The attributes by name (the arrays themselves, not copies)."""
        return dict(self._arrays)


def _real_array(x: npt.ArrayLike, name: str) -> np.ndarray:
    a = np.asarray(x)
    if a.dtype.kind not in "biuf":
        raise TypeError(f"{name}: expected real numbers, got an array of {a.dtype}")
    if a.dtype not in (np.float32, np.float64):
        a = a.astype(np.float64)
    elif not a.dtype.isnative:
        a = a.astype(a.dtype.newbyteorder("="))
    return a


def _mechanism_array(x: npt.ArrayLike) -> tuple[np.ndarray, np.ndarray]:
    """The mechanisms as letters or codes for the library, and as given."""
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


#: The most threads a prediction is asked for (more than any machine has).
_MAX_THREADS = 2**31 - 1


def _threads(threads: int | None) -> int:
    if threads is None:
        try:
            return len(os.sched_getaffinity(0))
        except AttributeError:  # not on every system
            return os.cpu_count() or 1
    threads = int(threads)
    if not 1 <= threads <= _MAX_THREADS:
        raise ValueError(f"threads must be from 1 to {_MAX_THREADS}, got {threads}")
    return threads


def predict(coeffs: Coefficients, period: npt.ArrayLike, magnitude: npt.ArrayLike, rjb: npt.ArrayLike,
            v30: npt.ArrayLike, mechanism: npt.ArrayLike, *, threads: int | None = None) -> Prediction:
    """The equation for every scenario of broadcast arrays.

    The inputs broadcast against each other the numpy way; each element of
    the broadcast shape is one scenario, evaluated by the library exactly as
    the programs evaluate it (the values are taken as float32).

    Parameters
    ----------
    coeffs : Coefficients
        The coefficient file.
    period : array_like of float
        Period, s: 0 for peak ground acceleration, negative for peak ground
        velocity, positive for the spectral value.  Every period must equal
        a row's period (``coeffs.periods``) exactly, as float32.
    magnitude : array_like of float
        Moment magnitude.
    rjb : array_like of float
        Distance to the surface projection of the fault, km, >= 0.
    v30 : array_like of float
        Site velocity (time-averaged shear-wave velocity of the top 30 m),
        m/s, > 0.
    mechanism : array_like of str or int
        Fault mechanism, as letters ``"U"`` unspecified, ``"S"``
        strike-slip, ``"N"`` normal, ``"R"`` reverse (any case; a string or
        an array of them), or as casetab's codes -1, 0, 1, 2 for the same;
        a list may mix the two (``["R", 2]``).
    threads : int, optional
        How many threads evaluate a large input (keyword only; default: all
        processors this process may run on), 1 to 2**31 - 1.  The results
        are the same for any number.

    Returns
    -------
    Prediction
        float32 arrays of the broadcast shape: ``y``, ``expsiglny``,
        ``pga4nl``, ``r``, ``fm``, ``fd``, ``fs``, ``bnl``, ``amp_lin``,
        ``amp_nl``, ``amp_total`` and the terms of pga4nl (units there).
        Normal faulting at 10 s where the row marks it undefined gives NaN
        in those elements.

    Raises
    ------
    ValueError
        A mechanism that is none of the letters or codes, inputs that do
        not broadcast, or a number of threads out of range.
    PeriodNotFound
        Periods that no row has (``.missing``), with the file's periods
        (``.periods``).
    TypeError
        Inputs that are not numbers (or, for the mechanism, letters).

    Notes
    -----
    The loop over the scenarios runs in C++ without the GIL, in blocks of a
    few thousand scenarios per thread; no input is copied whole (float32 and
    float64 are read as they are), and the memory taken is that of the
    result arrays.

    Examples
    --------
    >>> c = gmpe.Coefficients("examples/coeffs.txt")           # doctest: +SKIP
    >>> p = gmpe.predict(c, 0.2, 6.5, [1, 10, 100], 760, "S")   # doctest: +SKIP
    >>> p.y.shape                                               # doctest: +SKIP
    (3,)
    """
    if not isinstance(coeffs, Coefficients):
        raise TypeError("coeffs: expected a gmpe.Coefficients")
    n_threads = _threads(threads)
    reals = [_real_array(x, name) for x, name in
             ((period, "period"), (magnitude, "magnitude"), (rjb, "rjb"), (v30, "v30"))]
    mech, given = _mechanism_array(mechanism)
    arrays = np.broadcast_arrays(*reals, mech)
    outputs, summary = _gmpe.predict(coeffs._table, *arrays, n_threads)
    n_invalid_mech, first_invalid_mech, n_missing, _, _, _ = summary
    if n_invalid_mech:
        given = np.broadcast_to(given, arrays[4].shape).reshape(-1)
        bad = given[first_invalid_mech] if given.size else None
        raise ValueError(f"mechanism {bad!r} is not valid: expected U, S, N, R (any case) "
                         f"or -1, 0, 1, 2 ({n_invalid_mech} element(s) of the input)")
    if n_missing:
        asked = np.unique(np.asarray(arrays[0], dtype=np.float32))
        missing = asked[~np.isin(asked, coeffs.periods)]
        raise PeriodNotFound(missing, coeffs.periods)
    return Prediction(outputs)
