// Φc over arrays (common/normal_n.h): the bits of normal_sf_d for every
// element, on each side of every piece and threshold, at any size and in
// place.  The test command runs these tests with each GMPE_SIMD target too.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/hazard_math.h"
#include "common/hazard_math_impl.h"
#include "common/normal_n.h"
#include "lanes.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// The arguments at and either side of the pieces' ends, the thresholds and
// the special values, then random ones over the range and random bit
// patterns, shuffled so that the pieces are mixed in each chunk.
std::vector<double> arguments(std::size_t n_random) {
  std::vector<double> x = {0.0, -0.0, inf, -inf, std::numeric_limits<double>::quiet_NaN(), 0x1p-1074, -0x1p-1074,
                           1e-300, 38.5, 38.49, -9.0, -8.99, 37.5, 37.52, 1e300, -1e300};
  std::vector<double> edges = {0.5, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 12.0, 16.0, 20.0, 24.0, 28.0, 32.0, 36.0,
                               38.5, 9.0};
  for (const double e : edges) {
    for (const double s : {1.0, -1.0}) {
      const double v = s * e;
      x.push_back(v);
      x.push_back(std::nextafter(v, inf));
      x.push_back(std::nextafter(v, -inf));
    }
  }
  std::mt19937_64 g(23);
  std::uniform_real_distribution<double> u(-10.0, 40.0), small(-0.5, 0.5);
  for (std::size_t i = 0; i < n_random; ++i) {
    switch (i % 4) {
      case 0: x.push_back(u(g)); break;
      case 1: x.push_back(small(g)); break;
      case 2: x.push_back(u(g) * 0.1); break;
      default: {
        const std::uint64_t b = g();
        x.push_back(std::bit_cast<double>(b));
      }
    }
  }
  std::shuffle(x.begin(), x.end(), g);
  return x;
}

testing::AssertionResult as_scalar(const std::vector<double>& x, const std::vector<double>& y) {
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double want = gmpe::normal_sf_d(x[i]);
    const bool same = std::bit_cast<std::uint64_t>(want) == std::bit_cast<std::uint64_t>(y[i]) ||
                      (want != want && y[i] != y[i]);
    if (!same) {
      return testing::AssertionFailure() << std::hexfloat << "at " << x[i] << ": normal_sf_d " << want
                                         << ", normal_sf_n " << y[i];
    }
  }
  return testing::AssertionSuccess();
}

TEST(NormalN, TheBitsOfNormalSfDAtAnySize) {
  const std::vector<double> all = arguments(200000);
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{1023}, std::size_t{1024},
                              std::size_t{1025}, std::size_t{3000}, all.size()}) {
    const std::vector<double> x(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
    std::vector<double> y(n, 123.0);
    gmpe::normal_sf_n(x, y);
    EXPECT_TRUE(as_scalar(x, y)) << n << " elements";
  }
}

TEST(NormalN, InPlace) {
  const std::vector<double> x = arguments(5000);
  std::vector<double> y = x;
  gmpe::normal_sf_n(y, y);
  EXPECT_TRUE(as_scalar(x, y));
  std::vector<double> short_out(3);
  EXPECT_THROW(gmpe::normal_sf_n(x, short_out), std::invalid_argument);
}

// One piece at a time, as a hazard curve's levels give them: every element
// in one loop.
TEST(NormalN, EachPieceAlone) {
  std::mt19937_64 g(4);
  for (const double lo : {0.0, 0.5, 1.0, 2.5, 7.0, 8.0, 12.0, 33.0, 36.0, -1.0, -3.0, -9.0}) {
    std::uniform_real_distribution<double> u(lo, lo + (lo >= 8.0 ? 4.0 : 1.0));
    std::vector<double> x(700), y(700);
    for (double& v : x) v = u(g);
    gmpe::normal_sf_n(x, y);
    EXPECT_TRUE(as_scalar(x, y)) << lo;
  }
}

// Every target of the lanes gives the bits of normal_sf_d.
TEST(NormalN, EveryTargetGivesTheBitsOfNormalSfD) {
  const std::vector<double> x = arguments(20000);
  const gmpe::lanes::target was = gmpe::lanes::active_target();
  for (const gmpe::lanes::target k : gmpe::lanes::all_targets) {
    if (!gmpe::lanes::set_target(k)) continue;
    std::vector<double> y(x.size());
    gmpe::normal_sf_n(x, y);
    EXPECT_TRUE(as_scalar(x, y)) << gmpe::lanes::target_name(k);
  }
  gmpe::lanes::set_target(was);
}

// Where the lanes' pairs of doubles take the fused multiply-add's products
// (common/elementary_impl.h), the arguments whose products are zero or tiny:
// each piece's centre (x - centre is 0) and its neighbours, and the small
// class's tiny arguments, whose low parts underflow; on every target.
TEST(NormalN, EveryTargetGivesTheBitsOfNormalSfDAtCentresAndTinyArguments) {
  std::vector<double> x;
  for (const gmpe::elem::sf_piece& p : gmpe::elem::sf_pieces) {
    for (const double s : {1.0, -1.0}) {
      const double c = s * p.centre;
      x.insert(x.end(), {c, std::nextafter(c, inf), std::nextafter(c, -inf)});
    }
  }
  for (int e = -1074; e <= -1; e += 7) {
    for (const double m : {1.0, 1.4142135623730951, 1.9999999999999998}) {
      const double v = std::ldexp(m, e);
      if (v <= 0.5) x.insert(x.end(), {v, -v});
    }
  }
  const gmpe::lanes::target was = gmpe::lanes::active_target();
  for (const gmpe::lanes::target k : gmpe::lanes::all_targets) {
    if (!gmpe::lanes::set_target(k)) continue;
    std::vector<double> y(x.size());
    gmpe::normal_sf_n(x, y);
    EXPECT_TRUE(as_scalar(x, y)) << gmpe::lanes::target_name(k);
  }
  gmpe::lanes::set_target(was);
}

}  // namespace
