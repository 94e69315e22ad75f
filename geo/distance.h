#pragma once
// Distances from sites to ruptures on a spherical earth of radius 6371 km.
//
// rjb, the Joyner-Boore distance: the shortest great-circle distance from a
// site to the surface projection of a rupture, 0 for a site above the
// rupture.  A rupture is a rectangle given by its four corners, (longitude,
// latitude) in degrees, in the order top-start, top-end, bottom-end,
// bottom-start (the top edge along strike); a depth beside them is not read.
// Its surface projection is the spherical quadrilateral of the projected
// corners, whose edges are the great-circle arcs between consecutive corners.
// Four corners that coincide are a point (the distance is the great-circle
// distance to it), two pairs of them a segment (a vertical rupture).
//
// The computation is in double with the library's own trigonometric
// functions (geo/trig_d.h): the sites and corners as unit vectors, the
// nearest of the corners and of the feet of the perpendiculars on the edges'
// great circles that lie on the edges, 0 inside all four edges'
// half-spheres.  Before its last rounding the distance is within 1 mm of the
// exact distance on the sphere to the quadrilateral of the given corners up
// to 8000 km, within 0.3 m beyond (the arc is ill-conditioned near 90 and 180
// degrees); corners less than 6 mm apart are taken as one point, a
// quadrilateral less than 6 mm wide as a segment.  The result of each site
// and rupture does not depend on the others, on the number of threads nor on
// the processor's vector width: the same bits everywhere.
#include <cstddef>
#include <span>

namespace gmpe {

inline constexpr double earth_radius_km = 6371.0;

// R ruptures: corner k (0 to 3) of rupture r at values[(4 r + k) * per_corner],
// its longitude, then its latitude; per_corner >= 2 (3 with the depth).
struct rupture_corners {
  std::span<const double> values;
  std::size_t per_corner = 3;
};

// S sites: longitudes and latitudes, degrees.
struct site_points {
  std::span<const double> lon, lat;
};

// out[r S + s] = rjb in km from site s to rupture r, of size R S, on up to
// `threads` threads (at least 1) of the library's pool (pool.h).  Throws
// std::invalid_argument, before any work, for sizes that do not fit, a
// longitude or latitude that is not finite, a latitude outside [-90, 90], or
// a rupture whose projected corners do not make a convex quadrilateral in
// that order (naming the rupture or site by its index from 0).
void rjb_distances(const rupture_corners& ruptures, const site_points& sites, std::span<float> out,
                   std::size_t threads);
void rjb_distances(const rupture_corners& ruptures, const site_points& sites, std::span<double> out,
                   std::size_t threads);

// The loops' target: "avx512", "avx2" or "portable" (the build's baseline
// instructions), the widest the processor has, or the one GMPE_SIMD names
// when the processor has it.
const char* rjb_target();

}  // namespace gmpe
