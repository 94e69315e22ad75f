"""Result files of casetab, magsweep and distsweep as pandas DataFrames.

The three programs write fixed-column text files. The readers here check the
layout of every line and return the numbers in long form, one row per
evaluated scenario, as 32-bit floats equal to the printed values
(``np.float32`` of the printed text). A field that the program filled with
asterisks, because the value did not fit it, reads as NaN.

Units follow the files: periods in s, distances in km, site velocities in
m/s; ``*_g`` columns in g, ``*_cgs`` columns in cm/s/s. Rows of peak ground
velocity (period below 0) hold cm/s in the ``*_cgs`` columns, as the programs
write them; casetab's ``y`` is in the ``unit`` of its row (g or cm/s), and
its ``y_g`` is NaN for peak velocity.

A file is read block by block, each checked and converted on its own, so
that reading takes little more memory than the frame it gives; as in the
programs' inputs, a line longer than 4 MiB (`MAX_LINE` bytes, without its
line end) is an error naming the file and the line. As in the programs'
inputs too, a carriage return just before a line feed is part of the line
end: a file with CR LF line ends (copied through another system) reads as
the file the program wrote; every other byte is checked as written.
"""

from __future__ import annotations

import os
import re
from dataclasses import dataclass
from typing import Union

import numpy as np
import pandas as pd

from . import _gmpe
from ._errors import InputError

__all__ = ["read_casetab", "read_sweep", "read_result"]

@dataclass(frozen=True)
class _Field:
    """One fixed-column field: its label, 0-based first column, width and form."""

    label: str
    start: int
    width: int
    kind: str  # "sci", "fixed" or "int"
    decimals: int = 0


# The layouts are the library's tables (layouts.h), through the extension:
# casetab's columns (label, name, last column, form, width, decimals), its
# header line, and the sweeps' headings.
_CASETAB_FIELDS = tuple(_Field(label, last - width, width, kind, decimals)
                        for label, _, last, kind, width, decimals in _gmpe.CASETAB_COLUMNS)
CASETAB_HEADER = _gmpe.CASETAB_HEADER
_CASETAB_COLUMNS = tuple(name for _, name, *_ in _gmpe.CASETAB_COLUMNS)

# Fields per line of a sweep file: a longer record goes on in the next line.
_SWEEP_FIELDS_PER_LINE = _gmpe.SWEEP_FIELDS_PER_LINE
_FIELD = 11  # one blank and a 10-character number

_BLANK, _MINUS, _PLUS, _DOT, _E, _STAR, _CR = (ord(c) for c in " -+.E*\r")


def _error(path: str | os.PathLike, line: int, reason: str) -> InputError:
    """The error for a malformed result file, naming the file and the line."""
    file = os.fspath(path)
    return InputError(f"input error: {file}, line {line}: {reason}", file, line, reason)


#: The longest line the readers take, without its line end: a longer one is
#: an error naming the file and the line (the programs' rule for their inputs),
#: so that memory stays bounded whatever the file holds.
MAX_LINE = 4 * 1024 * 1024
#: Bytes read at a time: the file is checked and converted block by block, so
#: that reading takes little more memory than the frame it gives.
_BLOCK = 4 * 1024 * 1024

FileArg = Union[str, "os.PathLike[str]", bytes, int]


def _name(path: FileArg):
    """The name of a file for messages and ``attrs["file"]``."""
    return f"file descriptor {path}" if isinstance(path, int) else os.fspath(path)


def _open(path: FileArg):
    """The file open for reading; a descriptor given is read from, and left open."""
    if isinstance(path, int):
        return open(path, "rb", closefd=False)
    return open(path, "rb")


class _Reader:
    """The lines of a file, the first one alone, then in blocks of whole lines.

    Each line of a block ends in LF (a last line without one is given one). A
    carriage return just before a line feed is part of the line end, as in
    the programs' inputs: it is not handed out, so that a file written with
    CR LF line ends reads as the same file with LF. A line longer than
    `MAX_LINE` is an error naming its line before more than a block past it
    is held.
    """

    def __init__(self, f, name) -> None:
        self._f = f
        self.name = name
        self._buf = b""     # read and not yet handed out
        self._eof = False
        self.lines = 0      # lines handed out

    def _read(self) -> None:
        data = self._f.read(_BLOCK)
        if data:
            self._buf = self._buf + data if self._buf else data
        else:
            self._eof = True

    def _too_long(self, line: int) -> InputError:
        return _error(self.name, line, f"the line is longer than {MAX_LINE} bytes")

    def first_line(self) -> bytes | None:
        """Line 1 without its line end; None for an empty file."""
        while True:
            end = self._buf.find(b"\n")
            if end > MAX_LINE or (end < 0 and len(self._buf) > MAX_LINE):
                raise self._too_long(1)
            if end >= 0 or self._eof:
                break
            self._read()
        ended = end >= 0
        if not ended:
            if not self._buf:
                return None
            end = len(self._buf)
        line, self._buf = self._buf[:end], self._buf[end + 1:]
        if ended and line.endswith(b"\r"):
            line = line[:-1]
        self.lines = 1
        return line

    def blocks(self, group: int = 1):
        """Yield (number of the first line, bytes as uint8, line lengths) for the
        lines after those handed out, in blocks of whole groups of ``group``
        lines; the last block holds whatever is left at the end of the file."""
        while True:
            if not self._eof:
                self._read()
            data = self._buf
            unended = False  # the last line has no line feed of its own
            if self._eof:
                if not data:
                    return
                if not data.endswith(b"\n"):
                    data += b"\n"
                    unended = True
            b = np.frombuffer(data, dtype=np.uint8)
            ends = np.flatnonzero(b == ord("\n"))
            lengths = np.diff(ends, prepend=-1) - 1
            long = np.flatnonzero(lengths > MAX_LINE)
            tail = len(data) - (int(ends[-1]) + 1 if len(ends) else 0)
            if len(long) or tail > MAX_LINE:
                raise self._too_long(self.lines + 1 + (int(long[0]) if len(long) else len(ends)))
            use = len(ends) if self._eof else len(ends) // group * group
            if use == 0:
                continue
            cut = int(ends[use - 1]) + 1
            self._buf = data[cut:]
            first = self.lines + 1
            self.lines += use
            block, ends, lengths = b[:cut], ends[:use], lengths[:use]
            # Carriage returns before line feeds go: a file without any (as
            # the programs write them) is handed out as it was read.
            cr = (lengths > 0) & (block[ends - 1] == _CR)
            cr[-1] &= not unended
            if cr.any():
                keep = np.ones(cut, dtype=bool)
                keep[ends[cr] - 1] = False
                block, lengths = block[keep], lengths - cr
            yield first, block, lengths


def _joined(chunks: list[list[np.ndarray]], empty: list[np.ndarray]) -> list[np.ndarray]:
    """Column k of every chunk as one array, each chunk's part let go once joined."""
    if not chunks:
        return empty
    out = []
    for k in range(len(chunks[0])):
        out.append(np.concatenate([c[k] for c in chunks]))
        for c in chunks:
            c[k] = None
    return out


def _is_digit(b: np.ndarray) -> np.ndarray:
    return (b >= ord("0")) & (b <= ord("9"))


def _field_ok(b: np.ndarray, field: _Field) -> np.ndarray:
    """Rows whose bytes ``b`` (rows x width) have the field's printed form.

    A scientific field: sign position (blank or minus), digit, point, three
    digits, E, exponent sign, two digits. A fixed field: blanks, an optional
    minus, digits, the point and its decimals. An integer field: blanks, an
    optional minus, at least one digit. Asterisks filling a
    scientific or fixed field pass too.
    """
    stars = np.all(b == _STAR, axis=1) & (field.kind != "int")
    if field.kind == "sci":
        ok = (
            ((b[:, 0] == _BLANK) | (b[:, 0] == _MINUS))
            & _is_digit(b[:, 1])
            & (b[:, 2] == _DOT)
            & np.all(_is_digit(b[:, 3:6]), axis=1)
            & (b[:, 6] == _E)
            & ((b[:, 7] == _PLUS) | (b[:, 7] == _MINUS))
            & np.all(_is_digit(b[:, 8:10]), axis=1)
        )
        return ok | stars
    if field.kind == "fixed":
        point = field.width - field.decimals - 1
        ok = (b[:, point] == _DOT) & np.all(_is_digit(b[:, point + 1:]), axis=1)
        lead, digits_needed = b[:, :point], point > 0
    else:
        ok = np.ones(len(b), dtype=bool)
        lead, digits_needed = b, True
    if digits_needed:
        # blanks, then at most one minus, then digits: classes never decrease
        cls = np.full(lead.shape, 3, dtype=np.int8)
        cls[lead == _BLANK] = 0
        cls[lead == _MINUS] = 1
        cls[_is_digit(lead)] = 2
        ok &= np.all(cls < 3, axis=1)
        ok &= np.all(np.diff(cls, axis=1) >= 0, axis=1)
        ok &= np.sum(cls == 1, axis=1) <= 1
        if field.kind == "int":
            ok &= np.any(cls == 2, axis=1)
    return ok | stars


# Powers of ten as float64, 10^0 to 10^102: exact up to 10^22.
_POW10 = 10.0 ** np.arange(103)
# Column classes of a scientific field, and the bytes each class allows.
_SCI_CLASSES = np.array([1, 2, 3, 2, 2, 2, 4, 5, 2, 2])  # sign, digit, point, ..., E, sign
_ALLOWED = np.zeros((7, 256), dtype=bool)
_ALLOWED[0, _BLANK] = True                      # a blank column
_ALLOWED[1, [_BLANK, _MINUS]] = True            # sign position
_ALLOWED[2, ord("0"):ord("9") + 1] = True       # digit
_ALLOWED[3, _DOT] = True
_ALLOWED[4, _E] = True
_ALLOWED[5, [_PLUS, _MINUS]] = True             # exponent sign
_ALLOWED[6, :] = True                           # checked field by field
_CHUNK_ROWS = 1 << 16


def _sci_values(b: np.ndarray) -> np.ndarray:
    """The numbers of a checked scientific field (rows x 10 bytes) as float32.

    d.ddd E+xx is the integer dddd times 10^(xx - 3), formed in float64 with
    one rounding (a product or quotient of exact operands) for exponents from
    -19 to 25, and to within an ulp of float64 beyond; either way its
    rounding to float32 is the float32 nearest to the printed decimal (the
    tests check it for every mantissa at several exponents). Asterisks give NaN.
    """
    d = b.astype(np.int32) - ord("0")
    mant = (d[:, 1] * 1000 + d[:, 3] * 100 + d[:, 4] * 10 + d[:, 5]).astype(np.float64)
    e = d[:, 8] * 10 + d[:, 9]
    k = np.where(b[:, 7] == _MINUS, -e, e) - 3
    value = np.where(k >= 0, mant * _POW10[np.clip(k, 0, None)],
                     mant / _POW10[np.clip(-k, 0, None)])
    value = np.where(b[:, 0] == _MINUS, -value, value)
    value[b[:, 1] == _STAR] = np.nan
    with np.errstate(over="ignore"):
        return value.astype(np.float32)


def _values(b: np.ndarray, field: _Field) -> np.ndarray:
    """The numbers of a checked field, as float32 of the printed text (NaN for asterisks)."""
    if field.kind == "sci":
        return _sci_values(b)
    text = np.ascontiguousarray(b).view(f"S{field.width}").ravel()
    if field.kind == "int":
        return text.astype(np.int64).astype(np.int32)
    text = np.where(np.all(b == _STAR, axis=1), b"nan", text)
    # a few digits: the float64 nearest to the text rounds to the nearest float32
    return text.astype(np.float64).astype(np.float32)


def _parse(
    path: str | os.PathLike,
    rows: np.ndarray,
    fields: tuple[_Field, ...],
    where=lambda r, c: (r + 2, c),
) -> list[np.ndarray]:
    """Check and read ``fields`` of every row of the byte matrix ``rows``.

    Every column outside the fields must be blank. ``where(row, column)``
    gives the line number in the file and the 0-based column in that line of
    a cell, for the error message.
    """
    width = rows.shape[1]
    cls = np.zeros(width, dtype=np.intp)
    for f in fields:
        cls[f.start:f.start + f.width] = _SCI_CLASSES if f.kind == "sci" else 6
    # every column at once, rows in chunks; rows that fail (asterisks
    # included) are looked at field by field
    suspect = [np.flatnonzero(~np.all(_ALLOWED[cls, rows[i:i + _CHUNK_ROWS]], axis=1)) + i
               for i in range(0, len(rows), _CHUNK_ROWS)]
    suspect = np.concatenate(suspect) if suspect else np.zeros(0, dtype=np.intp)
    blank = cls == 0
    bad = np.any(rows[suspect][:, blank] != _BLANK, axis=1)
    if np.any(bad):
        r = int(suspect[np.argmax(bad)])
        c = int(np.flatnonzero(blank & (rows[r] != _BLANK))[0])
        line, col = where(r, c)
        raise _error(path, line, f"column {col + 1} should be blank, found "
                                 f"{bytes([rows[r, c]]).decode('latin-1')!r}")
    out = []
    for f in fields:
        b = rows[:, f.start:f.start + f.width]
        check = suspect if f.kind == "sci" else slice(None)
        ok = _field_ok(b[check], f)
        if not np.all(ok):
            r = int(np.arange(len(rows))[check][np.argmin(ok)])
            text = bytes(b[r]).decode("latin-1")
            line, col = where(r, f.start)
            label = f" ({f.label})" if f.label else ""
            raise _error(path, line, f"expected a number in columns {col + 1}-{col + f.width}"
                                     f"{label}, found \"{text}\"")
        out.append(_values(b, f))
    return out


def _check_lengths(path, lengths: np.ndarray, expected: np.ndarray, first_line: int) -> None:
    bad = lengths != expected
    if np.any(bad):
        i = int(np.argmax(bad))
        raise _error(path, first_line + i,
                     f"line is {lengths[i]} characters long, expected {expected[i]}")


def read_casetab(path: FileArg) -> pd.DataFrame:
    """Read a casetab result file.

    Parameters
    ----------
    path : str, os.PathLike or int
        The file casetab wrote: its header line, then one 148-column line
        per evaluated scenario; or a descriptor open for reading it (read
        from where it stands, and left open).

    Returns
    -------
    pandas.DataFrame
        One row per scenario, in file order, with the columns

        ========================  =====================================================
        ``period_s``              period, s (0 peak acceleration, below 0 peak velocity)
        ``magnitude``             moment magnitude
        ``rjb_km``                distance to the surface projection of the fault, km
        ``v30_m_s``               site velocity, m/s
        ``imech``                 mechanism number (int32: -1, 0, 1, 2)
        ``mechanism``             mechanism letter "U", "S", "N" or "R" (categorical)
        ``y``                     median ground motion, in the row's ``unit``
        ``unit``                  "g", or "cm/s" for peak velocity (categorical)
        ``y_g``                   median ground motion, g (NaN for peak velocity)
        ``y_cgs``                 median ground motion, cm/s/s (cm/s for peak velocity)
        ``y_over_sigma_cgs``      median divided by e^sigma_lnY, cm/s/s
        ``y_times_sigma_cgs``     median multiplied by e^sigma_lnY, cm/s/s
        ``exp_sigma_ln_y``        e^sigma_lnY, e to the total standard deviation of ln Y
        ``exp_fm_cgs``            981 e^fm, the magnitude term, cm/s/s
        ``exp_fd_cgs``            981 e^fd, the distance term, cm/s/s
        ``exp_fs_cgs``            981 e^fs, the site term, cm/s/s
        ``pga4nl_g``              peak acceleration on reference rock, g
        ``pga4nl_cgs``            the same, cm/s/s
        ========================  =====================================================

        Numbers are float32 equal to the printed ones; a field printed as
        asterisks reads as NaN. Rows of peak velocity hold cm/s in ``y``,
        ``y_cgs`` and the two sigma columns, and NaN in ``y_g``. ``DataFrame.attrs`` holds
        ``program`` ("casetab") and ``file``.

    Raises
    ------
    gmpe.InputError
        When the file is not laid out as casetab writes it; the error names
        the file and the line. A line longer than `MAX_LINE` bytes is such an
        error.
    """
    with _open(path) as f:
        r = _Reader(f, _name(path))
        return _read_casetab(r, r.first_line())


def _read_casetab(r: _Reader, head: bytes | None) -> pd.DataFrame:
    """The frame of a casetab file whose first line ``head`` was read from ``r``."""
    width = len(CASETAB_HEADER)
    name = r.name
    if head != CASETAB_HEADER.encode():
        raise _error(name, 1, "not a casetab result file: the header line differs")
    chunks = []
    for first, b, lengths in r.blocks():
        _check_lengths(name, lengths, np.full(len(lengths), width), first)
        rows = b.reshape(-1, width + 1)[:, :width]
        values = _parse(name, rows, _CASETAB_FIELDS, lambda i, c, first=first: (first + i, c))
        imech = values[4]
        bad = _gmpe.mechanism_letters(imech) == b"?"  # casetab's numbers, decoded by the library
        if np.any(bad):
            i = int(np.argmax(bad))
            raise _error(name, first + i, f"imech {imech[i]} is not one of -1, 0, 1, 2")
        chunks.append(values)
    values = _joined(chunks, _parse(name, np.zeros((0, width), dtype=np.uint8), _CASETAB_FIELDS))
    frame = pd.DataFrame(dict(zip(_CASETAB_COLUMNS, values)), copy=False)
    letters = _gmpe.mechanism_letters(values[4]).astype("U1")
    frame.insert(5, "mechanism",
                 pd.Categorical(letters, categories=[letter for letter, _, _ in _gmpe.MECHANISMS]))
    # The Y(g) field of peak velocity holds cm/s: y in the unit of its row,
    # y_g only where that is g.
    velocity = (frame["period_s"] < 0).to_numpy()
    frame.insert(6, "y", frame["y_g"].to_numpy(copy=True))
    frame.insert(7, "unit", pd.Categorical(np.where(velocity, "cm/s", "g"), categories=["g", "cm/s"]))
    frame.loc[velocity, "y_g"] = np.float32(np.nan)
    frame.attrs.update(program="casetab", file=name)
    return frame


# program: (first 11 heading characters, the heads of a column group, width
# and decimals of its numbers)
_SWEEP_KINDS = {
    program: (" " * blanks + label, tuple(" " * b + head for b, head, _, _ in group),
              group[0][2], group[0][3])
    for program, (blanks, label, group) in _gmpe.SWEEP_HEADINGS.items()
}

_SUFFIX = re.compile(r"\.(pga|pgv|t(\d+\.\d{3}))\.out$")


def period_from_name(path: str | os.PathLike) -> float:
    """The period of a sweep result file from the suffix the sweep gave its name.

    Parameters
    ----------
    path : str or os.PathLike
        A name such as ``run1.t0.200.out``.

    Returns
    -------
    float
        Period in s: 0.0 for ``.pga.out``, -1.0 for ``.pgv.out`` (the file
        does not say which negative period was asked for), the number for
        ``.tX.XXX.out``, NaN for any other name.
    """
    m = _SUFFIX.search(os.path.basename(os.fspath(path)))
    if m is None:
        return float("nan")
    if m.group(1) == "pga":
        return 0.0
    if m.group(1) == "pgv":
        return -1.0
    return float(np.float32(m.group(2)))


def _sweep_header(path, header: str):
    """Program and the column values (distances or magnitudes) of a sweep header."""
    for program, (lead, heads, w, d) in _SWEEP_KINDS.items():
        if not header.startswith(lead):
            continue
        group = sum(len(h) for h in heads) + 3 * w
        n, rest = divmod(len(header) - len(lead), group)
        if rest or n == 0:
            raise _error(path, 1, f"{program} header line of {len(header)} characters: "
                                  f"expected {len(lead)} + {group} per column group")
        text = np.frombuffer(header.encode("latin-1"), dtype=np.uint8)
        layout = []
        pos = len(lead)
        for _ in range(n):
            for h in heads:
                if header[pos:pos + len(h)] != h:
                    raise _error(path, 1, f'expected "{h.strip()}" in columns '
                                          f'{pos + 1}-{pos + len(h)}, '
                                          f'found "{header[pos:pos + len(h)]}"')
                pos += len(h)
                layout.append(_Field(h.strip(), pos, w, "fixed", d))
                pos += w
        rows = text[np.newaxis, :]
        vals = []
        for f in layout:
            b = rows[:, f.start:f.start + f.width]
            if not _field_ok(b, f)[0]:
                raise _error(path, 1, f'expected a number in columns '
                                      f'{f.start + 1}-{f.start + f.width}, '
                                      f'found "{header[f.start:f.start + f.width]}"')
            vals.append(_values(b, f)[0])
        vals = np.array(vals, dtype=np.float32).reshape(n, 3)
        same = (vals[:, 0] == vals[:, 1]) & (vals[:, 1] == vals[:, 2]) | np.all(
            np.isnan(vals), axis=1)
        if not np.all(same):
            k = int(np.argmin(same))
            raise _error(path, 1, f"the three heads of column group {k + 1} name "
                                  "different values")
        return program, vals[:, 0]
    raise _error(path, 1, "not a magsweep or distsweep result file: the header line "
                          "begins with neither M nor rjb")


def read_sweep(path: FileArg, period: float | None = None) -> pd.DataFrame:
    """Read a result file of magsweep or distsweep.

    The two are told apart by their header line. A magsweep file has one
    record per magnitude, for every distance of its header; a distsweep file
    one record per distance, for every magnitude of its header. A record of
    more than 60 numbers (20 columns) goes on in the next line, as the
    programs write it.

    Parameters
    ----------
    path : str, os.PathLike or int
        The result file, one per period, named like ``run1.t0.200.out``, or
        a descriptor open for reading it (read from where it stands, and
        left open).
    period : float, optional
        Period of the file, s. By default it is taken from the name (see
        `period_from_name`): 0 for ``.pga``, -1 for ``.pgv``.

    Returns
    -------
    pandas.DataFrame
        Long form, one row per magnitude and distance, in file order:

        ======================  ===============================================
        ``period_s``            period, s (0 peak acceleration, below 0 peak velocity)
        ``magnitude``           moment magnitude
        ``rjb_km``              distance, km
        ``y_cgs``               median ground motion, cm/s/s (cm/s for peak velocity)
        ``y_over_sigma_cgs``    median divided by e^sigma_lnY, same unit
        ``y_times_sigma_cgs``   median multiplied by e^sigma_lnY, same unit
        ======================  ===============================================

        All float32 and equal to the printed numbers. The header prints the
        distances of magsweep with one decimal and the magnitudes of
        distsweep with two; those columns hold these printed values. A
        field printed as asterisks reads as NaN. ``DataFrame.attrs`` holds
        ``program`` ("magsweep" or "distsweep"), ``file`` and ``unit`` of
        the y columns ("cm/s/s", or "cm/s" for peak velocity).

    Raises
    ------
    gmpe.InputError
        When the file is not laid out as the sweeps write it (a casetab file
        included); the error names the file and the line. A line longer than `MAX_LINE` bytes is such an
        error.
    """
    with _open(path) as f:
        r = _Reader(f, _name(path))
        return _read_sweep(r, r.first_line(), path, period)


def _read_sweep(r: _Reader, head: bytes | None, path: FileArg, period: float | None) -> pd.DataFrame:
    """The frame of a sweep file whose first line ``head`` was read from ``r``."""
    name = r.name
    if head is None:
        raise _error(name, 1, "empty file: no header line")
    program, heads = _sweep_header(name, head.decode("latin-1"))
    n = len(heads)
    nfields = 1 + 3 * n
    parts = -(-nfields // _SWEEP_FIELDS_PER_LINE)
    part_fields = np.full(parts, _SWEEP_FIELDS_PER_LINE)
    part_fields[-1] = nfields - _SWEEP_FIELDS_PER_LINE * (parts - 1)
    part_start = np.concatenate(([0], np.cumsum(part_fields * _FIELD)))
    fields = tuple(_Field("", _FIELD * k + 1, _FIELD - 1, "sci") for k in range(nfields))
    # the columns of a record's lines, without their line ends
    keep = np.concatenate([np.arange(part_start[k], part_start[k + 1]) + k for k in range(parts)])
    if period is None:
        period = float("nan") if isinstance(path, int) else period_from_name(path)
    period = np.float32(period)

    chunks = []
    for first, b, lengths in r.blocks(group=parts):
        nrec, rest = divmod(len(lengths), parts)
        expected = np.tile(part_fields * _FIELD, nrec + (1 if rest else 0))[:len(lengths)]
        _check_lengths(name, lengths, expected, first)
        if rest:
            raise _error(name, first + len(lengths),
                         f"the file ends inside a record: {parts} lines per record expected")
        rows = b.reshape(nrec, -1)[:, keep]

        def where(i: int, c: int, first=first) -> tuple[int, int]:
            part = int(np.searchsorted(part_start, c, side="right") - 1)
            return first + i * parts + part, c - int(part_start[part])

        values = np.stack(_parse(name, rows, fields, where), axis=1)  # nrec x nfields
        first_column = values[:, 0]
        y = values[:, 1:].reshape(nrec, n, 3)
        if program == "magsweep":
            magnitude, rjb = np.repeat(first_column, n), np.tile(heads, nrec)
        else:
            rjb, magnitude = np.repeat(first_column, n), np.tile(heads, nrec)
        chunks.append([magnitude.astype(np.float32), rjb.astype(np.float32), y[:, :, 0].ravel(),
                       y[:, :, 1].ravel(), y[:, :, 2].ravel()])
    columns = _joined(chunks, [np.zeros(0, dtype=np.float32) for _ in range(5)])
    frame = pd.DataFrame(dict(zip(("period_s", "magnitude", "rjb_km", "y_cgs", "y_over_sigma_cgs",
                                   "y_times_sigma_cgs"),
                                  [np.full(len(columns[0]), period, dtype=np.float32), *columns])),
                         copy=False)
    unit = "cm/s" if period < 0 else "cm/s/s" if period >= 0 else None
    frame.attrs.update(program=program, file=name, unit=unit)
    return frame


def read_result(path: FileArg) -> pd.DataFrame:
    """Read a result file of any of the three programs, told apart by its header.

    Parameters
    ----------
    path : str, os.PathLike or int
        A casetab, magsweep or distsweep result file, or a descriptor open
        for reading one (read from where it stands, and left open).

    Returns
    -------
    pandas.DataFrame
        What `read_casetab` or `read_sweep` returns; ``attrs["program"]``
        says which.

    Raises
    ------
    gmpe.InputError
        When the file is none of them, or malformed.
    """
    with _open(path) as f:
        r = _Reader(f, _name(path))
        head = r.first_line()
        if head == CASETAB_HEADER.encode():
            return _read_casetab(r, head)
        return _read_sweep(r, head, path, None)
