#pragma once
// rjb over lanes (geo/distance.h): one tile of ruptures by sites, each
// rupture's loop over the sites without a branch, so that the compiler makes
// vector code of it.  Lane functions (common/lanes_base.h), instantiated per
// target in lanes.cpp; the operations of a site are the same on every
// target, in the same order, each rounded once: the same bits.  Internal to
// the library: not installed.
#include <cstddef>
#include <cstdint>

#include "common/lanes_base.h"
#include "geo/distance.h"
#include "geo/trig_impl.h"

namespace gmpe::geo {

// What a rupture's loop reads: the corners, and for each edge its normal
// (turned inside when the rupture has one) and the two vectors of the foot's
// test, all 0 for a short edge.
struct prepared_rupture {
  double p[4][3];
  double n[4][3];
  double u[4][3], w[4][3];
};


// A tile: at most tile_ruptures ruptures by tile_sites sites.
inline constexpr std::size_t tile_sites = 2048, tile_ruptures = 8;

}  // namespace gmpe::geo

namespace gmpe::lanes {

namespace {  // (internal linkage, as the kernels')

using geo::prepared_rupture;
using geo::tile_sites;
inline constexpr double two_r = 2.0 * earth_radius_km;

// The distance from site (sx, sy, sz) to a rupture is f asin(x): x the sine
// of the angle to the nearest foot (f = R) or half the chord to the nearest
// corner (f = 2R), f = 0 inside.  The foot and the corner are compared by the
// sine squared of their angles, c2 (1 - c2/4) for a corner of squared chord
// c2 (its angle is above 90 degrees, farther than any foot, when c2 > 2).
struct arc {
  double x, f;
};
GMPE_LANE arc site_arc(const prepared_rupture& q, bool has_inside, double sx, double sy, double sz) {
  double c2 = 8.0;  // squared chords are at most 4
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    const double dx = sx - q.p[k][0], dy = sy - q.p[k][1], dz = sz - q.p[k][2];
    const double d2 = dx * dx + dy * dy + dz * dz;
    c2 = d2 < c2 ? d2 : c2;
  }
  double t2 = 4.0;       // no foot
  double least_t = 1.0;  // the least s.n: the site is inside when it is >= 0
#pragma GCC unroll 4
  for (int e = 0; e < 4; ++e) {
    const double t = sx * q.n[e][0] + sy * q.n[e][1] + sz * q.n[e][2];
    const double a = sx * q.u[e][0] + sy * q.u[e][1] + sz * q.u[e][2];
    const double b = sx * q.w[e][0] + sy * q.w[e][1] + sz * q.w[e][2];
    least_t = t < least_t ? t : least_t;
    const double tt = t * t;
    const double ab = a < b ? a : b;
    t2 = ab > 0.0 ? (tt < t2 ? tt : t2) : t2;
  }
  const double corner_key = c2 <= 2.0 ? c2 * (1.0 - 0.25 * c2) : 2.0;
  const bool foot = t2 < corner_key;
  double x = __builtin_sqrt(foot ? t2 : 0.25 * c2);
  x = x < 1.0 ? x : 1.0;
  const double f = has_inside && least_t >= 0.0 ? 0.0 : foot ? earth_radius_km : two_r;
  return {x, f};
}

// The distances from n sites (unit vectors x, y, z) to one rupture: in vector
// code with the arcsine's first branch alone, each site's x kept in xs (n
// doubles), then the sites whose x is above 1/2 (arcs from 30 degrees on)
// again one by one with the second.  (A count of them in the vector loop
// would keep the baseline x86-64 instructions from vector code.)
template <typename T>
GMPE_LANE void rupture_row(const prepared_rupture& q, bool has_inside, const double* __restrict x,
                             const double* __restrict y, const double* __restrict z, T* __restrict out,
                             double* __restrict xs, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const arc a = site_arc(q, has_inside, x[i], y[i], z[i]);
    out[i] = static_cast<T>(a.f * geo::asin_small_kernel(a.x < 0.5 ? a.x : 0.5));
    xs[i] = a.x;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (xs[i] > 0.5) {
      const arc a = site_arc(q, has_inside, x[i], y[i], z[i]);
      out[i] = static_cast<T>(a.f * geo::asin_large_kernel(a.x));
    }
  }
}


// One tile: ruptures q[0..nq) against sites [0, n) of x, y, z, row j of the
// tile at out + j stride.
template <typename T>
GMPE_LANE void tile_body(const prepared_rupture* q, const std::uint8_t* inside, std::size_t nq, const double* x,
                           const double* y, const double* z, std::size_t n, T* out, std::size_t stride) {
  double xs[tile_sites];
  for (std::size_t j = 0; j < nq; ++j) {
    if (inside[j] != 0) {
      rupture_row<T>(q[j], true, x, y, z, out + j * stride, xs, n);
    } else {
      rupture_row<T>(q[j], false, x, y, z, out + j * stride, xs, n);
    }
  }
}

template <typename T>
GMPE_LANE void rjb_tile_all(const prepared_rupture* q, const std::uint8_t* inside, std::size_t nq, const double* x,
                            const double* y, const double* z, std::size_t n, T* out, std::size_t stride) {
  tile_body<T>(q, inside, nq, x, y, z, n, out, stride);
}
// (The portable target runs the same loops, compiled for the baseline.)
template <typename T>
GMPE_LANE void rjb_tile_scalar(const prepared_rupture* q, const std::uint8_t* inside, std::size_t nq,
                               const double* x, const double* y, const double* z, std::size_t n, T* out,
                               std::size_t stride) {
  tile_body<T>(q, inside, nq, x, y, z, n, out, stride);
}

}  // namespace

}  // namespace gmpe::lanes
