// Disaggregation (hazard_disagg.h): the split of one rupture's exceedance
// over the bins of eps against the normal distribution in long double, the
// bins against the curve (hazard.h) at the level, and their bits whatever
// the threads, the order of the ruptures and the blocks of ruptures.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "hazard.h"
#include "hazard_disagg.h"
#include "pool.h"
#include "predict.h"

namespace {

using gmpe::exceedance;
using gmpe::truncation_side;

constexpr double inf = std::numeric_limits<double>::infinity();

// Φc in long double, from the C library's erfc (a separate computation).
long double sf(long double x) {
  if (x == -inf) return 1.0L;
  if (x == inf) return 0.0L;
  return 0.5L * std::erfc(x / std::sqrt(2.0L));
}

// The normal's probability between a and b, cut at -n and n (both) or n
// (upper) and renormalised; Φc of the side away from the median, so that
// nothing near 1 cancels.
long double mass(long double a, long double b, double n, truncation_side side) {
  long double lo = -inf, hi = inf, den = 1.0L;
  if (n < inf) {
    hi = n;
    if (side == truncation_side::both) {
      lo = -n;
      den = 1.0L - 2.0L * sf(n);
    } else {
      den = 1.0L - sf(n);
    }
  }
  a = std::max(a, lo);
  b = std::min(b, hi);
  if (!(a < b)) return 0.0L;
  const long double m = a >= 0 ? sf(a) - sf(b) : b <= 0 ? sf(-b) - sf(-a) : 1.0L - sf(b) - sf(-a);
  return m / den;
}

const double edges[] = {-2.0, -1.0, 0.0, 1.0, 2.0};

// Bins (-inf, -1], [-1, 0], [0, 1], [1, inf): eps* inside a bin, on an
// edge, below and above every edge, with and without truncation.
TEST(Disaggregation, EpsilonSplitAgainstTheNormal) {
  struct row {
    double n;
    truncation_side side;
    double eps;
  };
  const row rows[] = {
      {inf, truncation_side::both, 0.5},   {inf, truncation_side::both, -1.0},  {inf, truncation_side::both, -3.0},
      {inf, truncation_side::both, 3.0},   {inf, truncation_side::both, 12.0},  {2.0, truncation_side::both, 0.5},
      {2.0, truncation_side::both, -3.0},  {2.0, truncation_side::both, 1.5},   {2.0, truncation_side::both, 2.5},
      {2.0, truncation_side::upper, -3.0}, {2.0, truncation_side::upper, 0.25}, {3.0, truncation_side::upper, 2.5},
      {0.5, truncation_side::both, -0.2},
  };
  for (const row& w : rows) {
    const exceedance p(w.n, w.side);
    std::vector<double> got(4);
    gmpe::epsilon_split(p, w.eps, edges, got);
    long double total = 0.0L;
    for (std::size_t i = 0; i < 4; ++i) {
      const long double lo = i == 0 ? -inf : edges[i], hi = i == 3 ? inf : edges[i + 1];
      const long double want = mass(std::max<long double>(lo, w.eps), hi, w.n, w.side);
      total += got[i];
      EXPECT_NEAR(got[i], static_cast<double>(want), 4e-16 * static_cast<double>(want) + 1e-300)
          << "n " << w.n << " eps* " << w.eps << " bin " << i;
      if (hi <= w.eps) {
        EXPECT_EQ(got[i], 0.0) << "a bin below eps* takes nothing";
      }
    }
    const double curve = p.of_eps(w.eps);
    EXPECT_NEAR(static_cast<double>(total), curve, 1e-15 * curve) << "n " << w.n << " eps* " << w.eps;
  }
  std::vector<double> out(4);
  gmpe::epsilon_split(exceedance(), std::numeric_limits<double>::quiet_NaN(), edges, out);
  for (const double v : out) EXPECT_TRUE(v != v);
  std::vector<double> short_out(3);
  EXPECT_THROW(gmpe::epsilon_split(exceedance(), 0.0, edges, short_out), std::invalid_argument);
}

const gmpe::prepared_coeffs& coeffs() {
  static const gmpe::prepared_coeffs* c = [] {
    auto* p = new gmpe::prepared_coeffs;
    gmpe::load_prepared_coeffs(GMPE_EXAMPLES_DIR "/coeffs.txt", *p);
    return p;
  }();
  return *c;
}

// Ruptures of magnitudes 5 to 8, rates over four decades, the four
// mechanisms; sites at 0 to 200 km.
struct model {
  std::vector<double> m, rate, rjb, levels;
  std::vector<float> m32, v30;
  std::vector<char> mech;
  std::size_t n_rup, n_site;
  const double mag_edges[4] = {5.0, 6.0, 7.0, 8.0};
  const double dist_edges[5] = {0.0, 10.0, 30.0, 100.0, 200.0};
  const double eps_edges[6] = {-2.0, -1.0, 0.0, 1.0, 2.0, 3.0};

  model(std::size_t r, std::size_t s, std::uint64_t seed) : n_rup(r), n_site(s) {
    std::mt19937_64 g(seed);
    std::uniform_real_distribution<double> um(5.0, 8.0), ue(-5.0, -1.0), ud(0.0, 200.0), ul(-2.0, 0.0);
    const char letters[] = "USNRusnr";
    for (std::size_t i = 0; i < r; ++i) {
      m.push_back(um(g));
      m32.push_back(static_cast<float>(m.back()));
      rate.push_back(std::pow(10.0, ue(g)));
      mech.push_back(letters[g() % 8]);
    }
    m[0] = 8.0;  // the last edge, in the last bin
    m32[0] = 8.0f;
    for (std::size_t i = 0; i < r * s; ++i) rjb.push_back(ud(g));
    for (std::size_t i = 0; i < s; ++i) {
      v30.push_back(760.0f);
      levels.push_back(std::pow(10.0, ul(g)));
    }
  }

  gmpe::disagg_input input(const exceedance& p, const std::vector<double>& rates) const {
    gmpe::disagg_input in;
    in.period = 0.2f;
    in.magnitude = m;
    in.rate = rates;
    in.mechanism = mech;
    in.v30 = v30;
    in.rjb.f64 = rjb.data();
    in.rjb.rupture_stride = static_cast<std::ptrdiff_t>(n_site);
    in.rjb.site_stride = 1;
    in.n_ruptures = n_rup;
    in.n_sites = n_site;
    in.levels = levels;
    in.p = p;
    in.bins = {mag_edges, dist_edges, eps_edges};
    return in;
  }

  // The curve of site s at its level.
  double curve(const exceedance& p, std::size_t s) const {
    gmpe::hazard_input in;
    in.period = 0.2f;
    in.magnitude = m32;
    in.rate = rate;
    in.mechanism = mech;
    const std::vector<float> v(1, v30[s]);
    in.v30 = v;
    in.rjb.f64 = rjb.data() + s;
    in.rjb.rupture_stride = static_cast<std::ptrdiff_t>(n_site);
    in.n_ruptures = n_rup;
    in.n_sites = 1;
    in.levels = {&levels[s], 1};
    in.p = p;
    double out = 0.0;
    gmpe::hazard_curves(coeffs(), in, {&out, 1}, 1);
    return out;
  }
};

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](double x, double y) {
           return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
         });
}

// The bins add up to the curve at the level; the totals are the mechanisms
// merged; the bits are the same for any threads (3000 ruptures: blocks and
// chunks of them), in any order of the ruptures, and through the sums.
TEST(Disaggregation, BinsAddUpToTheCurveWhateverTheThreads) {
  const model mod(3000, 3, 5);
  const gmpe::disagg_shape sh{3, 4, 5};
  for (const exceedance& p : {exceedance(), exceedance(3.0), exceedance(1.5, truncation_side::upper)}) {
    const gmpe::disagg_input in = mod.input(p, mod.rate);
    std::vector<double> by_mech(mod.n_site * sh.cells()), total(mod.n_site * sh.bins());
    gmpe::disaggregation(coeffs(), in, by_mech, total, 1);
    for (std::size_t s = 0; s < mod.n_site; ++s) {
      long double sum = 0.0L;
      for (std::size_t b = 0; b < sh.bins(); ++b) {
        const double t = total[s * sh.bins() + b];
        sum += t;
        long double mechs = 0.0L;
        for (std::size_t k = 0; k < gmpe::disagg_mechanisms; ++k) mechs += by_mech[(s * sh.bins() + b) * 4 + k];
        EXPECT_NEAR(static_cast<double>(mechs), t, 1e-15 * t);
      }
      const double c = mod.curve(p, s);
      ASSERT_GT(c, 0.0);
      EXPECT_NEAR(static_cast<double>(sum), c, 1e-12 * c) << "site " << s << " n " << p.n();
    }
    for (const std::size_t threads : {std::size_t{3}, gmpe::pool_threads()}) {
      std::vector<double> by_mech2(by_mech.size()), total2(total.size());
      gmpe::disaggregation(coeffs(), in, by_mech2, total2, threads);
      EXPECT_TRUE(same_bits(by_mech, by_mech2) && same_bits(total, total2)) << threads;
      std::vector<double> by_mech3(by_mech.size()), total3(total.size());
      gmpe::disaggregation_values(gmpe::disaggregation_sums(coeffs(), in, threads), mod.n_site, sh, by_mech3, total3);
      EXPECT_TRUE(same_bits(by_mech, by_mech3) && same_bits(total, total3)) << threads;
    }
    // The ruptures in two halves, their sums merged.
    std::vector<gmpe::disagg_cell_sum> sums;
    for (const std::size_t r0 : {std::size_t{1500}, std::size_t{0}}) {
      gmpe::disagg_input part = in;
      part.n_ruptures = 1500;
      part.magnitude = in.magnitude.subspan(r0, 1500);
      part.rate = in.rate.subspan(r0, 1500);
      part.mechanism = in.mechanism.subspan(r0, 1500);
      part.rjb.f64 = mod.rjb.data() + r0 * mod.n_site;
      for (gmpe::disagg_cell_sum& x : gmpe::disaggregation_sums(coeffs(), part, 2)) sums.push_back(std::move(x));
    }
    std::vector<double> by_mech4(by_mech.size()), total4(total.size());
    gmpe::disaggregation_values(gmpe::merge_cell_sums(std::move(sums)), mod.n_site, sh, by_mech4, total4);
    EXPECT_TRUE(same_bits(by_mech, by_mech4) && same_bits(total, total4));
  }
}

TEST(Disaggregation, BadInputsThrow) {
  const model mod(20, 2, 9);
  const gmpe::disagg_input good = mod.input(exceedance(), mod.rate);
  const gmpe::disagg_shape sh = gmpe::disagg_shape_of(good.bins);
  std::vector<double> by_mech(mod.n_site * sh.cells()), total(mod.n_site * sh.bins());
  EXPECT_NO_THROW(gmpe::disaggregation(coeffs(), good, by_mech, total, 2));
  auto throws = [&](gmpe::disagg_input in) {
    EXPECT_THROW(gmpe::disaggregation(coeffs(), in, by_mech, total, 2), std::invalid_argument);
  };
  const double one_edge[] = {5.0}, descending[] = {0.0, 10.0, 10.0}, infinite[] = {-inf, 0.0, 1.0};
  gmpe::disagg_input in = good;
  in.bins.magnitude = one_edge;
  throws(in);
  in = good;
  in.bins.distance = descending;
  throws(in);
  in = good;
  in.bins.epsilon = infinite;
  throws(in);
  const double narrow[] = {5.0, 6.0};
  in = good;
  in.bins.magnitude = narrow;  // magnitudes above 6
  throws(in);
  const double near[] = {0.0, 50.0};
  in = good;
  in.bins.distance = near;  // distances above 50 km
  throws(in);
  const std::vector<double> zero_level = {0.1, 0.0};
  in = good;
  in.levels = zero_level;
  throws(in);
  std::vector<double> bad_rate = mod.rate;
  bad_rate[3] = -1.0;
  throws(mod.input(exceedance(), bad_rate));
  std::vector<double> short_total(total.size() - 1);
  EXPECT_THROW(gmpe::disaggregation(coeffs(), good, by_mech, short_total, 1), std::invalid_argument);
}

}  // namespace
