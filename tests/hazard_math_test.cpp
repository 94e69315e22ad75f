// The double functions of common/hazard_math.h against MPFR: special cases,
// the thresholds of overflow and underflow, and random arguments over each
// function's whole range, each within the error bound the header states
// (bench/check_hazard_math runs the longer sweep).
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "common/hazard_math.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The numeric value is used as well as the name: it offsets the seed of the random test and is
// what failure messages print, so reordering the names changes the arguments each function is
// tried on.
enum class fn { exp, expm1, log, sf, cdf };

double call(fn f, double x) {
  switch (f) {
    case fn::exp: return gmpe::exp_d(x);
    case fn::expm1: return gmpe::expm1_d(x);
    case fn::log: return gmpe::log_d(x);
    case fn::sf: return gmpe::normal_sf_d(x);
    default: return gmpe::normal_cdf_d(x);
  }
}

// MPFR at 200 bits: the exact value of f at x, its rounding to double
// (subnormals included) and the error of a result in ulp of the exact value
// (2^-1074 below the least normal double).
class reference {
 public:
  // The argument list is variadic and ends at a null mpfr_ptr; the cast gives that terminator the
  // type the callee reads.
  reference() { mpfr_inits2(200, a_, y_, t_, d_, static_cast<mpfr_ptr>(nullptr)); }
  ~reference() { mpfr_clears(a_, y_, t_, d_, static_cast<mpfr_ptr>(nullptr)); }
  // A copy would share the limbs of the mpfr_t members, and both destructors would free them.
  reference(const reference&) = delete;
  reference& operator=(const reference&) = delete;

  void compute(fn f, double x) {
    mpfr_set_emin(mpfr_get_emin_min());
    mpfr_set_emax(mpfr_get_emax_max());
    mpfr_set_d(a_, x, MPFR_RNDN);
    switch (f) {
      case fn::exp: mpfr_exp(y_, a_, MPFR_RNDN); break;
      case fn::expm1: mpfr_expm1(y_, a_, MPFR_RNDN); break;
      case fn::log: mpfr_log(y_, a_, MPFR_RNDN); break;
      default:  // erfc(-+x / sqrt 2) / 2
        // x = 0 gives erfc(0) / 2 = 0.5. In the far tail a relative error in the argument grows by
        // about x squared, roughly 2^11 at x = 38, which still leaves far more than 53 of the 200
        // bits.
        mpfr_sqrt_ui(t_, 2, MPFR_RNDN);
        mpfr_div(a_, a_, t_, MPFR_RNDN);
        if (f == fn::cdf) mpfr_neg(a_, a_, MPFR_RNDN);
        mpfr_erfc(y_, a_, MPFR_RNDN);
        mpfr_div_2ui(y_, y_, 1, MPFR_RNDN);
    }
  }
  // Rounds y_ as a double would be rounded, by narrowing MPFR's exponent range for the duration.
  // MPFR significands lie in [1/2, 1), so the least subnormal 2^-1074 has exponent -1073, and the
  // largest double has exponent 1024.
  double rounded() {
    mpfr_t r;
    mpfr_init2(r, 53);
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
    // inex records which way the first rounding went; mpfr_subnormalize needs it to round again to
    // the fewer bits of a subnormal without a double rounding error.
    int inex = mpfr_set(r, y_, MPFR_RNDN);
    inex = mpfr_check_range(r, inex, MPFR_RNDN);
    mpfr_subnormalize(r, inex, MPFR_RNDN);
    const double v = mpfr_get_d(r, MPFR_RNDN);
    mpfr_clear(r);
    // The wide range must come back before ulp_error subtracts: the difference from a subnormal
    // result can be far smaller than 2^-1074.
    mpfr_set_emin(mpfr_get_emin_min());
    mpfr_set_emax(mpfr_get_emax_max());
    return v;
  }
  // The error of got in ulp; infinite when got is not the rounded result and
  // either is not finite.
  double ulp_error(double got) {
    const double want = rounded();
    // An exact zero, as for log(1), has no exponent to scale by, so it is compared by bits like
    // the infinities, and the sign of the zero counts.
    if (!std::isfinite(want) || !std::isfinite(got) || mpfr_zero_p(y_)) {
      return std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(want) ? 0.0 : inf;
    }
    mpfr_set_d(d_, got, MPFR_RNDN);
    mpfr_sub(d_, d_, y_, MPFR_RNDN);
    mpfr_abs(d_, d_, MPFR_RNDN);
    long e = mpfr_get_exp(y_) - 1;  // floor(log2 |y|)
    // For y = 1.5 MPFR's exponent is 1, so e = 0 and a difference of 2^-52 scales to 1 ulp.
    // Clamped at -1022, the scale is 2^1074, which makes one subnormal step 1 ulp.
    if (e < -1022) e = -1022;
    mpfr_mul_2si(d_, d_, 52 - e, MPFR_RNDN);
    return mpfr_get_d(d_, MPFR_RNDN);
  }

 private:
  mpfr_t a_, y_, t_, d_;
};

// Any NaN matches any other whatever its payload, while 0.0 and -0.0 differ; the rows of expm1 at
// the two zeros depend on that.
testing::AssertionResult same(double want, double got) {
  if ((want != want && got != got) || std::bit_cast<std::uint64_t>(want) == std::bit_cast<std::uint64_t>(got)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << std::hexfloat << "want " << want << ", got " << got;
}

TEST(HazardMath, SpecialCases) {
  struct row {
    fn f;
    double x, want;
  };
  // Several rows sit just past the point where a result saturates. For expm1 at -38.5, e^x is
  // about 1.9e-17, under half the spacing 2^-53 of the doubles below 1, so the result is exactly
  // -1.
  const row rows[] = {
      {fn::exp, nan, nan},          {fn::exp, inf, inf},          {fn::exp, -inf, 0.0},
      {fn::exp, 0.0, 1.0},          {fn::exp, -0.0, 1.0},         {fn::exp, 710.0, inf},
      {fn::exp, 709.8, inf},        {fn::exp, -746.0, 0.0},       {fn::exp, -1e300, 0.0},
      {fn::exp, 0x1p-1074, 1.0},    {fn::exp, -0x1p-60, 1.0},      {fn::exp, -0x1p-53, 1.0 - 0x1p-53},
      {fn::expm1, nan, nan},        {fn::expm1, inf, inf},        {fn::expm1, -inf, -1.0},
      {fn::expm1, 0.0, 0.0},        {fn::expm1, -0.0, -0.0},      {fn::expm1, 0x1p-1074, 0x1p-1074},
      {fn::expm1, -0x1p-1074, -0x1p-1074}, {fn::expm1, 1e-300, 1e-300}, {fn::expm1, 710.0, inf},
      {fn::expm1, -38.5, -1.0},     {fn::expm1, -1e300, -1.0},
      {fn::log, nan, nan},          {fn::log, inf, inf},          {fn::log, -inf, nan},
      {fn::log, 0.0, -inf},         {fn::log, -0.0, -inf},        {fn::log, -1.0, nan},
      {fn::log, -0x1p-1074, nan},   {fn::log, 1.0, 0.0},
      {fn::sf, nan, nan},           {fn::sf, inf, 0.0},           {fn::sf, -inf, 1.0},
      {fn::sf, 0.0, 0.5},           {fn::sf, -0.0, 0.5},          {fn::sf, 38.5, 0.0},
      {fn::sf, 1e300, 0.0},         {fn::sf, -9.5, 1.0},          {fn::sf, -1e300, 1.0},
      {fn::cdf, nan, nan},          {fn::cdf, inf, 1.0},          {fn::cdf, -inf, 0.0},
      {fn::cdf, 0.0, 0.5},          {fn::cdf, -38.5, 0.0},        {fn::cdf, 9.5, 1.0},
  };
  for (const row& r : rows) {
    EXPECT_TRUE(same(r.want, call(r.f, r.x))) << static_cast<int>(r.f) << " at " << std::hexfloat << r.x;
  }
}

// The arguments where the results leave the normal range, or round to the
// first double either side of a threshold: each against MPFR.
TEST(HazardMath, Thresholds) {
  struct row {
    fn f;
    double x;
  };
  // Neighbours are paired across a threshold: 0x1.62e42fefa39efp+9 is the last double below 1024
  // ln 2 and its exp is finite, while the next one overflows. Likewise -745.1332191019411 still
  // rounds to 2^-1074 and -745.1332191019412 to 0.
  const row rows[] = {
      {fn::exp, 709.782712893384},  {fn::exp, 0x1.62e42fefa39efp+9},  {fn::exp, 0x1.62e42fefa39fp+9},
      {fn::exp, -708.3964185322641}, {fn::exp, -708.4},                {fn::exp, -745.1332191019411},
      {fn::exp, -745.1332191019412}, {fn::exp, -745.0},                {fn::exp, -744.44007192138126},
      {fn::exp, -0x1.6p-9},         {fn::exp, 0x1.62e42fefa39efp-9},  {fn::exp, 1.0},
      {fn::expm1, 0x1.62e42fefa39efp+9}, {fn::expm1, 0x1.6p-9},       {fn::expm1, -0x1.6p-9},
      {fn::expm1, 0x1.6000000000001p-9}, {fn::expm1, 0x1p-54},        {fn::expm1, -0x1p-54},
      {fn::expm1, 0x1.0000000000001p-54}, {fn::expm1, -37.4},         {fn::expm1, 36.7},
      {fn::expm1, 1e-5},            {fn::expm1, -1e-5},
      {fn::log, 0x1p-1074},         {fn::log, 0x1.fffffffffffffp+1023}, {fn::log, 0x1p-1022},
      {fn::log, 1.0 + 0x1p-52},     {fn::log, 1.0 - 0x1p-53},         {fn::log, 0x1.6a09e667f3bcdp-1},
      {fn::log, 2.0},               {fn::log, 0.5},                   {fn::log, 0x1.fe00000000001p-1},
      {fn::sf, 37.5},               {fn::sf, 37.5193793471445},       {fn::sf, 37.52},
      {fn::sf, 38.0},               {fn::sf, 38.4854083355},          {fn::sf, 38.49},
      {fn::sf, 0.5},                {fn::sf, 0x1.0000000000001p-1},   {fn::sf, -0.5},
      {fn::sf, -0x1.0000000000001p-1}, {fn::sf, 8.0},                 {fn::sf, -9.0},
      {fn::sf, 1e-300},             {fn::sf, -1e-300},                {fn::sf, 0x1p-1074},
      {fn::cdf, -37.5},             {fn::cdf, -38.0},                 {fn::cdf, 8.2},
      {fn::cdf, 8.3},               {fn::cdf, 5.0},                   {fn::cdf, -0x1p-1074},
  };
  reference ref;
  for (const row& r : rows) {
    ref.compute(r.f, r.x);
    EXPECT_LT(ref.ulp_error(call(r.f, r.x)), 0.55) << static_cast<int>(r.f) << " at " << std::hexfloat << r.x;
  }
  // the deep tails are not flushed to 0
  EXPECT_GT(gmpe::normal_cdf_d(-37.5), 4.6e-308);
  EXPECT_LT(gmpe::normal_cdf_d(-37.5), 4.61e-308);
  // Φc(38.4) lies between 0 and 2^-1022, so it can only be held as a subnormal.
  EXPECT_GT(gmpe::normal_sf_d(38.4), 0.0);
  EXPECT_LT(gmpe::normal_sf_d(38.4), 0x1p-1022);
  EXPECT_GT(gmpe::exp_d(-745.0), 0.0);
}

// The top 53 bits of a draw, scaled by 2^-53, give a fraction in [0, 1) without rounding: 2^52
// becomes 0.5, and over -10 to 39 that is 14.5. Unlike std::uniform_real_distribution, the mapping
// does not depend on the standard library.
double uniform(std::mt19937_64& g, double a, double b) {
  return a + (b - a) * std::ldexp(static_cast<double>(g() >> 11), -53);
}
// Each power of two between 2^lo and 2^hi gets an equal share of the magnitudes; a second draw
// picks the sign.
double log_uniform(std::mt19937_64& g, double lo, double hi) {
  const double v = std::exp2(uniform(g, lo, hi));
  return (g() & 1) != 0 ? -v : v;
}

// Random arguments over each function's range, within its stated bound.
TEST(HazardMath, RandomArgumentsWithinTheBound) {
  struct row {
    fn f;
    double bound;  // common/hazard_math.h
    // The index selects the family of arguments in turn, so each family gets an equal share of
    // count, to within one.
    double (*arg)(std::mt19937_64&, int);
    int count;
  };
  const row rows[] = {
      {fn::exp, 0.501,
       [](std::mt19937_64& g, int i) {
         // The last family covers results around and below 2^-1022, which exp reaches near -708.4.
         return i % 3 == 0 ? uniform(g, -746.0, 710.0) : i % 3 == 1 ? log_uniform(g, -60.0, 0.0) : uniform(g, -746.0, -706.0);
       },
       20000},
      {fn::expm1, 0.52,
       [](std::mt19937_64& g, int i) {
         return i % 3 == 0 ? uniform(g, -40.0, 710.0) : i % 3 == 1 ? log_uniform(g, -60.0, 0.0) : log_uniform(g, -9.0, 1.0);
       },
       20000},
      {fn::log, 0.51,
       [](std::mt19937_64& g, int i) {
         // The modulus is the bit pattern of +infinity, so the remainder is the pattern of a
         // finite double, zero and subnormals included. The second family crowds around 1, where
         // log passes through 0.
         return i % 3 == 0   ? std::bit_cast<double>(g() % 0x7ff0000000000000u)
                : i % 3 == 1 ? 1.0 + log_uniform(g, -60.0, -1.0)
                             : uniform(g, 0.0, 4.0);
       },
       20000},
      {fn::sf, 0.55,
       [](std::mt19937_64& g, int i) {
         return i % 3 == 0 ? uniform(g, -10.0, 39.0) : i % 3 == 1 ? log_uniform(g, -40.0, 0.0) : uniform(g, 37.0, 38.6);
       },
       8000},
      {fn::cdf, 0.55,
       [](std::mt19937_64& g, int i) { return i % 2 == 0 ? uniform(g, -39.0, 10.0) : uniform(g, -1.0, 1.0); }, 4000},
  };
  reference ref;
  for (const row& r : rows) {
    std::mt19937_64 g(20240601 + static_cast<int>(r.f));
    double worst = 0.0, at = 0.0;
    for (int i = 0; i < r.count; ++i) {
      const double x = r.arg(g, i);
      ref.compute(r.f, x);
      const double e = ref.ulp_error(call(r.f, x));
      if (e > worst) {
        worst = e;
        at = x;
      }
    }
    // One check per function reports its worst argument, in hex so that it can be replayed
    // exactly. A mismatch at an infinity or an exact zero counts as an infinite error and fails
    // too.
    EXPECT_LT(worst, r.bound) << static_cast<int>(r.f) << " at " << std::hexfloat << at;
  }
  mpfr_free_cache();
}

// Φ(x) = Φc(-x) bit for bit, and both are monotonic over a fine grid across
// the switches between their approximations.
TEST(HazardMath, NormalSymmetricAndMonotonic) {
  std::mt19937_64 g(7);
  for (int i = 0; i < 2000; ++i) {
    const double x = uniform(g, -40.0, 40.0);
    EXPECT_TRUE(same(gmpe::normal_sf_d(-x), gmpe::normal_cdf_d(x))) << x;
  }
  for (const double edge : {0.5, 1.0, 2.0, 7.0, 8.0, 12.0, 36.0, 9.0}) {
    double prev = gmpe::normal_sf_d(edge - 0x1p-30);
    double prev_neg = gmpe::normal_sf_d(-(edge - 0x1p-30));
    // The grid runs from 2^-30 below the edge to 2^-30 above it in steps of 2^-40; the first
    // point, k = -1024, is already in prev and prev_neg.
    for (int k = -(1 << 10) + 1; k <= (1 << 10); ++k) {
      const double x = edge + k * 0x1p-40;
      const double v = gmpe::normal_sf_d(x), w = gmpe::normal_sf_d(-x);
      // Equality is allowed because neighbouring points may round to the same double, as Φc does
      // near -9, where it is 1.
      EXPECT_LE(v, prev) << std::hexfloat << x;
      EXPECT_GE(w, prev_neg) << std::hexfloat << -x;
      prev = v;
      prev_neg = w;
    }
  }
}

}  // namespace
