// The exact sum of doubles (common/exact_sum.h): against MPFR's exact sum
// rounded once, the same bits whatever the order and the merging of partial
// sums, the special values, and the state's bytes and their refusals.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "common/exact_sum.h"
#include "test_util.h"

namespace {

using gmpe::exact_sum;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double dmax = std::numeric_limits<double>::max();

testing::AssertionResult same(double want, double got) {
  if ((want != want && got != got) || std::bit_cast<std::uint64_t>(want) == std::bit_cast<std::uint64_t>(got)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << std::hexfloat << "want " << want << ", got " << got;
}

double sum_of(const std::vector<double>& xs) {
  exact_sum s;
  for (const double x : xs) s.add(x);
  return s.value();
}

// MPFR's exact sum of xs rounded once to double, subnormals included.
double mpfr_exact(const std::vector<double>& xs) {
  mpfr_set_emin(mpfr_get_emin_min());
  mpfr_set_emax(mpfr_get_emax_max());
  std::vector<mpfr_t> ms(xs.size());
  std::vector<mpfr_ptr> ps(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    mpfr_init2(ms[i], 53);
    mpfr_set_d(ms[i], xs[i], MPFR_RNDN);
    ps[i] = ms[i];
  }
  mpfr_t r;
  mpfr_init2(r, 53);
  mpfr_set_emin(-1073);
  mpfr_set_emax(1024);
  int inex = mpfr_sum(r, ps.data(), xs.size(), MPFR_RNDN);
  inex = mpfr_check_range(r, inex, MPFR_RNDN);
  mpfr_subnormalize(r, inex, MPFR_RNDN);
  const double v = mpfr_get_d(r, MPFR_RNDN);
  mpfr_clear(r);
  for (auto& m : ms) mpfr_clear(m);
  mpfr_set_emin(mpfr_get_emin_min());
  mpfr_set_emax(mpfr_get_emax_max());
  return v;
}

TEST(ExactSum, HandPickedSums) {
  const double tiny = 0x1p-1074;
  struct row {
    std::vector<double> xs;
    double want;
  };
  const row rows[] = {
      {{}, 0.0},
      {{-0.0}, -0.0},
      {{-0.0, -0.0}, -0.0},
      {{-0.0, 0.0}, 0.0},
      {{1.0, -1.0}, 0.0},
      {{-1.0, 1.0, -0.0}, 0.0},
      {{1.0, 0x1p-53}, 1.0},                                // a tie, to even
      {{1.0, 0x1p-53, tiny}, 1.0 + 0x1p-52},                // past the tie by 2^-1074
      {{1.0 + 0x1p-52, 0x1p-53}, 1.0 + 0x1p-51},            // a tie, to even (up)
      {{1e308, 1e308, -1e308}, 1e308},                      // no overflow on the way
      {{dmax, 0x1p970}, inf},                               // the tie above the largest double
      {{dmax, 0x1p970, -tiny}, dmax},
      {{-dmax, -dmax}, -inf},
      {{tiny, tiny, tiny}, 3 * tiny},                       // subnormal, exact
      {{0x1p-1022, -tiny}, 0x1p-1022 - tiny},
      {{0x1.0000000000001p-1022, -0x1p-1022}, tiny},
      {{1e300, tiny, -1e300}, tiny},                        // the tiny one survives
      {{0x1p1023, 0x1p1023, -0x1p1023, 0x1p-1074, -0x1p1023}, tiny},
      {{3.0, 0x1p-60, -3.0, 0x1p-60}, 0x1p-59},
      {{nan, 1.0}, nan},
      {{inf, 1.0}, inf},
      {{-inf, dmax, dmax}, -inf},
      {{inf, -inf}, nan},
      {{inf, nan}, nan},
  };
  for (const row& r : rows) {
    EXPECT_TRUE(same(r.want, sum_of(r.xs))) << r.xs.size() << " addends";
    std::vector<double> rev(r.xs.rbegin(), r.xs.rend());
    EXPECT_TRUE(same(r.want, sum_of(rev))) << r.xs.size() << " addends, reversed";
  }
}

// The addends of the k-th random set: any exponents; cancelling pairs that
// leave tiny or subnormal sums; near the overflow threshold.
std::vector<double> random_set(std::mt19937_64& g, int k) {
  std::vector<double> xs;
  const int n = 1 + static_cast<int>(g() % 300);
  const auto unit = [&] { return std::ldexp(static_cast<double>(g() >> 11), -53) * 2.0 - 1.0; };
  for (int i = 0; i < n; ++i) {
    switch (k % 4) {
      case 0: {
        const double v = std::bit_cast<double>(g());
        xs.push_back(std::isfinite(v) ? v : 1.0);
        break;
      }
      case 1: {
        const double v = std::ldexp(unit(), static_cast<int>(g() % 2000) - 1000);
        xs.push_back(v);
        xs.push_back(-v);
        xs.push_back(std::ldexp(unit(), static_cast<int>(g() % 60) - 1110));
        break;
      }
      case 2: xs.push_back(std::ldexp(unit(), static_cast<int>(g() % 100) - 50)); break;
      default: xs.push_back(std::ldexp(unit() + 0.02, 1023)); break;
    }
  }
  return xs;
}

TEST(ExactSum, AgainstMpfr) {
  std::mt19937_64 g(99);
  int subnormal = 0, infinite = 0;
  for (int k = 0; k < 400; ++k) {
    const std::vector<double> xs = random_set(g, k);
    const double want = mpfr_exact(xs);
    EXPECT_TRUE(same(want, sum_of(xs))) << "set " << k;
    subnormal += want != 0.0 && std::fabs(want) < 0x1p-1022;
    infinite += std::isinf(want);
  }
  // the sets reach both ends of the range
  EXPECT_GT(subnormal, 50);
  EXPECT_GT(infinite, 10);
  mpfr_free_cache();
}

// Partial sums of a random split of a random permutation, merged in a random
// tree, some of them through their bytes: the same value and the same state.
exact_sum merged_tree(std::mt19937_64& g, std::vector<double> xs) {
  std::shuffle(xs.begin(), xs.end(), g);
  std::vector<exact_sum> parts;
  for (std::size_t i = 0; i < xs.size();) {
    exact_sum p;
    const std::size_t end = std::min(xs.size(), i + 1 + g() % 40);
    for (; i < end; ++i) p.add(xs[i]);
    parts.push_back(p);
  }
  parts.emplace_back();  // an empty part changes nothing
  while (parts.size() > 1) {
    const std::size_t a = g() % parts.size();
    std::size_t b = g() % (parts.size() - 1);
    if (b >= a) ++b;
    if (g() % 2 == 0) parts[a] = exact_sum::from_bytes(parts[a].to_bytes());
    parts[a].add(parts[b]);
    parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(b));
  }
  return parts[0];
}

TEST(ExactSum, OrderAndMergingChangeNothing) {
  std::mt19937_64 g(5);
  for (int k = 0; k < 200; ++k) {
    std::vector<double> xs = random_set(g, k);
    if (k % 25 == 0) xs.push_back(k % 50 == 0 ? nan : -inf);
    if (k % 10 == 1) xs.push_back(-0.0);
    exact_sum one;
    for (const double x : xs) one.add(x);
    for (int t = 0; t < 3; ++t) {
      const exact_sum m = merged_tree(g, xs);
      EXPECT_TRUE(same(one.value(), m.value())) << "set " << k;
      EXPECT_EQ(one.to_bytes(), m.to_bytes()) << "set " << k;
    }
  }
  // a sum merged with itself is twice it
  exact_sum s;
  s.add(0.1);
  s.add(s);
  EXPECT_TRUE(same(0.2, s.value()));
}

TEST(ExactSum, StateRoundTripsAndIsRefusedWhenBad) {
  exact_sum s;
  for (const double x : {1e300, -0x1p-1074, 3.5, -1e-300, -inf}) s.add(x);
  const std::vector<std::uint8_t> bytes = s.to_bytes();
  ASSERT_EQ(bytes.size(), exact_sum::state_bytes);
  EXPECT_EQ(exact_sum::from_bytes(bytes).to_bytes(), bytes);
  EXPECT_TRUE(same(-inf, exact_sum::from_bytes(bytes).value()));
  // the layout: the mark, then the version, little-endian
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "gmpexsum");
  EXPECT_EQ(bytes[8], 1);
  EXPECT_EQ(bytes[9] | bytes[10] | bytes[11], 0);

  // Sets the check value after a change, so that the field itself is refused.
  const auto resealed = [](std::vector<std::uint8_t> b) {
    std::uint64_t h = 0xcbf29ce484222325u;
    for (std::size_t i = 0; i + 8 < b.size(); ++i) {
      h ^= b[i];
      h *= 0x100000001b3u;
    }
    for (int i = 0; i < 8; ++i) b[b.size() - 8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(h >> (8 * i));
    return b;
  };
  ASSERT_EQ(resealed(bytes), bytes);
  struct row {
    std::vector<std::uint8_t> b;
    const char* pattern;
  };
  std::vector<row> rows;
  rows.push_back({{}, "0 bytes, not 572"});
  rows.push_back({std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1), "571 bytes"});
  auto b = bytes;
  b.push_back(0);
  rows.push_back({b, "573 bytes"});
  b = bytes;
  b[0] = 'G';
  rows.push_back({resealed(b), "no exact-sum mark"});
  b = bytes;
  b[8] = 2;
  rows.push_back({resealed(b), "version 2, not 1"});
  b = bytes;
  b[100] ^= 1;
  rows.push_back({b, "check value does not match"});
  b = bytes;
  b[12] = 0x20;
  rows.push_back({resealed(b), "unknown flags"});
  b = bytes;
  b[16] = 67;
  rows.push_back({resealed(b), "digit count is not 68"});
  b = bytes;
  b[20 + 8 * 3 + 4] = 1;  // digit 3 at 2^32
  rows.push_back({resealed(b), "digit 3 out of range"});
  b = bytes;
  b[20 + 8 * 67 + 5] = 1;  // the last digit at 2^40
  rows.push_back({resealed(b), "digit 67 out of range"});
  for (const row& r : rows) {
    EXPECT_STOP(exact_sum::from_bytes(r.b), gmpe::exit_input,
                std::string("^ error: not an exact-sum state: .*") + r.pattern);
  }
}

}  // namespace
