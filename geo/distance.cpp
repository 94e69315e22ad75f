// rjb over ruptures and sites (geo/distance.h).
//
// Each point is the unit vector (cos lat cos lon, cos lat sin lon, sin lat).
// For an edge from corner A to corner B, n is the unit normal of its great
// circle, A x (B - A) normalised (B - A first, so that a short edge keeps its
// direction), and a site s has its foot on the edge when s.(n x A) > 0 and
// s.(B x n) > 0; the distance to the foot is then R asin|t|, t = s.n the
// sine of the site's angle to the great circle.  Otherwise the nearest point
// of the edge is one of its ends, at 2 R asin(c / 2) for a chord c.  A site
// with s.n >= 0 for all four edges (n turned to the quadrilateral's inside)
// lies inside it: 0.
//
// An edge shorter than 1e-9 (6.4 mm) has no foot and no half-sphere, and a
// quadrilateral with fewer than three other edges, or whose corners all lie
// within 1e-9 of each edge's great circle, has no inside (a point or a
// segment).  A corner farther than that on the outer side of an edge is
// refused: the quadrilateral is not convex.
//
// The work: tiles of 8 ruptures by 2048 sites, on the library's pool; in a
// tile each rupture's loop over the sites has no branch (the selections are
// made for every site), so that the compiler makes vector code of it, and on
// x86-64 it is compiled for AVX2 and AVX-512 too: a lane module
// (geo/distance_lanes.h) of the lanes' targets (lanes.h).  The operations of a
// site are the same whatever the target, in the same order, each rounded
// once (no contraction into fused multiply-adds): the same bits.
#include "geo/distance.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "geo/trig_d.h"
#include "geo/trig_impl.h"
#include "geo/distance_lanes.h"
#include "lanes.h"
#include "pool.h"

namespace gmpe {

namespace {

constexpr std::size_t site_chunk = 4096;
using geo::tile_ruptures;
using geo::tile_sites;

struct vec3 {
  double x, y, z;
};
vec3 sub(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3 cross(vec3 a, vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vec3 scale(vec3 a, double f) { return {a.x * f, a.y * f, a.z * f}; }

vec3 unit_vector(double lon, double lat) {
  const sin_cos p = sincos_deg(lat), l = sincos_deg(lon);
  return {p.cos * l.cos, p.cos * l.sin, p.sin};
}

constexpr double short_edge = 1e-9;  // chord (radians), 6.4 mm on the earth
constexpr double flat = 1e-9;        // sine of the angle of a corner to an edge's great circle

std::string where(std::size_t r) { return "rupture " + std::to_string(r); }

void check_point(double lon, double lat, const std::string& what) {
  if (!(lon - lon == 0.0)) throw std::invalid_argument(what + ": longitude " + std::to_string(lon) + " is not finite");
  if (!(lat >= -90.0 && lat <= 90.0)) {
    throw std::invalid_argument(what + ": latitude " + std::to_string(lat) + " is not within [-90, 90]");
  }
}

// The rupture's vectors, and whether it has an inside.
geo::prepared_rupture prepare(const double* c, std::size_t per_corner, std::size_t r, bool& has_inside) {
  vec3 p[4];
  for (std::size_t k = 0; k < 4; ++k) {
    const double lon = c[k * per_corner], lat = c[k * per_corner + 1];
    check_point(lon, lat, where(r) + " corner " + std::to_string(k));
    p[k] = unit_vector(lon, lat);
  }
  geo::prepared_rupture q{};
  vec3 n[4] = {};
  bool edge[4] = {};
  int edges = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const vec3 a = p[i], b = p[(i + 1) & 3];
    const vec3 d = sub(b, a);
    if (!(dot(d, d) >= short_edge * short_edge)) continue;
    const vec3 m = cross(a, d);
    n[i] = scale(m, 1.0 / __builtin_sqrt(dot(m, m)));
    edge[i] = true;
    ++edges;
    const vec3 u = cross(n[i], a), w = cross(b, n[i]);
    q.u[i][0] = u.x, q.u[i][1] = u.y, q.u[i][2] = u.z;
    q.w[i][0] = w.x, q.w[i][1] = w.y, q.w[i][2] = w.z;
  }
  // The inside: the side of the edges where the corner farthest from an
  // edge's great circle lies, each other corner on that side or within
  // `flat` of the great circle.
  double side = 0.0;
  if (edges >= 3) {
    double far = 0.0;
    for (std::size_t i = 0; i < 4; ++i) {
      for (std::size_t k = 0; edge[i] && k < 4; ++k) {
        const double v = dot(n[i], p[k]);
        if (k != i && k != ((i + 1) & 3) && (v < 0.0 ? -v : v) > far) {
          far = v < 0.0 ? -v : v;
          side = v < 0.0 ? -1.0 : 1.0;
        }
      }
    }
    if (far < flat) side = 0.0;
    for (std::size_t i = 0; i < 4 && side != 0.0; ++i) {
      for (std::size_t k = 0; edge[i] && k < 4; ++k) {
        if (k != i && k != ((i + 1) & 3) && side * dot(n[i], p[k]) < -flat) {
          throw std::invalid_argument(where(r) + ": the surface projection of its corners is not a convex "
                                      "quadrilateral (corners in the order top-start, top-end, bottom-end, "
                                      "bottom-start)");
        }
      }
    }
  }
  has_inside = side != 0.0;
  for (std::size_t k = 0; k < 4; ++k) {
    q.p[k][0] = p[k].x, q.p[k][1] = p[k].y, q.p[k][2] = p[k].z;
    const vec3 m = has_inside ? scale(n[k], side) : n[k];
    q.n[k][0] = m.x, q.n[k][1] = m.y, q.n[k][2] = m.z;
  }
  return q;
}

template <typename T>
void distances(const rupture_corners& ruptures, const site_points& sites, std::span<T> out, std::size_t threads) {
  if (threads < 1) throw std::invalid_argument("rjb: threads must be at least 1");
  const std::size_t per = ruptures.per_corner;
  if (per < 2) throw std::invalid_argument("rjb: a corner has at least a longitude and a latitude");
  if (ruptures.values.size() % (4 * per) != 0) {
    throw std::invalid_argument("rjb: the corners are not 4 per rupture of " + std::to_string(per) + " values");
  }
  const std::size_t n_r = ruptures.values.size() / (4 * per), n_s = sites.lon.size();
  if (sites.lat.size() != n_s) throw std::invalid_argument("rjb: the sites' longitudes and latitudes differ in number");
  std::size_t cells = 0;
  if (__builtin_mul_overflow(n_r, n_s, &cells) || cells != out.size()) {
    throw std::invalid_argument("rjb: the output is not of ruptures times sites");
  }
  for (std::size_t s = 0; s < n_s; ++s) check_point(sites.lon[s], sites.lat[s], "site " + std::to_string(s));
  std::vector<geo::prepared_rupture> q(n_r);
  std::vector<std::uint8_t> inside(n_r);
  for (std::size_t r = 0; r < n_r; ++r) {
    bool has_inside = false;
    q[r] = prepare(ruptures.values.data() + r * 4 * per, per, r, has_inside);
    inside[r] = has_inside ? 1 : 0;
  }
  if (n_r == 0 || n_s == 0) return;
  std::vector<double> x(n_s), y(n_s), z(n_s);
  parallel_for((n_s + site_chunk - 1) / site_chunk, threads, [&](std::size_t c) {
    const std::size_t end = std::min(n_s, (c + 1) * site_chunk);
    for (std::size_t s = c * site_chunk; s < end; ++s) {
      const vec3 v = unit_vector(sites.lon[s], sites.lat[s]);
      x[s] = v.x, y[s] = v.y, z[s] = v.z;
    }
  });
  const std::size_t n_rt = (n_r + tile_ruptures - 1) / tile_ruptures, n_st = (n_s + tile_sites - 1) / tile_sites;
  // Tiles by sites, then ruptures: the threads share a block of sites.
  parallel_for(n_rt * n_st, threads, [&](std::size_t t) {
    const std::size_t s0 = (t / n_rt) * tile_sites, r0 = (t % n_rt) * tile_ruptures;
    const std::size_t ns = std::min(tile_sites, n_s - s0), nr = std::min(tile_ruptures, n_r - r0);
    lanes::rjb_tile(q.data() + r0, inside.data() + r0, nr, x.data() + s0, y.data() + s0, z.data() + s0, ns,
                    out.data() + r0 * n_s + s0, n_s);
  });
}

}  // namespace

void rjb_distances(const rupture_corners& ruptures, const site_points& sites, std::span<float> out,
                   std::size_t threads) {
  distances(ruptures, sites, out, threads);
}
void rjb_distances(const rupture_corners& ruptures, const site_points& sites, std::span<double> out,
                   std::size_t threads) {
  distances(ruptures, sites, out, threads);
}

const char* rjb_target() { return lanes::target_name(lanes::active_target()).data(); }

}  // namespace gmpe
