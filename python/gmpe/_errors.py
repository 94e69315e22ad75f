"""The exceptions of the package."""

from __future__ import annotations

import numpy as np

__all__ = ["InputError", "OutOfRangeWarning", "PeriodNotFound"]


class InputError(ValueError):
    """A coefficient file that cannot be read or is malformed, or a result file
    that is not laid out as the programs write it.

    The message is the programs' message for the same file: the file, the
    line (where one applies) and what was wrong, e.g.
    ``input error: c.txt, line 12: expected a number, found "7.5x"``.

    Attributes
    ----------
    file : str or None
        The file the message names.
    line : int or None
        Its line, 1-based, or None where no line applies.
    reason : str
        What was wrong, without the file and the line.
    """

    def __init__(self, message: str, file: str | None = None, line: int | None = None,
                 reason: str | None = None) -> None:
        super().__init__(message)
        self.file = file
        self.line = line
        self.reason = message if reason is None else reason

    def __reduce__(self):
        return (type(self), (str(self), self.file, self.line, self.reason))


class PeriodNotFound(KeyError):
    """Periods asked for that no row of the coefficient file has.

    A period must equal a row's period exactly (as float32).  Raised by
    `gmpe.predict` without ``interpolate=True``, the message names the
    missing periods that lie between two rows' positive periods, which
    ``interpolate=True`` would interpolate.

    Attributes
    ----------
    missing : numpy.ndarray of float32
        The distinct periods asked for that have no row, ascending.
    periods : numpy.ndarray of float32
        The periods of the rows of the file, in file order.
    interpolable : numpy.ndarray of float32
        Those of `missing` between two rows' positive periods, when the
        error suggests ``interpolate=True`` (empty otherwise).
    """

    def __init__(self, missing, periods, suggest_interpolation: bool = False) -> None:
        self.missing = np.asarray(missing, dtype=np.float32)
        self.periods = np.asarray(periods, dtype=np.float32)
        self.suggest_interpolation = bool(suggest_interpolation)
        rows = np.unique(self.periods[self.periods > 0])
        inside = ((self.missing > rows[0]) & (self.missing < rows[-1]) if len(rows) > 1 and suggest_interpolation
                  else np.zeros(self.missing.shape, dtype=bool))
        self.interpolable = self.missing[inside]
        super().__init__(self._message())

    def _message(self) -> str:
        def listed(values: np.ndarray, most: int) -> str:
            shown = ", ".join(str(v) for v in values[:most])  # float32: the shortest text
            return shown + (f", ... ({len(values)} in all)" if len(values) > most else "")

        hint = ""
        if len(self.interpolable):
            hint = (f" ({listed(self.interpolable, 10)} between two rows: interpolate=True interpolates "
                    f"{'it' if len(self.interpolable) == 1 else 'them'} in ln(period))")
        return (f"no coefficient row for the period(s) {listed(self.missing, 10)}{hint}; "
                f"the file has the periods {listed(self.periods, 200)}")

    def __str__(self) -> str:
        # KeyError would quote the message.
        return self._message()

    def __reduce__(self):
        return (type(self), (self.missing, self.periods, self.suggest_interpolation))


class OutOfRangeWarning(UserWarning):
    """Inputs outside the plausible ranges (`gmpe.plausible_ranges`), of the
    kind a slip of units gives: rjb in metres, a magnitude times ten, v30 in
    feet per second or km/s.

    Given once per call of `gmpe.predict` or of a hazard function, pointing
    at the caller's line, with how many elements of each such input are
    outside and the first of them.  The values are used as given: the
    results are those of the same call without the warning.
    """
