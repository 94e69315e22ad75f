"""Seismic sources and their ruptures.

A source gives ruptures: rectangles with a magnitude, an annual rate and a
mechanism.  Their size comes from a magnitude-to-area scaling, by default
Wells and Coppersmith (1994) by mechanism, log10 A = a + b M with A in km²:

====================  =======  =====
mechanism              a        b
====================  =======  =====
strike-slip (``S``)    -3.42    0.90
reverse (``R``)        -3.99    0.98
normal (``N``)         -2.87    0.82
unspecified (``U``)    -3.49    0.91
====================  =======  =====

and an aspect ratio (length over width): the width is √(A / aspect ratio),
at most the seismogenic layer's down-dip width (lower - upper depth) /
sin(dip), and the length A / width.

Geometry.  The corners are placed on a sphere of radius 6371 km by their
offsets in km along the strike and across it (horizontally, towards the
dip) from a reference point, the hypocentre of a point source or the start
of a fault's trace: along the great circle leaving the reference point in
the strike's azimuth, then along the great circle at right angles to it
(`gmpe._geometry.from_strike`, the inverse of a Cassini projection about the
strike).  The offsets along and across are exact great-circle distances, so
a fault's ruptures have their ends on great circles at right angles to the
trace, the width of each end exact; lengths along strike at y km across the
trace are shorter by the factor cos(y / R), 1 - 3e-5 at 50 km, whether the
rupture is 5 km long or 500.  The edges between the corners, taken as
great-circle arcs (as the distances take them), bow from the lines of
constant offset across by at most y (L / 2R)² / 2 at mid-length for a
rupture L long: 27 m for one 500 km long and 35 km wide in plan, 0.1 m for
one 30 km long.
Longitudes are not wrapped: a rupture across the antimeridian has
longitudes on both sides of 180 continuously.
"""

from __future__ import annotations

import numbers
from collections.abc import Iterable, Sequence
from dataclasses import dataclass, field
from typing import Union

import numpy as np
import numpy.typing as npt

from ._core import _mechanism_letters
from ._geometry import distance_azimuth, from_strike, grid_points
from ._mfd import IncrementalMFD, TruncatedGR, _MFD, _number

__all__ = ["AreaSource", "FaultSource", "PointSource", "Ruptures", "SCALING", "ruptures"]

#: Wells and Coppersmith (1994): (a, b) of log10 A = a + b M, A in km², by mechanism letter.
SCALING: dict[str, tuple[float, float]] = {
    "S": (-3.42, 0.90),
    "R": (-3.99, 0.98),
    "N": (-2.87, 0.82),
    "U": (-3.49, 0.91),
}

#: The scalings a source takes by name.
SCALINGS = ("WC1994",)

MFD = Union[TruncatedGR, IncrementalMFD]

# A rupture reaching the far end of a fault within this many km of a step
# still has that position.
_STEP_SLACK_KM = 1e-9


# ---------------------------------------------------------------------------
# Checks of the parameters


def _mechanism(owner: str, value) -> str:
    """The letter U, S, N or R of a mechanism given as a letter or a code."""
    if isinstance(value, bool) or not isinstance(value, (str, numbers.Integral)):
        raise TypeError(f"{owner}: mechanism must be a letter U, S, N, R or a code -1, 0, 1, 2, "
                        f"got {type(value).__name__}")
    letter = str(_mechanism_letters(np.array([value], dtype=object))[0])
    if letter not in SCALING:
        raise ValueError(f"{owner}: mechanism {value!r} is not valid: expected U, S, N, R (any case) "
                         "or -1, 0, 1, 2")
    return letter


def _mfd(owner: str, value) -> _MFD:
    if not isinstance(value, _MFD):
        raise TypeError(f"{owner}: mfd must be a gmpe.TruncatedGR or gmpe.IncrementalMFD, "
                        f"got {type(value).__name__}")
    return value


def _scaling(owner: str, value, *, allow_none: bool = True) -> str | None:
    if value is None and allow_none:
        return None
    if not isinstance(value, str) or value not in SCALINGS:
        allowed = ", ".join(repr(s) for s in SCALINGS) + (" or None" if allow_none else "")
        raise ValueError(f"{owner}: scaling must be {allowed}, got {value!r}")
    return value


def _points(owner: str, name: str, value, *, count: int | None = None, least: int = 1) -> np.ndarray:
    """(lon, lat) points as an array of shape (n, 2), checked."""
    try:
        a = np.array(value, dtype=np.float64)
    except (TypeError, ValueError):
        raise TypeError(f"{owner}: {name} must be a sequence of (lon, lat) pairs of numbers") from None
    if a.ndim != 2 or a.shape[1] != 2:
        raise ValueError(f"{owner}: {name} must be a sequence of (lon, lat) pairs, got the shape {a.shape}")
    if count is not None and len(a) != count:
        raise ValueError(f"{owner}: {name} must have {count} points, got {len(a)}")
    if len(a) < least:
        raise ValueError(f"{owner}: {name} must have at least {least} points, got {len(a)}")
    bad = ~np.isfinite(a).all(axis=1) | (np.abs(a[:, 1]) > 90)
    if bad.any():
        first = int(np.argmax(bad))
        raise ValueError(f"{owner}: {name}[{first}] = {tuple(a[first].tolist())} is not a finite "
                         "(lon, lat) with lat in [-90, 90]")
    a.flags.writeable = False
    return a


def _layer(owner: str, dip, upper_depth, lower_depth) -> tuple[float, float, float]:
    dip = _number(owner, "dip", dip, above=0.0)
    if dip > 90:
        raise ValueError(f"{owner}: dip must be in (0, 90] degrees, got {dip!r}")
    upper = _number(owner, "upper_depth", upper_depth)
    if upper < 0:
        raise ValueError(f"{owner}: upper_depth must be at least 0 km, got {upper!r}")
    lower = _number(owner, "lower_depth", lower_depth)
    if not lower > upper:
        raise ValueError(f"{owner}: lower_depth must be below upper_depth, got upper_depth {upper!r}, "
                         f"lower_depth {lower!r}")
    return dip, upper, lower


def _depths(owner: str, depth, depth_weights, upper: float, lower: float) -> tuple[np.ndarray, np.ndarray]:
    """The hypocentral depths and their weights, checked."""
    d = np.atleast_1d(np.asarray(depth, dtype=np.float64))
    if d.ndim != 1 or len(d) == 0:
        raise ValueError(f"{owner}: depth must be a number or a 1-d sequence of them")
    bad = ~(np.isfinite(d) & (d >= upper) & (d <= lower))
    if bad.any():
        first = int(np.argmax(bad))
        raise ValueError(f"{owner}: depth {d[first]!r} is not within the seismogenic layer "
                         f"[{upper!r}, {lower!r}] km")
    if depth_weights is None:
        if len(d) > 1:
            raise ValueError(f"{owner}: {len(d)} depths need depth_weights")
        w = np.ones(1)
    else:
        w = np.atleast_1d(np.asarray(depth_weights, dtype=np.float64))
        if w.shape != d.shape:
            raise ValueError(f"{owner}: depth_weights must have one weight per depth: {len(d)} depths, "
                             f"weights of the shape {w.shape}")
        if not (np.isfinite(w).all() and (w > 0).all()):
            raise ValueError(f"{owner}: depth_weights must be finite and above 0, got {w.tolist()}")
        if abs(float(w.sum()) - 1.0) > 1e-6:
            raise ValueError(f"{owner}: depth_weights must add up to 1, they add up to {float(w.sum())!r}")
    d.flags.writeable = False
    w.flags.writeable = False
    return d, w


# ---------------------------------------------------------------------------
# Rupture sizes and corners


def _area(magnitudes: np.ndarray, mechanism: str) -> np.ndarray:
    """The rupture area of each magnitude, km², Wells and Coppersmith (1994)."""
    a, b = SCALING[mechanism]
    return 10.0 ** (a + b * magnitudes)


def _dimensions(area: np.ndarray, aspect_ratio: float, max_width: float) -> tuple[np.ndarray, np.ndarray]:
    """Length and width of ruptures of the areas: width √(A / aspect ratio) at
    most max_width, length A / width."""
    width = np.minimum(np.sqrt(area / aspect_ratio), max_width)
    return area / width, width


def _corners(lon0, lat0, along, across, top, bottom, length, width_h, strike: float) -> np.ndarray:
    """The corners of rectangles (R, 4, 3), top-start, top-end, bottom-end,
    bottom-start, from the offsets of their top-start corner `along` strike
    and `across` it (horizontally, towards the dip) from the reference
    point, their length along strike and horizontal width, all km."""
    a = along[:, None] + length[:, None] * np.array([0.0, 1.0, 1.0, 0.0])
    c = across[:, None] + width_h[:, None] * np.array([0.0, 0.0, 1.0, 1.0])
    lon, lat = from_strike(np.asarray(lon0, dtype=np.float64)[..., None],
                           np.asarray(lat0, dtype=np.float64)[..., None], strike, a, c)
    depth = np.stack([top, top, bottom, bottom], axis=1)
    return np.stack(np.broadcast_arrays(lon, lat, depth), axis=2)


def _point_ruptures(lon: np.ndarray, lat: np.ndarray, depth: np.ndarray, length: np.ndarray,
                    width: np.ndarray, strike: float, dip: float, upper: float, lower: float) -> np.ndarray:
    """The corners of ruptures centred on hypocentres and moved within the layer.

    A rupture that reaches above `upper` or below `lower` is moved along its
    dip, in its own plane, until its edge lies on that depth: its size is
    kept.
    """
    sin_d, cos_d = np.sin(np.radians(dip)), np.cos(np.radians(dip))
    half = width / 2 * sin_d
    shift = np.maximum(upper - (depth - half), 0.0) - np.maximum(depth + half - lower, 0.0)
    top = np.clip(depth - half + shift, upper, lower)
    bottom = np.clip(depth + half + shift, upper, lower)
    width_h = width * cos_d
    across = shift * cos_d / sin_d - width_h / 2
    return _corners(lon, lat, -length / 2, across, top, bottom, length, width_h, strike)


# ---------------------------------------------------------------------------
# The sources


@dataclass(frozen=True, kw_only=True, eq=False)
class PointSource:
    """Earthquakes at a point: a rupture per magnitude bin and depth.

    Each magnitude gives a rectangular rupture of the scaling's area A:
    width √(A / aspect_ratio), at most the layer's down-dip width
    (lower_depth - upper_depth) / sin(dip), length A / width, the top edge
    along `strike`, dipping to its right.  The rupture is centred on the
    hypocentre; one that would reach above `upper_depth` or below
    `lower_depth` is moved (not cut) along its dip, in its own plane, until
    that edge lies on the layer's boundary, as the open hazard libraries
    place it.

    Parameters
    ----------
    lon, lat : float
        The epicentre, degrees.
    depth : float or sequence of float
        The hypocentral depth, km, within the layer; or several, with
        `depth_weights`.
    mfd : TruncatedGR or IncrementalMFD
        The annual rate of each magnitude bin; bins of rate 0 give no
        rupture.
    mechanism : str or int
        ``"U"``, ``"S"``, ``"N"``, ``"R"`` (any case) or -1, 0, 1, 2, as
        `gmpe.predict` takes it; it also chooses the scaling's (a, b).
    strike : float
        Degrees clockwise from north.
    dip : float
        Degrees, in (0, 90].
    upper_depth, lower_depth : float
        The seismogenic layer, km, 0 <= upper_depth < lower_depth.
    scaling : {"WC1994", None}
        Wells and Coppersmith (1994) by mechanism; None gives ruptures of
        zero size: four corners at the hypocentre.
    aspect_ratio : float
        Length over width before the width is capped, above 0.
    depth_weights : sequence of float, optional
        The weight of each depth, above 0, adding up to 1: each rupture's
        rate is the bin's rate times its depth's weight.
    name : str
        A name for messages.

    Raises
    ------
    TypeError, ValueError
        A parameter of the wrong type or out of its range, named.

    Notes
    -----
    The corners lie on a sphere of radius 6371 km, placed from the
    epicentre by exact great-circle offsets along the strike and across it;
    the module `gmpe._sources` gives the scaling's table and the accuracy.
    """

    lon: float
    lat: float
    depth: float | Sequence[float]
    mfd: MFD
    mechanism: str | int
    strike: float
    dip: float
    upper_depth: float
    lower_depth: float
    scaling: str | None = "WC1994"
    aspect_ratio: float = 1.0
    depth_weights: Sequence[float] | None = None
    name: str = ""

    def __post_init__(self) -> None:
        owner = _owner("PointSource", self.name)
        lon = _number(owner, "lon", self.lon)
        lat = _number(owner, "lat", self.lat)
        if abs(lat) > 90:
            raise ValueError(f"{owner}: lat must be in [-90, 90], got {lat!r}")
        dip, upper, lower = _layer(owner, self.dip, self.upper_depth, self.lower_depth)
        _set(self, lon=lon, lat=lat, dip=dip, upper_depth=upper, lower_depth=lower,
             strike=_number(owner, "strike", self.strike), mfd=_mfd(owner, self.mfd),
             mechanism=_mechanism(owner, self.mechanism), scaling=_scaling(owner, self.scaling),
             aspect_ratio=_number(owner, "aspect_ratio", self.aspect_ratio, above=0.0))
        depth, weights = _depths(owner, self.depth, self.depth_weights, upper, lower)
        _set(self, depth=depth, depth_weights=weights)

    def _ruptures(self, lon=None, lat=None, share: float = 1.0):
        """magnitude, rate, corners of the ruptures at (lon, lat) (arrays of
        points, the source's own by default), each bin's rate times `share`."""
        lon = np.atleast_1d(self.lon if lon is None else lon)
        lat = np.atleast_1d(self.lat if lat is None else lat)
        keep = self.mfd.rates > 0
        mags, rates = self.mfd.magnitudes[keep], self.mfd.rates[keep] * share
        if self.scaling is None:
            length = width = np.zeros_like(mags)
        else:
            max_width = (self.lower_depth - self.upper_depth) / np.sin(np.radians(self.dip))
            length, width = _dimensions(_area(mags, self.mechanism), self.aspect_ratio, max_width)
        # points, then magnitudes, then depths
        shape = (len(lon), len(mags), len(self.depth))
        p, m, d = np.indices(shape).reshape(3, -1)
        corners = _point_ruptures(lon[p], lat[p], self.depth[d], length[m], width[m], self.strike, self.dip,
                                  self.upper_depth, self.lower_depth)
        return mags[m], rates[m] * self.depth_weights[d], corners


@dataclass(frozen=True, kw_only=True, eq=False)
class AreaSource:
    """Earthquakes spread over a polygon: point sources on a grid inside it.

    The points are those of `gmpe.Sites.grid`'s grid over the polygon's
    bounding box (every `spacing_km` along the meridians and along each
    parallel from its south-west corner) that lie inside the polygon, its
    edges taken as straight lines in longitude and latitude (a point on an
    edge may fall either way).  Each point is a `PointSource` with the
    other parameters and a share of the rates: every bin's rate divided by
    the number of points.

    Parameters
    ----------
    polygon : sequence of (lon, lat)
        At least 3 vertices, degrees, in either order, the last not repeating
        the first; longitudes continuous (above 180 across the antimeridian).
    spacing_km : float
        The grid's step, km, above 0.
    mfd, mechanism, depth, strike, dip, upper_depth, lower_depth, scaling, aspect_ratio, depth_weights, name
        As for `PointSource`.

    Raises
    ------
    TypeError, ValueError
        A parameter of the wrong type or out of its range, named; a polygon
        with no grid point inside.

    Attributes
    ----------
    points : numpy.ndarray of float64, shape (P, 2)
        The (lon, lat) of the points inside.
    """

    polygon: Sequence[Sequence[float]]
    spacing_km: float
    mfd: MFD
    mechanism: str | int
    depth: float | Sequence[float]
    strike: float
    dip: float
    upper_depth: float
    lower_depth: float
    scaling: str | None = "WC1994"
    aspect_ratio: float = 1.0
    depth_weights: Sequence[float] | None = None
    name: str = ""
    points: np.ndarray = field(init=False, repr=False)

    def __post_init__(self) -> None:
        owner = _owner("AreaSource", self.name)
        polygon = _points(owner, "polygon", self.polygon, least=3)
        spacing = _number(owner, "spacing_km", self.spacing_km, above=0.0)
        lon, lat = polygon[:, 0], polygon[:, 1]
        if lon.max() - lon.min() > 360:
            raise ValueError(f"{owner}: polygon spans more than 360 degrees of longitude")
        glon, glat = grid_points(lon.min(), lon.max(), lat.min(), lat.max(), spacing)
        inside = _inside(glon, glat, lon, lat)
        if not inside.any():
            raise ValueError(f"{owner}: no point of the {spacing!r} km grid lies inside the polygon: "
                             "give a smaller spacing_km")
        points = np.stack([glon[inside], glat[inside]], axis=1)
        points.flags.writeable = False
        # the point-source parameters, checked as a point source checks them
        first = PointSource(lon=float(points[0, 0]), lat=float(points[0, 1]), depth=self.depth, mfd=self.mfd,
                            mechanism=self.mechanism, strike=self.strike, dip=self.dip,
                            upper_depth=self.upper_depth, lower_depth=self.lower_depth, scaling=self.scaling,
                            aspect_ratio=self.aspect_ratio, depth_weights=self.depth_weights,
                            name=self.name)
        _set(self, polygon=polygon, spacing_km=spacing, points=points, _point=first,
             **{k: getattr(first, k) for k in ("depth", "mechanism", "strike", "dip", "upper_depth",
                                               "lower_depth", "scaling", "aspect_ratio", "depth_weights")})

    def _ruptures(self):
        return self._point._ruptures(self.points[:, 0], self.points[:, 1], 1.0 / len(self.points))


def _inside(x: np.ndarray, y: np.ndarray, px: np.ndarray, py: np.ndarray) -> np.ndarray:
    """Whether each point (x, y) is inside the polygon (px, py): the parity
    of the edges crossed by a ray from it towards +x."""
    inside = np.zeros(x.shape, dtype=bool)
    for x1, y1, x2, y2 in zip(px, py, np.roll(px, -1), np.roll(py, -1)):
        if y1 == y2:
            continue
        crosses = (y1 > y) != (y2 > y)
        x_at = x1 + (y - y1) * (x2 - x1) / (y2 - y1)
        inside ^= crosses & (x < x_at)
    return inside


@dataclass(frozen=True, kw_only=True, eq=False)
class FaultSource:
    """A planar fault: ruptures of each magnitude floating over it.

    The trace is a straight line at the surface from its first point to its
    second (a great-circle arc; a fault of several segments is a list of
    sources); the fault dips at `dip` to the right of the trace as one
    walks along it (the right-hand rule), and reaches from `upper_depth`
    to `lower_depth`: its top edge is the trace moved down dip to
    `upper_depth`, as the open hazard libraries place a fault below its
    trace, its width down dip (lower_depth - upper_depth) / sin(dip).

    Each magnitude's rupture is sized as for `PointSource` with the fault's
    width as the cap; its length is then at most the fault's, and a
    rupture capped in length grows in width to keep its area, up to the
    fault's width, so that a rupture larger than the fault covers the whole
    of it.  The ruptures of a magnitude float over the fault in steps of
    `rupture_spacing` km from the start of the top edge, along strike and
    down dip, as long as they fit (what is left at the end and at the
    bottom is less than a step); the bin's rate is shared equally between
    the positions.

    Parameters
    ----------
    trace : sequence of two (lon, lat)
        The start and the end of the trace, degrees, apart.
    dip : float
        Degrees, in (0, 90].
    upper_depth, lower_depth : float
        The seismogenic layer, km, 0 <= upper_depth < lower_depth.
    mfd : TruncatedGR or IncrementalMFD
        The annual rate of each magnitude bin; bins of rate 0 give no
        rupture.
    mechanism : str or int
        As for `PointSource`.
    rupture_spacing : float
        The step of the floating ruptures, km, above 0.
    scaling : {"WC1994"}
        Wells and Coppersmith (1994) by mechanism.
    aspect_ratio : float
        Length over width before the caps, above 0.
    name : str
        A name for messages.

    Raises
    ------
    TypeError, ValueError
        A parameter of the wrong type or out of its range, named.

    Notes
    -----
    The corners lie on a sphere of radius 6371 km, placed from the trace's
    start by exact great-circle offsets along the trace and at right angles
    to it: the ends of every rupture have their exact width, lengths along
    strike are short by cos(y / R) at y km across the trace (1 - 3e-5 at 50
    km) for any length up to 500 km and beyond; see `gmpe._sources`.

    Attributes
    ----------
    length, width : float
        The fault's length along strike and width down dip, km.
    strike : float
        The azimuth of the trace at its start, degrees.
    """

    trace: Sequence[Sequence[float]]
    dip: float
    upper_depth: float
    lower_depth: float
    mfd: MFD
    mechanism: str | int
    rupture_spacing: float = 5.0
    scaling: str = "WC1994"
    aspect_ratio: float = 1.0
    name: str = ""
    length: float = field(init=False, repr=False)
    width: float = field(init=False, repr=False)
    strike: float = field(init=False, repr=False)

    def __post_init__(self) -> None:
        owner = _owner("FaultSource", self.name)
        trace = _points(owner, "trace", self.trace, count=2)
        dip, upper, lower = _layer(owner, self.dip, self.upper_depth, self.lower_depth)
        length, strike = distance_azimuth(*trace[0], *trace[1])
        if not length > 0:
            raise ValueError(f"{owner}: the trace's two points must be apart")
        _set(self, trace=trace, dip=dip, upper_depth=upper, lower_depth=lower, mfd=_mfd(owner, self.mfd),
             mechanism=_mechanism(owner, self.mechanism),
             rupture_spacing=_number(owner, "rupture_spacing", self.rupture_spacing, above=0.0),
             scaling=_scaling(owner, self.scaling, allow_none=False),
             aspect_ratio=_number(owner, "aspect_ratio", self.aspect_ratio, above=0.0),
             length=length, width=(lower - upper) / np.sin(np.radians(dip)), strike=strike)

    def _ruptures(self):
        keep = self.mfd.rates > 0
        mags, rates = self.mfd.magnitudes[keep], self.mfd.rates[keep]
        length, width = _dimensions(_area(mags, self.mechanism), self.aspect_ratio, self.width)
        too_long = length > self.length
        width = np.where(too_long, np.minimum(length * width / self.length, self.width), width)
        length = np.minimum(length, self.length)
        sin_d, cos_d = np.sin(np.radians(self.dip)), np.cos(np.radians(self.dip))
        step = self.rupture_spacing
        magnitude, rate, along, down = [], [], [], []
        for m, r, ln, wd in zip(mags, rates, length, width):  # a handful of bins
            n_along = int(np.floor(max(self.length - ln, 0.0) / step + _STEP_SLACK_KM)) + 1
            n_down = int(np.floor(max(self.width - wd, 0.0) / step + _STEP_SLACK_KM)) + 1
            i, j = np.meshgrid(np.arange(n_along), np.arange(n_down), indexing="ij")
            along.append(i.reshape(-1) * step)
            down.append(j.reshape(-1) * step)
            n = n_along * n_down
            magnitude.append(np.full(n, m))
            rate.append(np.full(n, r / n))
        counts = np.array([len(a) for a in along], dtype=np.int64)
        along_a, down_a = np.concatenate(along), np.concatenate(down)
        ln_a, wd_a = np.repeat(length, counts), np.repeat(width, counts)
        top = np.clip(self.upper_depth + down_a * sin_d, self.upper_depth, self.lower_depth)
        bottom = np.clip(top + wd_a * sin_d, self.upper_depth, self.lower_depth)
        across = (self.upper_depth + down_a * sin_d) * cos_d / sin_d
        corners = _corners(self.trace[0, 0], self.trace[0, 1], along_a, across, top, bottom, ln_a, wd_a * cos_d,
                           self.strike)
        return np.concatenate(magnitude), np.concatenate(rate), corners


Source = Union[PointSource, AreaSource, FaultSource]


def _owner(kind: str, name) -> str:
    if not isinstance(name, str):
        raise TypeError(f"{kind}: name must be a str, got {type(name).__name__}")
    return f"{kind} {name!r}" if name else kind


def _set(obj, **values) -> None:
    for k, v in values.items():
        object.__setattr__(obj, k, v)


# ---------------------------------------------------------------------------
# Ruptures


class Ruptures:
    """Rectangular ruptures: magnitude, annual rate, mechanism and corners.

    Made by `gmpe.ruptures` from sources, or from arrays.

    Parameters
    ----------
    magnitude : array_like of float, shape (R,)
        Moment magnitude.
    rate : array_like of float, shape (R,)
        Annual rate, finite and at least 0.
    mechanism : array_like of str or int, shape (R,)
        ``"U"``, ``"S"``, ``"N"``, ``"R"`` or -1, 0, 1, 2.
    corners : array_like of float, shape (R, 4, 3)
        Longitude and latitude, degrees, and depth, km, of the corners in
        the order top-start, top-end, bottom-end, bottom-start, the top edge
        running along strike (the rupture dipping to its right).
    source : array_like of int, shape (R,), optional
        The index of each rupture's source (0 by default).

    Attributes
    ----------
    magnitude, rate : numpy.ndarray of float64, shape (R,)
    mechanism : numpy.ndarray of str (``<U1``), shape (R,)
        The letters, as `gmpe.predict` takes them.
    corners : numpy.ndarray of float64, shape (R, 4, 3)
    source : numpy.ndarray of int64, shape (R,)
        The index of each rupture's source in the sources given to
        `gmpe.ruptures`.

    The arrays are read-only.
    """

    __slots__ = ("_magnitude", "_rate", "_mechanism", "_corners", "_source")

    def __init__(self, *, magnitude: npt.ArrayLike, rate: npt.ArrayLike, mechanism: npt.ArrayLike,
                 corners: npt.ArrayLike, source: npt.ArrayLike | None = None) -> None:
        mag = np.array(magnitude, dtype=np.float64).reshape(-1)
        n = len(mag)
        r = np.array(rate, dtype=np.float64).reshape(-1)
        mech = np.asarray(mechanism, dtype=object if isinstance(mechanism, (list, tuple)) else None)
        mech = _mechanism_letters(mech).reshape(-1) if mech.size else np.zeros(mech.shape, dtype="U1")
        c = np.array(corners, dtype=np.float64)
        src = np.zeros(n, dtype=np.int64) if source is None else np.array(source, dtype=np.int64).reshape(-1)
        if r.shape != (n,) or mech.shape != (n,) or c.shape != (n, 4, 3) or src.shape != (n,):
            raise ValueError(f"Ruptures: expected magnitude, rate, mechanism, source of the shape ({n},) and "
                             f"corners ({n}, 4, 3), got {r.shape}, {mech.shape}, {src.shape} and {c.shape}")
        if not (np.isfinite(r) & (r >= 0)).all():
            raise ValueError("Ruptures: rates must be finite and at least 0")
        if not np.isin(mech, list(SCALING)).all():
            raise ValueError("Ruptures: mechanisms must be U, S, N, R or -1, 0, 1, 2")
        if not np.isfinite(c).all() or (np.abs(c[..., 1]) > 90).any():
            raise ValueError("Ruptures: corners must be finite, latitudes in [-90, 90]")
        for name, a in (("_magnitude", mag), ("_rate", r), ("_mechanism", mech), ("_corners", c),
                        ("_source", src)):
            a.flags.writeable = False
            object.__setattr__(self, name, a)

    def __setattr__(self, name: str, value) -> None:
        raise AttributeError(f"gmpe.Ruptures cannot be changed: cannot set {name!r}")

    @property
    def magnitude(self) -> np.ndarray:
        """Moment magnitude of each rupture."""
        return self._magnitude

    @property
    def rate(self) -> np.ndarray:
        """Annual rate of each rupture."""
        return self._rate

    @property
    def mechanism(self) -> np.ndarray:
        """Mechanism letter of each rupture."""
        return self._mechanism

    @property
    def corners(self) -> np.ndarray:
        """Corners (R, 4, 3): lon, lat, depth of top-start, top-end, bottom-end, bottom-start."""
        return self._corners

    @property
    def source(self) -> np.ndarray:
        """Index of each rupture's source."""
        return self._source

    def __len__(self) -> int:
        return len(self._magnitude)

    def __repr__(self) -> str:
        return f"Ruptures({len(self)} ruptures)"

    def __reduce__(self):
        return (_ruptures_from, (self._magnitude, self._rate, self._mechanism, self._corners, self._source))


def _ruptures_from(magnitude, rate, mechanism, corners, source) -> Ruptures:
    return Ruptures(magnitude=magnitude, rate=rate, mechanism=mechanism, corners=corners, source=source)


def ruptures(sources: Source | Iterable[Source]) -> Ruptures:
    """The ruptures of sources, source by source in the order given.

    Parameters
    ----------
    sources : PointSource, AreaSource, FaultSource or an iterable of them
        As `gmpe.read_source_model` returns them, or one source.

    Returns
    -------
    Ruptures
        Within a point source by magnitude, then depth; within an area
        source by point (south to north, west to east), then magnitude and
        depth; within a fault by magnitude, then position along strike from
        the trace's start, then down dip.  ``.source`` gives each rupture's
        source by its index.

    Raises
    ------
    TypeError
        Something that is not a source.

    Examples
    --------
    >>> r = gmpe.ruptures(gmpe.read_source_model("examples/sources.toml"))  # doctest: +SKIP
    >>> len(r), r.corners.shape                                            # doctest: +SKIP
    """
    if isinstance(sources, (PointSource, AreaSource, FaultSource)):
        sources = [sources]
    parts = []
    for k, s in enumerate(sources):
        if not isinstance(s, (PointSource, AreaSource, FaultSource)):
            raise TypeError(f"ruptures: sources[{k}] is a {type(s).__name__}, not a source")
        mag, rate, corners = s._ruptures()
        parts.append((mag, rate, np.full(len(mag), s.mechanism), corners, np.full(len(mag), k)))
    if not parts:
        return Ruptures(magnitude=[], rate=[], mechanism=np.array([], dtype="U1"), corners=np.zeros((0, 4, 3)))
    return Ruptures(**{name: np.concatenate([p[i] for p in parts])
                       for i, name in enumerate(("magnitude", "rate", "mechanism", "corners", "source"))})
