"""Sites: where the ground motion is wanted, and the site velocity there."""

from __future__ import annotations

import csv
import os
from typing import Union

import numpy as np
import numpy.typing as npt

from ._errors import InputError
from ._geometry import grid_points

__all__ = ["Sites"]

PathLike = Union[str, "os.PathLike[str]"]

#: The columns of a sites file, in the order they are checked.
COLUMNS = ("lon", "lat", "v30")


def _first_bad(lon: np.ndarray, lat: np.ndarray, v30: np.ndarray) -> tuple[int, str, int] | None:
    """The first site that is none (its index and what is wrong), with the
    number of such sites, or None when all are good."""
    checks = (
        (~np.isfinite(lon), "lon", "is not a finite number"),
        (~np.isfinite(lat), "lat", "is not a finite number"),
        (np.abs(lat) > 90, "lat", "is not in [-90, 90]"),
        (~np.isfinite(v30), "v30", "is not a finite number"),
        (~(v30 > 0), "v30", "is not above 0 m/s"),
    )
    bad_any = np.zeros(lon.shape, dtype=bool)
    for bad, _, _ in checks:
        bad_any |= bad
    if not bad_any.any():
        return None
    first = int(np.argmax(bad_any))
    for bad, name, what in checks:
        if bad[first]:
            value = {"lon": lon, "lat": lat, "v30": v30}[name][first]
            return first, f"{name} {value!r} {what}", int(np.count_nonzero(bad_any))
    raise AssertionError("unreachable")


class Sites:
    """Sites: longitude, latitude and site velocity of each.

    Parameters
    ----------
    lon, lat : array_like of float, 1-d (or scalars)
        Longitude and latitude, degrees.  Latitudes are in [-90, 90];
        longitudes are any finite numbers (a grid across the antimeridian
        has longitudes above 180).
    v30 : array_like of float
        Time-averaged shear-wave velocity of the top 30 m, m/s, above 0;
        broadcast to the sites (one number for all of them).

    Raises
    ------
    ValueError
        Arrays that do not broadcast to one dimension, or a site that is not
        finite, a latitude outside [-90, 90] or a v30 not above 0: the
        message names the first such site by its index and counts them.

    Attributes
    ----------
    lon, lat, v30 : numpy.ndarray of float64, shape (S,)
        The sites (read-only arrays).

    Examples
    --------
    >>> s = gmpe.Sites([10.0, 10.5], [45.0, 45.2], 760.0)   # doctest: +SKIP
    >>> len(s), s.v30                                      # doctest: +SKIP
    (2, array([760., 760.]))
    """

    __slots__ = ("_lon", "_lat", "_v30")

    def __init__(self, lon: npt.ArrayLike, lat: npt.ArrayLike, v30: npt.ArrayLike) -> None:
        arrays = [np.asarray(x, dtype=np.float64) for x in (lon, lat, v30)]
        try:
            arrays = np.broadcast_arrays(*arrays)
        except ValueError:
            shapes = ", ".join(f"{n} {a.shape}" for n, a in zip(COLUMNS, arrays))
            raise ValueError(f"Sites: the arrays do not broadcast together: {shapes}") from None
        if arrays[0].ndim > 1:
            raise ValueError(f"Sites: expected 1-d arrays, got the shape {arrays[0].shape}")
        lon_a, lat_a, v30_a = (np.array(a, dtype=np.float64).reshape(-1) for a in arrays)
        bad = _first_bad(lon_a, lat_a, v30_a)
        if bad is not None:
            first, what, count = bad
            raise ValueError(f"Sites: site {first}: {what} ({count} of the {len(lon_a)} sites are bad)")
        for name, a in zip(("_lon", "_lat", "_v30"), (lon_a, lat_a, v30_a)):
            a.flags.writeable = False
            object.__setattr__(self, name, a)

    def __setattr__(self, name: str, value) -> None:
        raise AttributeError(f"gmpe.Sites cannot be changed: cannot set {name!r}")

    @property
    def lon(self) -> np.ndarray:
        """Longitude of each site, degrees."""
        return self._lon

    @property
    def lat(self) -> np.ndarray:
        """Latitude of each site, degrees."""
        return self._lat

    @property
    def v30(self) -> np.ndarray:
        """Site velocity of each site, m/s."""
        return self._v30

    def __len__(self) -> int:
        return len(self._lon)

    def __repr__(self) -> str:
        return f"Sites({len(self)} sites)"

    def __reduce__(self):
        return (Sites, (self._lon, self._lat, self._v30))

    @classmethod
    def from_csv(cls, path: PathLike) -> Sites:
        """Sites from a CSV file with the columns ``lon``, ``lat`` and ``v30``.

        The first line that is not blank and does not start with ``#`` is
        the header: it names the columns (in any order and case; other
        columns are ignored).  Each line after it is a site; blank lines and
        lines starting with ``#`` are skipped.

        Parameters
        ----------
        path : str or os.PathLike
            The file.

        Raises
        ------
        InputError
            The file cannot be read, a column is missing or named twice, a
            line has too few fields, a field is not a number, or a site is
            bad as for `Sites`: the message names the file and the line
            (``.file``, ``.line``), e.g. ``input error: sites.csv, line 4:
            lat 95.0 is not in [-90, 90]``.
        """
        name = os.fspath(path)

        def error(reason: str, line: int | None = None) -> InputError:
            where = f"{name}, line {line}" if line is not None else name
            return InputError(f"input error: {where}: {reason}", name, line, reason)

        try:
            with open(name, newline="", encoding="utf-8") as f:
                rows = [(i, row) for i, row in enumerate(csv.reader(f), start=1)
                        if any(field.strip() for field in row) and not row[0].lstrip().startswith("#")]
        except (OSError, UnicodeDecodeError, csv.Error) as e:
            raise error(f"cannot be read: {e}") from None
        if not rows:
            raise error("no header line (expected the columns lon, lat, v30)")
        header_line, header = rows[0]
        names = [h.strip().lower() for h in header]
        where: dict[str, int] = {}
        for column in COLUMNS:
            found = [k for k, n in enumerate(names) if n == column]
            if not found:
                raise error(f"no column {column!r} (expected the columns lon, lat, v30)", header_line)
            if len(found) > 1:
                raise error(f"the column {column!r} is named {len(found)} times", header_line)
            where[column] = found[0]
        data = rows[1:]
        if not data:
            raise error("no sites: the header is the last line", header_line)
        width = max(where.values()) + 1
        for line, row in data:
            if len(row) < width:
                raise error(f"{len(row)} fields, expected at least {width}", line)
        lines = np.array([line for line, _ in data], dtype=np.int64)
        values = {}
        for column in COLUMNS:
            texts = [row[where[column]].strip() for _, row in data]
            try:
                values[column] = np.array(texts, dtype=np.float64)
            except ValueError:
                for k, text in enumerate(texts):
                    try:
                        float(text)
                    except ValueError:
                        raise error(f"{column}: expected a number, found {text!r}", int(lines[k])) from None
                values[column] = np.array([float(t) for t in texts], dtype=np.float64)
        lon, lat, v30 = (values[c].reshape(-1) for c in COLUMNS)
        bad = _first_bad(lon, lat, v30)
        if bad is not None:
            first, what, count = bad
            more = f" ({count} lines are bad)" if count > 1 else ""
            raise error(what + more, int(lines[first]))
        return cls(lon, lat, v30)

    @classmethod
    def grid(cls, west: float, east: float, south: float, north: float, spacing_km: float,
             v30: float) -> Sites:
        """Sites on a grid over a box, every `spacing_km` from its south-west corner.

        The parallels are ``south + k * d`` up to `north`, for the latitude
        step ``d = spacing_km / 111.19...`` (the degree of a great circle of
        the sphere of radius 6371 km); along the parallel of latitude phi
        the points are ``west + j * d / cos(phi)`` up to `east`, so that
        neighbours are `spacing_km` apart along the meridians and along each
        parallel (rows nearer the poles have fewer points; a pole has one).
        A far edge reached within 1e-9 of a step is taken.

        Parameters
        ----------
        west, east : float
            The box's longitudes, degrees, ``west < east <= west + 360``: a
            box across the antimeridian has ``east`` above 180 (e.g. 170 to
            190), and its sites keep longitudes above 180.
        south, north : float
            The box's latitudes, degrees, ``-90 <= south <= north <= 90``.
        spacing_km : float
            The step, km, above 0.
        v30 : float
            The site velocity of every site, m/s, above 0.

        Returns
        -------
        Sites
            Parallel by parallel from the south, each from the west.

        Raises
        ------
        ValueError
            For a box or step that is none of the above.

        Examples
        --------
        >>> s = gmpe.Sites.grid(179.0, 181.0, -0.5, 0.5, 55.6, 760.0)  # doctest: +SKIP
        """
        values = {"west": west, "east": east, "south": south, "north": north, "spacing_km": spacing_km,
                  "v30": v30}
        for k, v in values.items():
            if isinstance(v, bool) or not isinstance(v, (int, float, np.integer, np.floating)):
                raise TypeError(f"Sites.grid: {k} must be a number, got {type(v).__name__}")
            if not np.isfinite(v):
                raise ValueError(f"Sites.grid: {k} must be finite, got {v!r}")
        if not west < east <= west + 360:
            raise ValueError(f"Sites.grid: expected west < east <= west + 360, got west {west!r}, east {east!r}")
        if not -90 <= south <= north <= 90:
            raise ValueError(f"Sites.grid: expected -90 <= south <= north <= 90, got south {south!r}, "
                             f"north {north!r}")
        if not spacing_km > 0:
            raise ValueError(f"Sites.grid: spacing_km must be above 0, got {spacing_km!r}")
        if not v30 > 0:
            raise ValueError(f"Sites.grid: v30 must be above 0 m/s, got {v30!r}")
        lon, lat = grid_points(float(west), float(east), float(south), float(north), float(spacing_km))
        return cls(lon, lat, float(v30))
