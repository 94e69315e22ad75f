// The trigonometric functions of geo/trig_d.h against MPFR: special cases,
// the multiples of 90 degrees, and random arguments over each function's
// range, within the error bound the header states.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "geo/trig_d.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

enum class fn { sin, cos, asin };

double call(fn f, double x) {
  switch (f) {
    case fn::sin: return gmpe::sin_deg(x);
    case fn::cos: return gmpe::cos_deg(x);
    default: return gmpe::asin_d(x);
  }
}

// MPFR at 200 bits: f at x (the sine and cosine of x degrees by MPFR's own
// functions of a period of 360) and the error of a result in ulp of the
// exact value (2^-1074 below 2^-1022).
class reference {
 public:
  reference() { mpfr_inits2(200, a_, y_, d_, static_cast<mpfr_ptr>(nullptr)); }
  ~reference() { mpfr_clears(a_, y_, d_, static_cast<mpfr_ptr>(nullptr)); }
  reference(const reference&) = delete;
  reference& operator=(const reference&) = delete;

  void compute(fn f, double x) {
    mpfr_set_d(a_, x, MPFR_RNDN);
    switch (f) {
      case fn::sin: mpfr_sinu(y_, a_, 360, MPFR_RNDN); break;
      case fn::cos: mpfr_cosu(y_, a_, 360, MPFR_RNDN); break;
      default: mpfr_asin(y_, a_, MPFR_RNDN);
    }
  }
  double ulp_error(double got) {
    if (mpfr_zero_p(y_)) return got == 0.0 ? 0.0 : inf;
    if (!std::isfinite(got)) return inf;
    mpfr_set_d(d_, got, MPFR_RNDN);
    mpfr_sub(d_, d_, y_, MPFR_RNDN);
    mpfr_abs(d_, d_, MPFR_RNDN);
    long e = mpfr_get_exp(y_) - 1;  // floor(log2 |y|)
    if (e < -1022) e = -1022;
    mpfr_mul_2si(d_, d_, 52 - e, MPFR_RNDN);
    return mpfr_get_d(d_, MPFR_RNDN);
  }

 private:
  mpfr_t a_, y_, d_;
};

testing::AssertionResult same(double want, double got) {
  if ((want != want && got != got) || std::bit_cast<std::uint64_t>(want) == std::bit_cast<std::uint64_t>(got)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << std::hexfloat << "want " << want << ", got " << got;
}

TEST(GeoTrig, SpecialCases) {
  struct row {
    fn f;
    double x, want;
  };
  const row rows[] = {
      {fn::sin, nan, nan},      {fn::sin, inf, nan},      {fn::sin, -inf, nan},     {fn::cos, nan, nan},
      {fn::cos, inf, nan},      {fn::cos, -inf, nan},     {fn::sin, 0.0, 0.0},      {fn::sin, -0.0, -0.0},
      {fn::cos, 0.0, 1.0},      {fn::cos, -0.0, 1.0},     {fn::sin, 90.0, 1.0},     {fn::cos, 90.0, 0.0},
      {fn::sin, 180.0, 0.0},    {fn::cos, 180.0, -1.0},   {fn::sin, 270.0, -1.0},   {fn::cos, 270.0, 0.0},
      {fn::sin, -90.0, -1.0},   {fn::cos, -90.0, 0.0},    {fn::sin, 360.0, 0.0},    {fn::cos, 360.0, 1.0},
      {fn::sin, 1e300, 0.5},  {fn::sin, -0x1p60, 0.5}, {fn::cos, 0x1p60, 0.5},    {fn::sin, 0x1p-1074, 0.0},   {fn::cos, 0x1p-1074, 1.0},
      {fn::sin, 3600.0, 0.0},   {fn::cos, 4096.0 * 90.0, 1.0}, 
      {fn::asin, nan, nan},     {fn::asin, inf, nan},     {fn::asin, -inf, nan},    {fn::asin, 0.0, 0.0},
      {fn::asin, -0.0, -0.0},   {fn::asin, 1.0, 0x1.921fb54442d18p+0},              {fn::asin, -1.0, -0x1.921fb54442d18p+0},
      {fn::asin, 1.0 + 0x1p-52, nan},                     {fn::asin, -2.0, nan},    {fn::asin, 0x1p-1074, 0x1p-1074},
  };
  for (const row& r : rows) {
    if (r.want == 0.5) {  // want: the reference
      reference ref;
      ref.compute(r.f, r.x);
      EXPECT_LT(ref.ulp_error(call(r.f, r.x)), 0.65);
      continue;
    }
    EXPECT_TRUE(same(r.want, call(r.f, r.x))) << static_cast<int>(r.f) << " at " << std::hexfloat << r.x;
  }
  // sincos_deg: the bits of the two functions
  for (const double x : {0.3, -47.0, 133.25, 1e10, -0.0, 719.999}) {
    const gmpe::sin_cos sc = gmpe::sincos_deg(x);
    EXPECT_TRUE(same(gmpe::sin_deg(x), sc.sin)) << x;
    EXPECT_TRUE(same(gmpe::cos_deg(x), sc.cos)) << x;
  }
}

double uniform(std::mt19937_64& g, double a, double b) {
  return a + (b - a) * std::ldexp(static_cast<double>(g() >> 11), -53);
}
double log_uniform(std::mt19937_64& g, double lo, double hi) {
  const double v = std::exp2(uniform(g, lo, hi));
  return (g() & 1) != 0 ? -v : v;
}

// Random arguments over each function's range, within its stated bound:
// the degrees within two turns, near the multiples of 45 degrees (where the
// reduction switches and the results pass through 0 or 1), tiny ones, large
// ones (up to 10^300, taken modulo 360 exactly); the arcsine over [-1, 1],
// near 1/2 (where its approximations switch), near 1 and near 0.
TEST(GeoTrig, RandomArgumentsWithinTheBound) {
  auto degrees = [](std::mt19937_64& g, int i) {
    switch (i % 6) {
      case 0: return uniform(g, -720.0, 720.0);
      case 1: return 45.0 * static_cast<double>(static_cast<int>(g() % 33) - 16) + log_uniform(g, -60.0, 2.0);
      case 2: return log_uniform(g, -1070.0, 0.0);
      case 3: return log_uniform(g, 12.0, 997.0);
      case 4: return uniform(g, 4000.0, 5000.0);
      default: return uniform(g, -100.0, 100.0);
    }
  };
  struct row {
    fn f;
    double bound;  // geo/trig_d.h
    int count;
  };
  const row rows[] = {{fn::sin, 0.65, 60000}, {fn::cos, 0.65, 60000}, {fn::asin, 0.7, 60000}};
  reference ref;
  for (const row& r : rows) {
    std::mt19937_64 g(20240917 + static_cast<int>(r.f));
    double worst = 0.0, at = 0.0;
    for (int i = 0; i < r.count; ++i) {
      double x;
      if (r.f == fn::asin) {
        switch (i % 5) {
          case 0: x = uniform(g, -1.0, 1.0); break;
          case 1: x = (i & 2 ? 0.5 : -0.5) + log_uniform(g, -60.0, -3.0); break;
          case 2: x = (i & 2 ? 1.0 : -1.0) * (1.0 - std::exp2(uniform(g, -53.0, -2.0))); break;
          case 3: x = log_uniform(g, -1074.0, -1.0); break;
          default: x = uniform(g, 0.45, 0.55);
        }
      } else {
        x = degrees(g, i);
      }
      ref.compute(r.f, x);
      const double e = ref.ulp_error(call(r.f, x));
      if (!(e <= worst)) {
        worst = e;
        at = x;
      }
    }
    EXPECT_LT(worst, r.bound) << static_cast<int>(r.f) << " at " << std::hexfloat << at;
  }
  mpfr_free_cache();
}

}  // namespace
