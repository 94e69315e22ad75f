"""A source model read from a TOML file."""

from __future__ import annotations

import os
import tomllib
from typing import Any, Callable, Union

from ._errors import InputError
from ._mfd import IncrementalMFD, TruncatedGR
from ._sources import AreaSource, FaultSource, PointSource, Source, _owner

__all__ = ["read_source_model"]

PathLike = Union[str, "os.PathLike[str]"]


def _type_name(value: Any) -> str:
    return {bool: "a boolean", int: "an integer", float: "a number", str: "a string", list: "an array",
            dict: "a table"}.get(type(value), f"a {type(value).__name__}")


def _is_number(v: Any) -> bool:
    return isinstance(v, (int, float)) and not isinstance(v, bool)


def _is_points(v: Any) -> bool:
    return isinstance(v, list) and all(isinstance(p, list) and len(p) == 2 and all(map(_is_number, p))
                                       for p in v)


# Each kind of value: its test and what the message says is expected.
_NUMBER = (_is_number, "a number")
_NUMBERS = (lambda v: isinstance(v, list) and all(map(_is_number, v)), "an array of numbers")
_DEPTH = (lambda v: _is_number(v) or _NUMBERS[0](v), "a number or an array of numbers")
_STRING = (lambda v: isinstance(v, str), "a string")
_MECHANISM = (lambda v: isinstance(v, str) or (isinstance(v, int) and not isinstance(v, bool)),
              "a letter U, S, N, R or a code -1, 0, 1, 2")
_POINTS = (_is_points, "an array of [lon, lat] pairs of numbers")
_TABLE = (lambda v: isinstance(v, dict), "a table")

Kinds = dict[str, tuple[Callable[[Any], bool], str]]

_MFDS: dict[str, tuple[type, Kinds]] = {
    "truncated_gr": (TruncatedGR, {"a": _NUMBER, "b": _NUMBER, "m_min": _NUMBER, "m_max": _NUMBER,
                                   "bin_width": _NUMBER}),
    "incremental": (IncrementalMFD, {"m_min": _NUMBER, "bin_width": _NUMBER, "rates": _NUMBERS}),
}

_POINT_KEYS: Kinds = {"depth": _DEPTH, "mfd": _TABLE, "mechanism": _MECHANISM, "strike": _NUMBER, "dip": _NUMBER,
                      "upper_depth": _NUMBER, "lower_depth": _NUMBER}
_POINT_OPTIONS: Kinds = {"scaling": _STRING, "aspect_ratio": _NUMBER, "depth_weights": _NUMBERS,
                         "name": _STRING}

#: Each kind of source: its class, its required keys and its optional ones.
_SOURCES: dict[str, tuple[type, Kinds, Kinds]] = {
    "point": (PointSource, {"lon": _NUMBER, "lat": _NUMBER, **_POINT_KEYS}, _POINT_OPTIONS),
    "area": (AreaSource, {"polygon": _POINTS, "spacing_km": _NUMBER, **_POINT_KEYS}, _POINT_OPTIONS),
    "fault": (FaultSource, {"trace": _POINTS, "dip": _NUMBER, "upper_depth": _NUMBER, "lower_depth": _NUMBER,
                            "mfd": _TABLE, "mechanism": _MECHANISM},
              {"rupture_spacing": _NUMBER, "scaling": _STRING, "aspect_ratio": _NUMBER, "name": _STRING}),
}


def _listed(names) -> str:
    names = [f'"{n}"' for n in names]
    return ", ".join(names[:-1]) + " or " + names[-1] if len(names) > 1 else names[0]


def _table(where: str, table: dict, kind: str, required: Kinds, optional: Kinds) -> dict:
    """The table's values, checked against its keys: the first key missing, of
    a wrong type or unknown raises ValueError naming it."""
    for key, (test, expected) in {**required, **optional}.items():
        if key not in table:
            if key in required:
                raise ValueError(f'{where}: missing key "{key}" (a {kind} needs '
                                 f'{", ".join(required)})')
            continue
        value = table[key]
        if not test(value):
            shown = f" ({value!r})" if isinstance(value, (str, int, float)) else ""
            raise ValueError(f'{where}: key "{key}": expected {expected}, found {_type_name(value)}{shown}')
    unknown = [k for k in table if k not in required and k not in optional and k != "kind"]
    if unknown:
        raise ValueError(f'{where}: unknown key "{unknown[0]}" (the keys of a {kind}: kind, '
                         f'{", ".join([*required, *optional])})')
    return {k: v for k, v in table.items() if k != "kind"}


def _kind(where: str, table: dict, kinds) -> str:
    if "kind" not in table:
        raise ValueError(f'{where}: missing key "kind" (one of {_listed(kinds)})')
    kind = table["kind"]
    if not isinstance(kind, str):
        raise ValueError(f'{where}: key "kind": expected a string, found {_type_name(kind)}')
    if kind not in kinds:
        raise ValueError(f'{where}: kind "{kind}" is unknown: expected {_listed(kinds)}')
    return kind


def _source(where: str, table: dict) -> Source:
    name = table.get("name", "")
    if isinstance(name, str) and name:
        where = f'{where} ("{name}")'
    kind = _kind(where, table, _SOURCES)
    cls, required, optional = _SOURCES[kind]
    values = _table(where, table, f"{kind} source", required, optional)
    mfd_where = f"{where}: mfd"
    mfd_kind = _kind(mfd_where, values["mfd"], _MFDS)
    mfd_cls, mfd_keys = _MFDS[mfd_kind]
    mfd_values = _table(mfd_where, values["mfd"], f'{mfd_kind} mfd', mfd_keys, {})
    try:
        values["mfd"] = mfd_cls(**mfd_values)
    except (TypeError, ValueError) as e:
        raise ValueError(f"{mfd_where}: {_without_owner(str(e), mfd_cls.__name__)}") from None
    if values.get("scaling") == "none":
        values["scaling"] = None
    try:
        return cls(**values)
    except (TypeError, ValueError) as e:
        owner = _owner(cls.__name__, values.get("name", ""))
        raise ValueError(f"{where}: {_without_owner(str(e), owner)}") from None


def _without_owner(message: str, owner: str) -> str:
    prefix = owner + ": "
    return message[len(prefix):] if message.startswith(prefix) else message


def read_source_model(path: PathLike) -> list[Source]:
    """The sources of a source-model file (TOML).

    The file lists the sources as an array of tables ``[[source]]``, each
    with a ``kind`` (``"point"``, ``"area"`` or ``"fault"``), the
    parameters of `gmpe.PointSource`, `gmpe.AreaSource` or
    `gmpe.FaultSource` by name, and an ``mfd`` table with a ``kind``
    (``"truncated_gr"`` or ``"incremental"``) and the parameters of
    `gmpe.TruncatedGR` or `gmpe.IncrementalMFD`.  ``scaling = "none"``
    stands for ``scaling=None``.  A ``description`` string may stand at the
    top.  Integers are taken where numbers are.  For example::

        [[source]]
        kind = "fault"
        name = "Ridge fault"
        trace = [[10.00, 45.00], [10.60, 45.25]]
        dip = 50.0
        upper_depth = 1.0
        lower_depth = 16.0
        mechanism = "R"
        mfd = { kind = "truncated_gr", a = 3.1, b = 1.0, m_min = 5.5, m_max = 7.0, bin_width = 0.5 }

    Parameters
    ----------
    path : str or os.PathLike
        The file.

    Returns
    -------
    list of PointSource, AreaSource and FaultSource
        In the file's order; `gmpe.ruptures` takes the list.

    Raises
    ------
    InputError
        A file that cannot be read or is not TOML, a key missing, of a
        wrong type or unknown, a kind that is none of the above, or a value
        a source refuses: the message names the file, the source (its place
        in the file from 1, and its name) and the key, e.g. ``input error:
        model.toml: source 2 ("Ridge fault"): key "dip": expected a number,
        found a string ('50')`` (``.file`` is the file, ``.line`` None).
    """
    name = os.fspath(path)

    def error(reason: str) -> InputError:
        return InputError(f"input error: {name}: {reason}", name, None, reason)

    try:
        with open(name, "rb") as f:
            document = tomllib.load(f)
    except OSError as e:
        raise error(f"cannot be read: {e.strerror or e}") from None
    except (tomllib.TOMLDecodeError, UnicodeDecodeError) as e:
        raise error(f"not a TOML file: {e}") from None
    try:
        unknown = [k for k in document if k not in ("source", "description")]
        if unknown:
            raise ValueError(f'unknown key "{unknown[0]}" at the top (expected [[source]] tables and '
                             'a description)')
        if not isinstance(document.get("description", ""), str):
            found = _type_name(document["description"])
            raise ValueError(f'key "description": expected a string, found {found}')
        if "source" not in document:
            raise ValueError('missing key "source": no [[source]] table')
        tables = document["source"]
        if not isinstance(tables, list) or not all(isinstance(t, dict) for t in tables):
            raise ValueError(f'key "source": expected [[source]] tables, found {_type_name(tables)}')
        if not tables:
            raise ValueError('key "source": no source listed')
        return [_source(f"source {k}", t) for k, t in enumerate(tables, start=1)]
    except ValueError as e:
        raise error(str(e)) from None
