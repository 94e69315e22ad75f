// rjb (geo/distance.h) against a brute-force computation written here: the
// great-circle distance, by the haversine formula in long double, from the
// site to the points of a dense sampling of the projected rectangle (its
// edges and its inside), refined around the nearest sample until the
// samples are less than a millimetre apart.  Ruptures up to 500 km long,
// sites above, beside and beyond them up to 1000 km away, across the
// antimeridian and near the pole; a point rupture against the great-circle
// distance; the same bits on any number of threads and any vector target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "geo/distance.h"
#include "lanes.h"
#include "pool.h"

namespace {

using ld = long double;
constexpr ld radius = 6371.0L;
const ld pi = std::acos(-1.0L);
ld rad(ld deg) { return deg * pi / 180.0L; }
ld deg(ld r) { return r * 180.0L / pi; }

struct lonlat {
  double lon, lat;
};

// The haversine great-circle distance in km.
ld haversine(ld lon1, ld lat1, ld lon2, ld lat2) {
  const ld s1 = std::sin(rad(lat2 - lat1) / 2), s2 = std::sin(rad(lon2 - lon1) / 2);
  ld a = s1 * s1 + std::cos(rad(lat1)) * std::cos(rad(lat2)) * s2 * s2;
  if (a > 1) a = 1;
  return 2 * radius * std::asin(std::sqrt(a));
}

// The point d km from (lon, lat) along the great circle of bearing b
// (degrees from north), its longitude in [-180, 180).
lonlat destination(lonlat p, ld bearing, ld d) {
  const ld f1 = rad(p.lat), l1 = rad(p.lon), t = rad(bearing), a = d / radius;
  const ld f2 = std::asin(std::sin(f1) * std::cos(a) + std::cos(f1) * std::sin(a) * std::cos(t));
  const ld l2 = l1 + std::atan2(std::sin(t) * std::sin(a) * std::cos(f1), std::cos(a) - std::sin(f1) * std::sin(f2));
  ld lon = std::fmod(deg(l2) + 540.0L, 360.0L) - 180.0L;
  return {static_cast<double>(lon), static_cast<double>(deg(f2))};
}

// A rupture: the top trace from `start` along `strike` for `length` km, the
// surface projection `width` km wide to the right of it (0: vertical); its
// corners top-start, top-end, bottom-end, bottom-start with depths.
struct rupture {
  const char* name;
  lonlat start;
  ld strike, length, width;
};
std::vector<double> corners_of(const rupture& r) {
  const lonlat ts = r.start, te = destination(ts, r.strike, r.length);
  lonlat be = te, bs = ts;
  if (r.width > 0) {
    be = destination(te, r.strike + 90, r.width);
    bs = destination(ts, r.strike + 90, r.width);
  }
  return {ts.lon, ts.lat, 2.0, te.lon, te.lat, 2.0, be.lon, be.lat, 15.0, bs.lon, bs.lat, 15.0};
}

struct vec {
  ld x, y, z;
};
vec unit(double lon, double lat) {
  return {std::cos(rad(lat)) * std::cos(rad(lon)), std::cos(rad(lat)) * std::sin(rad(lon)), std::sin(rad(lat))};
}

// The brute force: the projected rectangle as the patch of normalised
// bilinear blends of its corners' unit vectors (its sides are the
// great-circle arcs between the corners), sampled on a grid of 65 x 65, then
// 17 x 17 around the nearest sample in a window shrinking 8 times at each
// round, down to 1e-12 of the sides.
ld brute_force(const std::vector<double>& c, lonlat site) {
  const vec p[4] = {unit(c[0], c[1]), unit(c[3], c[4]), unit(c[6], c[7]), unit(c[9], c[10])};
  auto at = [&](ld u, ld v) {
    vec q;
    q.x = (1 - v) * ((1 - u) * p[0].x + u * p[1].x) + v * ((1 - u) * p[3].x + u * p[2].x);
    q.y = (1 - v) * ((1 - u) * p[0].y + u * p[1].y) + v * ((1 - u) * p[3].y + u * p[2].y);
    q.z = (1 - v) * ((1 - u) * p[0].z + u * p[1].z) + v * ((1 - u) * p[3].z + u * p[2].z);
    const ld lat = deg(std::atan2(q.z, std::hypot(q.x, q.y))), lon = deg(std::atan2(q.y, q.x));
    return haversine(site.lon, site.lat, lon, lat);
  };
  ld best = std::numeric_limits<ld>::infinity(), bu = 0, bv = 0;
  auto scan = [&](ld u0, ld v0, ld half, int n) {
    for (int i = 0; i <= n; ++i) {
      for (int j = 0; j <= n; ++j) {
        const ld u = std::clamp(u0 - half + 2 * half * i / n, 0.0L, 1.0L);
        const ld v = std::clamp(v0 - half + 2 * half * j / n, 0.0L, 1.0L);
        const ld d = at(u, v);
        if (d < best) best = d, bu = u, bv = v;
      }
    }
  };
  scan(0.5L, 0.5L, 0.5L, 64);
  for (ld half = 1.0L / 64; half > 1e-12L; half /= 8) scan(bu, bv, half, 16);
  return best;
}

// A site `along` the top trace (a fraction of the length from the top-start
// corner, and km) and `across` it (a fraction of the width, and km, to the
// right; to the left when negative).
struct site_row {
  const char* name;
  ld along, along_km, across, across_km;
};

TEST(Rjb, AgainstBruteForce) {
  const rupture ruptures[] = {
      {"long, dipping, mid-latitude", {139.0, 35.0}, 30, 500, 20},
      {"small, dipping, equator", {10.0, 0.0}, 300, 10, 6},
      {"across the antimeridian", {179.7, -17.0}, 90, 100, 12},
      {"near the pole", {10.0, 89.5}, 0, 50, 15},
      {"vertical, long, high latitude", {25.0, 60.0}, 180, 400, 0},
      {"shallow dip, wide", {-120.0, 36.0}, 135, 60, 40},
  };
  const site_row sites[] = {
      {"above the middle", 0.5, 0, 0.5, 0},
      {"above, near the top-start corner", 0.01, 0, 0.05, 0},
      {"above, near the bottom-end corner", 0.99, 0, 0.95, 0},
      {"on the top edge", 0.4, 0, 0, 0},
      {"beside, 0.2 km off the top edge", 0.5, 0, 0, -0.2},
      {"beside, 3 km off the top edge", 0.3, 0, 0, -3},
      {"beside, 30 km off the bottom edge", 0.7, 0, 1, 30},
      {"beside, 150 km off the top edge", 0.5, 0, 0, -150},
      {"beyond the end, 1 km", 1, 1, 0.5, 0},
      {"beyond the start, 100 km", 0, -100, 0.5, 0},
      {"beyond the bottom-end corner, diagonally", 1, 20, 1, 20},
      {"beyond the top-start corner, diagonally", 0, -5, 0, -10},
      {"far, 1000 km across", 0.5, 0, 1, 1000},
      {"far, 1000 km to the left", 0.2, 0, 0, -1000},
      {"far, 1000 km beyond the end", 1, 1000, 0, 0},
  };
  for (const rupture& r : ruptures) {
    const std::vector<double> c = corners_of(r);
    std::vector<double> lon, lat;
    for (const site_row& s : sites) {
      const lonlat on_trace = destination(r.start, r.strike, s.along * r.length + s.along_km);
      const ld across = s.across * r.width + s.across_km;
      const lonlat p = across >= 0 ? destination(on_trace, r.strike + 90, across)
                                   : destination(on_trace, r.strike - 90, -across);
      lon.push_back(p.lon);
      lat.push_back(p.lat);
    }
    // and the pole, and a point across it
    lon.push_back(0.0), lat.push_back(90.0);
    lon.push_back(r.start.lon + 180.0), lat.push_back(89.7);
    const std::size_t n = lon.size();
    std::vector<float> f(n);
    std::vector<double> d(n);
    gmpe::rjb_distances({c, 3}, {lon, lat}, f, 1);
    gmpe::rjb_distances({c, 3}, {lon, lat}, d, 1);
    for (std::size_t i = 0; i < n; ++i) {
      const std::string what = std::string(r.name) + ": " +
                               (i < std::size(sites) ? sites[i].name : i == std::size(sites) ? "the pole" : "across the pole");
      if (i >= std::size(sites) && r.start.lat < 80) continue;  // the pole, far from the rupture
      const ld want = brute_force(c, {lon[i], lat[i]});
      const ld tol = std::max(0.010L, 0.001L * want);
      EXPECT_LE(std::fabs(f[i] - want), tol) << what << ": " << f[i] << " km, brute force " << want;
      // the double before its rounding to float: within 1 mm
      EXPECT_LE(std::fabs(d[i] - want), 1e-6L) << what << ": " << d[i] << " km, brute force " << want;
      EXPECT_EQ(f[i], static_cast<float>(d[i])) << what;
    }
    // above: exactly 0
    if (r.width > 0) {
      EXPECT_EQ(d[0], 0.0) << r.name;
    }
  }
}

// A point rupture (four equal corners) gives the great-circle distance, and
// so does a rupture of corners less than 6 mm apart.
TEST(Rjb, PointRuptureIsTheGreatCircleDistance) {
  std::mt19937_64 g(31);
  std::uniform_real_distribution<double> lon_d(-180.0, 180.0), lat_d(-89.9, 89.9), off(-9.0, 9.0);
  for (int k = 0; k < 50; ++k) {
    const double plon = lon_d(g), plat = k == 0 ? 89.5 : lat_d(g);
    const std::vector<double> c = {plon, plat, plon, plat, plon, plat, plon, plat};
    std::vector<double> slon, slat;
    for (int j = 0; j < 20; ++j) {
      slon.push_back(plon + off(g));
      slat.push_back(std::clamp(plat + off(g), -90.0, 90.0));
    }
    slon.push_back(plon), slat.push_back(plat);
    std::vector<double> d(slon.size());
    gmpe::rjb_distances({c, 2}, {slon, slat}, d, 1);
    for (std::size_t i = 0; i < slon.size(); ++i) {
      const ld want = haversine(plon, plat, slon[i], slat[i]);
      EXPECT_LE(std::fabs(d[i] - want), 1e-6L + 1e-12L * want) << plon << " " << plat << " to " << slon[i] << " " << slat[i];
    }
    EXPECT_EQ(d.back(), 0.0);
  }
  // sites anywhere on the earth, antipodes included: within 1 mm up to
  // 8000 km, within 0.3 m beyond (the arc's conditioning near 90 and 180
  // degrees)
  {
    const std::vector<double> c = {-70.25, -33.45, -70.25, -33.45, -70.25, -33.45, -70.25, -33.45};
    std::uniform_real_distribution<double> sphere_z(-1.0, 1.0);
    std::vector<double> slon = {109.75, 109.75, 109.75 - 1e-9}, slat = {33.45, 33.45 - 1e-7, 33.45};
    for (int j = 0; j < 3000; ++j) {
      slon.push_back(lon_d(g));
      slat.push_back(static_cast<double>(deg(std::asin(static_cast<ld>(sphere_z(g))))));
    }
    std::vector<double> d(slon.size());
    gmpe::rjb_distances({c, 2}, {slon, slat}, d, 1);
    for (std::size_t i = 0; i < slon.size(); ++i) {
      const ld want = haversine(c[0], c[1], slon[i], slat[i]);
      EXPECT_LE(std::fabs(d[i] - want), want < 8000 ? 1e-6L : 3e-4L) << slon[i] << " " << slat[i] << ": " << want;
    }
  }
  // corners 1 mm apart: a point
  const std::vector<double> c = {20.0, 40.0, 20.0 + 1e-8, 40.0, 20.0 + 1e-8, 40.0 + 1e-8, 20.0, 40.0 + 1e-8};
  const std::vector<double> slon = {20.5, 19.0}, slat = {40.0, 41.0};
  std::vector<double> d(2);
  gmpe::rjb_distances({c, 2}, {slon, slat}, d, 1);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_LE(std::fabs(d[i] - haversine(20.0, 40.0, slon[i], slat[i])), 2e-6L);
}

// Random ruptures and sites: the same bits on one thread and on all, and
// with every vector target the processor has.
TEST(Rjb, SameBitsWhateverTheThreadsAndTarget) {
  std::mt19937_64 g(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> c;
  const std::size_t n_r = 37, n_s = 5000;
  for (std::size_t r = 0; r < n_r; ++r) {
    const rupture rr{"", {-30.0 + 60 * u(g), -60.0 + 120 * u(g)}, 360 * u(g), 1 + 300 * u(g), r % 5 == 0 ? 0 : 40 * u(g)};
    const std::vector<double> k = corners_of(rr);
    c.insert(c.end(), k.begin(), k.end());
  }
  std::vector<double> lon(n_s), lat(n_s);
  for (std::size_t s = 0; s < n_s; ++s) lon[s] = -40.0 + 80 * u(g), lat[s] = -70.0 + 140 * u(g);
  std::vector<float> one(n_r * n_s), all(n_r * n_s);
  gmpe::rjb_distances({c, 3}, {lon, lat}, one, 1);
  gmpe::rjb_distances({c, 3}, {lon, lat}, all, gmpe::pool_threads());
  EXPECT_EQ(std::memcmp(one.data(), all.data(), one.size() * sizeof(float)), 0);
  const gmpe::lanes::target in_use = gmpe::lanes::active_target();
  for (const gmpe::lanes::target t : gmpe::lanes::all_targets) {
    if (!gmpe::lanes::set_target(t)) continue;
    std::vector<float> other(n_r * n_s);
    gmpe::rjb_distances({c, 3}, {lon, lat}, other, 3);
    EXPECT_EQ(std::memcmp(one.data(), other.data(), one.size() * sizeof(float)), 0) << gmpe::lanes::target_name(t);
    EXPECT_EQ(gmpe::rjb_target(), gmpe::lanes::target_name(t));
  }
  gmpe::lanes::set_target(in_use);
}

TEST(Rjb, RefusesBadInput) {
  const std::vector<double> ok = corners_of({"", {10.0, 45.0}, 0, 20, 10});
  const std::vector<double> lon = {10.0, 11.0}, lat = {45.0, 46.0};
  std::vector<float> out(2);
  auto refused = [&](const std::vector<double>& c, std::size_t per, const std::vector<double>& slon,
                     const std::vector<double>& slat, std::size_t n_out, std::size_t threads, const char* what) {
    std::vector<float> o(n_out);
    try {
      gmpe::rjb_distances({c, per}, {slon, slat}, o, threads);
    } catch (const std::invalid_argument& e) {
      return std::string(e.what()).find(what) != std::string::npos ? testing::AssertionSuccess()
                                                                   : testing::AssertionFailure() << e.what();
    }
    return testing::AssertionFailure() << "not refused";
  };
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  std::vector<double> bad = ok;
  bad[4] = 90.5;
  EXPECT_TRUE(refused(bad, 3, lon, lat, 2, 1, "rupture 0 corner 1: latitude"));
  bad = ok;
  bad[9] = nan;
  EXPECT_TRUE(refused(bad, 3, lon, lat, 2, 1, "rupture 0 corner 3: longitude"));
  EXPECT_TRUE(refused(ok, 3, {10.0, inf}, lat, 2, 1, "site 1: longitude"));
  EXPECT_TRUE(refused(ok, 3, lon, {45.0, -90.01}, 2, 1, "site 1: latitude"));
  EXPECT_TRUE(refused(ok, 3, lon, {45.0, nan}, 2, 1, "site 1: latitude"));
  EXPECT_TRUE(refused(ok, 3, lon, {45.0}, 2, 1, "differ in number"));
  EXPECT_TRUE(refused(ok, 3, lon, lat, 3, 1, "ruptures times sites"));
  EXPECT_TRUE(refused(ok, 4, lon, lat, 2, 1, "4 per rupture"));
  EXPECT_TRUE(refused(ok, 1, lon, lat, 2, 1, "at least a longitude and a latitude"));
  EXPECT_TRUE(refused(ok, 3, lon, lat, 2, 0, "threads"));
  // the bottom corners swapped: a bow tie, not a convex quadrilateral
  std::vector<double> twisted = ok;
  std::swap(twisted[6], twisted[9]);
  std::swap(twisted[7], twisted[10]);
  std::vector<double> two = ok;
  two.insert(two.end(), twisted.begin(), twisted.end());
  EXPECT_TRUE(refused(two, 3, lon, lat, 4, 1, "rupture 1: the surface projection"));
  // the corners in the other turning order (dipping to the left) are a
  // quadrilateral too: the same distances
  std::vector<double> left = ok;
  std::swap(left[0], left[9]), std::swap(left[1], left[10]), std::swap(left[3], left[6]), std::swap(left[4], left[7]);
  std::vector<double> d(2), e(2);
  gmpe::rjb_distances({ok, 3}, {lon, lat}, d, 1);
  gmpe::rjb_distances({left, 3}, {lon, lat}, e, 1);
  EXPECT_EQ(d, e);
  // no ruptures, no sites
  std::vector<float> none;
  EXPECT_NO_THROW(gmpe::rjb_distances({std::vector<double>{}, 3}, {lon, lat}, none, 1));
  EXPECT_NO_THROW(gmpe::rjb_distances({ok, 3}, {std::vector<double>{}, std::vector<double>{}}, none, 1));
}

}  // namespace
