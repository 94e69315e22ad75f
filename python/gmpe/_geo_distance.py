"""Distances from sites to ruptures, computed by the library (geo/distance.h)."""

from __future__ import annotations

from typing import Any

import numpy as np

from . import _gmpe
from ._core import SCENARIOS_PER_THREAD, _threads

__all__ = ["rjb", "EARTH_RADIUS_KM"]

#: The radius of the spherical earth of the distances, km.
EARTH_RADIUS_KM = _gmpe.EARTH_RADIUS_KM

#: Pairs of a rupture and a site for each thread that the default thread
#: count takes on (a pair costs a few nanoseconds: about a millisecond each).
PAIRS_PER_THREAD = 500_000


def _corners(ruptures: Any) -> np.ndarray:
    c = getattr(ruptures, "corners", ruptures)
    try:
        a = np.asarray(c, dtype=np.float64)
    except (TypeError, ValueError) as e:
        raise TypeError(f"ruptures: expected corners of shape (R, 4, 3) (lon, lat, depth), got {type(c).__name__}") from e
    if a.ndim != 3 or a.shape[1] != 4 or a.shape[2] not in (2, 3):
        raise ValueError(f"ruptures: expected corners of shape (R, 4, 3) (lon, lat, depth), got shape {a.shape}")
    return np.require(a, np.float64, ["C", "A"])


def _sites(sites: Any) -> tuple[np.ndarray, np.ndarray]:
    if hasattr(sites, "lon") and hasattr(sites, "lat"):
        lon = np.asarray(sites.lon, dtype=np.float64)
        lat = np.asarray(sites.lat, dtype=np.float64)
        if lon.ndim != 1 or lat.shape != lon.shape:
            raise ValueError(f"sites: expected 1-d lon and lat of one length, got shapes {lon.shape} and {lat.shape}")
    else:
        try:
            a = np.asarray(sites, dtype=np.float64)
        except (TypeError, ValueError) as e:
            raise TypeError(f"sites: expected .lon and .lat or an (S, 2) array of lon, lat, "
                            f"got {type(sites).__name__}") from e
        if a.ndim != 2 or a.shape[1] != 2:
            raise ValueError(f"sites: expected .lon and .lat or an (S, 2) array of lon, lat, got shape {a.shape}")
        lon, lat = a[:, 0], a[:, 1]
    return np.require(lon, np.float64, ["C", "A"]), np.require(lat, np.float64, ["C", "A"])


def rjb(ruptures: Any, sites: Any, *, threads: int | None = None) -> np.ndarray:
    """The Joyner-Boore distance from every rupture to every site.

    The shortest distance from a site to the surface projection of a
    rupture rectangle, 0 for a site above it, on a spherical earth of radius
    6371 km.  The projection is the quadrilateral of the rupture's corners
    (lon, lat; the depth is not read) whose edges are the great-circle arcs
    between them.  Four corners at one point make a point rupture: the
    distance is the great-circle distance to it; a vertical rupture (its
    bottom corners below the top ones) is the segment of its trace.

    The library computes it in double with trigonometric functions of its
    own, on its threads and vector lanes, so that the values are the same
    bytes on every machine, whatever `threads` and the processor's vector
    width.

    Parameters
    ----------
    ruptures : object with ``.corners``, or array_like
        The corners, of shape (R, 4, 3): lon, lat (degrees) and depth (km)
        of each rupture's corners in the order top-start, top-end,
        bottom-end, bottom-start (as ``gmpe.ruptures`` gives them); an
        array of that shape, or of shape (R, 4, 2) without the depth.
    sites : object with ``.lon`` and ``.lat``, or array_like
        The sites: ``.lon`` and ``.lat`` 1-d arrays of one length (as
        ``gmpe.Sites`` has them), or an (S, 2) array of lon, lat in
        degrees.  Longitudes may be any finite value (a turn more or less
        is the same place).
    threads : int, optional
        Threads of the library's pool (a positive int; by default as many
        as the size warrants, up to the processors).

    Returns
    -------
    numpy.ndarray of float32, shape (R, S)
        rjb in km, as `predict` and `hazard_curves` take it.  Before its
        rounding to float32 (a relative error of at most 6e-8: 6 cm at
        1000 km) the distance is within 1 mm of the exact distance on the
        sphere to the quadrilateral of the given corners up to 8000 km, and
        within 0.3 m beyond; corners less than 6 mm apart are taken as one
        point.

    Raises
    ------
    ValueError
        Corners or sites of the wrong shape, a longitude or latitude that
        is not finite, a latitude outside [-90, 90], a rupture whose
        projected corners are not a convex quadrilateral in that order (the
        rupture or site is named by its index from 0).
    TypeError
        Inputs that are not arrays of numbers, or `threads` not an int.
    """
    c = _corners(ruptures)
    lon, lat = _sites(sites)
    pairs = c.shape[0] * lon.size
    n_threads = _threads(threads, pairs * SCENARIOS_PER_THREAD // PAIRS_PER_THREAD)
    return _gmpe.rjb(c, lon, lat, n_threads)
