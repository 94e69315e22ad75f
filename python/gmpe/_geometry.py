"""Positions on a spherical earth: the grid of points every so many km, and
points placed at offsets in km along and across a strike.

The earth is a sphere of radius `EARTH_RADIUS_KM`, as for the distances.
Longitudes are never wrapped: a point east of a reference at 179.9 degrees
is at more than 180, so that a box, a polygon or a rupture across the
antimeridian keeps continuous longitudes.
"""

from __future__ import annotations

import numpy as np
import numpy.typing as npt

__all__ = ["EARTH_RADIUS_KM", "KM_PER_DEGREE", "grid_points", "from_strike", "distance_azimuth"]

#: The radius of the spherical earth, km.
EARTH_RADIUS_KM = 6371.0

#: The length of one degree of a great circle, km.
KM_PER_DEGREE = EARTH_RADIUS_KM * np.pi / 180.0

# Grid steps that reach the far edge within this fraction of a step still
# reach it: a box 1 degree across at 0.1 degree steps has its 11th point.
_STEP_SLACK = 1e-9


def grid_points(west: float, east: float, south: float, north: float,
                spacing_km: float) -> tuple[np.ndarray, np.ndarray]:
    """The points every `spacing_km` along the meridians and along each parallel.

    The parallels are ``south + k * d`` for the latitude step ``d =
    spacing_km / KM_PER_DEGREE`` up to `north`; on the parallel of latitude
    phi the points are ``west + j * d / cos(phi)`` up to `east` (one point,
    at `west`, on a pole).  A far edge reached within 1e-9 of a step is
    taken.

    Returns
    -------
    lon, lat : numpy.ndarray of float64, 1-d
        The points, parallel by parallel from the south, each from the west.
    """
    step = spacing_km / KM_PER_DEGREE
    rows = int(np.floor((north - south) / step + _STEP_SLACK)) + 1
    lat = np.minimum(south + np.arange(rows) * step, north)
    cos = np.cos(np.radians(lat))
    with np.errstate(divide="ignore"):
        lon_step = np.where(cos > 0, step / np.where(cos > 0, cos, 1.0), np.inf)
    per_row = np.floor((east - west) / lon_step + _STEP_SLACK).astype(np.int64) + 1
    starts = np.cumsum(per_row) - per_row
    j = np.arange(int(per_row.sum())) - np.repeat(starts, per_row)
    step_of_point = np.repeat(np.where(np.isfinite(lon_step), lon_step, 0.0), per_row)
    return west + j * step_of_point, np.repeat(lat, per_row)


def from_strike(lon0: npt.ArrayLike, lat0: npt.ArrayLike, strike: float, along_km: npt.ArrayLike,
                across_km: npt.ArrayLike) -> tuple[np.ndarray, np.ndarray]:
    """Points at offsets along and across a strike from a reference point, in km.

    A point ``(along_km, across_km)`` is reached from the reference point by
    `along_km` along the great circle leaving it in the azimuth `strike`,
    then `across_km` along the great circle at right angles to that one, to
    its right (towards strike + 90 degrees; a negative offset goes the other
    way): the inverse of the Cassini projection of the sphere about the
    strike's great circle.  Offsets along that great circle and across it
    are great-circle distances exactly; two points d apart along strike at
    y km across it are d cos(y / R) apart, 1 - 3e-5 of d at 50 km, for any d.

    Parameters
    ----------
    lon0, lat0 : array_like of float
        The reference point, degrees (broadcast with the offsets).
    strike : float
        The azimuth at the reference point, degrees clockwise from north.
    along_km, across_km : array_like of float
        The offsets, km.

    Returns
    -------
    lon, lat : numpy.ndarray of float64
        The points, degrees; the longitude is ``lon0`` plus a difference in
        [-180, 180), not wrapped.
    """
    lam0, phi0 = np.radians(lon0), np.radians(lat0)
    s = np.radians(strike)
    up = np.stack(np.broadcast_arrays(np.cos(phi0) * np.cos(lam0), np.cos(phi0) * np.sin(lam0), np.sin(phi0)))
    east = np.stack(np.broadcast_arrays(-np.sin(lam0), np.cos(lam0), np.zeros_like(lam0)))
    north = np.stack(np.broadcast_arrays(-np.sin(phi0) * np.cos(lam0), -np.sin(phi0) * np.sin(lam0),
                                         np.cos(phi0)))
    forward = np.cos(s) * north + np.sin(s) * east
    # towards strike + 90 degrees, the same all along the strike's great circle
    right = np.cross(forward, up, axis=0)
    a = np.asarray(along_km, dtype=np.float64) / EARTH_RADIUS_KM
    c = np.asarray(across_km, dtype=np.float64) / EARTH_RADIUS_KM
    up, forward, right = (v.reshape(v.shape + (1,) * max(a.ndim + 1 - v.ndim, 0)) for v in (up, forward, right))
    v = np.cos(c) * (np.cos(a) * up + np.sin(a) * forward) + np.sin(c) * right
    lat = np.degrees(np.arctan2(v[2], np.hypot(v[0], v[1])))
    dlon = (np.degrees(np.arctan2(v[1], v[0])) - np.asarray(lon0, dtype=np.float64) + 180.0) % 360.0 - 180.0
    return np.asarray(lon0, dtype=np.float64) + dlon, lat


def distance_azimuth(lon1: float, lat1: float, lon2: float, lat2: float) -> tuple[float, float]:
    """The great-circle distance, km, and the azimuth at the first point,
    degrees clockwise from north, from one point to another."""
    phi1, phi2 = np.radians(lat1), np.radians(lat2)
    dlon = np.radians(lon2 - lon1)
    h = np.sin((phi2 - phi1) / 2) ** 2 + np.cos(phi1) * np.cos(phi2) * np.sin(dlon / 2) ** 2
    distance = 2 * EARTH_RADIUS_KM * np.arcsin(np.sqrt(np.clip(h, 0.0, 1.0)))
    azimuth = np.degrees(np.arctan2(np.sin(dlon) * np.cos(phi2),
                                    np.cos(phi1) * np.sin(phi2) - np.sin(phi1) * np.cos(phi2) * np.cos(dlon)))
    return float(distance), float(azimuth % 360.0)
