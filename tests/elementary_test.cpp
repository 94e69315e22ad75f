// The elementary functions' special cases, as IEEE 754 and C Annex F give
// them; every other argument is checked against MPFR by check_elementary.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "common/elementary.h"

namespace {

// These are float constants, used as arguments and as expected float results. DoubleResults spells
// its expected infinities and NaN as double.
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
// 2^-149, the smallest positive float; the pow rows use it to test rounding at the bottom of the
// range.
constexpr float min_sub = std::numeric_limits<float>::denorm_min();
constexpr float max_f = std::numeric_limits<float>::max();

// The same result: the same bits, or both NaN.
testing::AssertionResult same(float want, float got) {
  // Plain == would accept 0.0 for -0.0 and reject NaN against NaN. Comparing bits keeps the sign
  // of zero significant, while want != want holds just for NaN, so a NaN of whatever sign or
  // payload matches.
  if ((want != want && got != got) || std::bit_cast<std::uint32_t>(want) == std::bit_cast<std::uint32_t>(got)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "want " << want << " (" << std::hexfloat << want << "), got " << got;
}
// Both arguments must have the same type: one float with one double makes the call ambiguous
// between the two overloads.
testing::AssertionResult same(double want, double got) {
  if ((want != want && got != got) || std::bit_cast<std::uint64_t>(want) == std::bit_cast<std::uint64_t>(got)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << std::hexfloat << "want " << want << ", got " << got;
}

TEST(Elementary, OneArgumentSpecialCases) {
  struct row {
    const char* what;
    float (*f)(float);
    float x, want;
  };
  // Overflow starts at ln(2^128), about 88.72, so 89 gives infinity. Half the least subnormal is
  // 2^-150, whose logarithm is about -103.97, so -104 rounds to zero.
  const row rows[] = {
      {"exp", gmpe::exp_f, 0.0f, 1.0f},       {"exp", gmpe::exp_f, -0.0f, 1.0f},
      {"exp", gmpe::exp_f, inf, inf},         {"exp", gmpe::exp_f, -inf, 0.0f},
      {"exp", gmpe::exp_f, nan, nan},         {"exp", gmpe::exp_f, 89.0f, inf},
      {"exp", gmpe::exp_f, -104.0f, 0.0f},    {"exp", gmpe::exp_f, 0x1.62e43p+6f, inf},  // just above ln of 2^128
      {"log", gmpe::log_f, 1.0f, 0.0f},       {"log", gmpe::log_f, 0.0f, -inf},
      {"log", gmpe::log_f, -0.0f, -inf},      {"log", gmpe::log_f, inf, inf},
      {"log", gmpe::log_f, -1.0f, nan},       {"log", gmpe::log_f, -inf, nan},
      {"log", gmpe::log_f, nan, nan},         {"log10", gmpe::log10_f, 1.0f, 0.0f},
      {"log10", gmpe::log10_f, 10.0f, 1.0f},  {"log10", gmpe::log10_f, 1e10f, 10.0f},
      {"log10", gmpe::log10_f, 0.0f, -inf},   {"log10", gmpe::log10_f, -2.0f, nan},
      {"log10", gmpe::log10_f, inf, inf},     {"log", gmpe::log_f, 0.5f, -0x1.62e43p-1f},
  };
  for (const row& r : rows) EXPECT_TRUE(same(r.want, r.f(r.x))) << r.what << "(" << r.x << ")";
}

TEST(Elementary, PowSpecialCases) {
  struct row {
    float x, y, want;
  };
  // For a negative base or -0, the exponent's parity sets the sign: -0 to the power -3 is -inf, to
  // the power -2 it is +inf. A finite negative base with a non-integer exponent gives NaN; 1.0f /
  // 3.0f is such an exponent, so -8 does not yield -2. In the midpoint rows, 4097 squared is
  // 16785409, halfway between the floats 16785408 and 16785410, and the even significand wins.
  const row rows[] = {
      {nan, 0.0f, 1.0f},     {nan, -0.0f, 1.0f},   {1.0f, nan, 1.0f},   {1.0f, inf, 1.0f},
      {-1.0f, inf, 1.0f},    {-1.0f, -inf, 1.0f},  {nan, 1.0f, nan},    {2.0f, nan, nan},
      {0.0f, -3.0f, inf},    {-0.0f, -3.0f, -inf}, {-0.0f, -2.0f, inf}, {-0.0f, -0.5f, inf},
      {-0.0f, -inf, inf},    {0.0f, 3.0f, 0.0f},   {-0.0f, 3.0f, -0.0f}, {-0.0f, 2.0f, 0.0f},
      {-0.0f, 0.5f, 0.0f},   {-0.0f, inf, 0.0f},   {0.5f, -inf, inf},   {-0.5f, -inf, inf},
      {2.0f, -inf, 0.0f},    {0.5f, inf, 0.0f},    {-2.0f, inf, inf},   {-inf, -3.0f, -0.0f},
      {-inf, -2.0f, 0.0f},   {-inf, 3.0f, -inf},   {-inf, 2.0f, inf},   {-inf, 0.5f, inf},
      {inf, -0.5f, 0.0f},    {inf, 0.5f, inf},     {-2.0f, 0.5f, nan},  {-8.0f, 1.0f / 3.0f, nan},
      {-2.0f, 3.0f, -8.0f},  {-2.0f, 2.0f, 4.0f},  {-2.0f, 0x1p24f, inf},  // 2^24: an even integer
      {-0.5f, 0x1p24f, 0.0f},
      // exact results and midpoints
      {9.0f, 1.5f, 27.0f},   {10.0f, 2.0f, 100.0f}, {10.0f, 10.0f, 1e10f}, {2.0f, -149.0f, min_sub},
      {2.0f, -150.0f, 0.0f},  // the midpoint between 0 and the least subnormal: to even
      {0.5f, 150.0f, 0.0f},  {-2.0f, -149.0f, -min_sub}, {-2.0f, -151.0f, -0.0f},
      {2.0f, 128.0f, inf},   {2.0f, 127.0f, 0x1p127f},
      {4097.0f, 2.0f, 16785408.0f},  // 2^24 + 2^13 + 1, a midpoint: to even
      {4099.0f, 2.0f, 16801800.0f},  // 2^24 + 3 2^13 + 9, a midpoint: to even
      {0x1.000002p+0f, 0.5f, 1.0f},  // 1 + 2^-24 - 2^-50 + ...: just below the midpoint
      {max_f, 1.0f, max_f},  {max_f, 2.0f, inf},   {0x1p-148f, 0.5f, 0x1p-74f},
  };
  for (const row& r : rows) {
    // The bitwise check matters here, since rows such as -2 to the power -151 must underflow to
    // -0.0, not 0.0.
    EXPECT_TRUE(same(r.want, gmpe::pow_f(r.x, r.y))) << "pow(" << r.x << ", " << r.y << ")";
  }
}

TEST(Elementary, DoubleResults) {
  struct row {
    // Chooses the function under test: log10_d when true, exp10_d when false.
    bool log10;
    float x;
    double want;
  };
  // The largest double is about 10^308.25, so 308.3 overflows, while 10^-330 lies far below half
  // the least subnormal and becomes 0. 10^22 is the last power of ten a double holds exactly,
  // hence the rows at 22 and 23.
  const row rows[] = {
      {true, 1.0f, 0.0},   {true, 10.0f, 1.0},  {true, 1e10f, 10.0}, {true, 0.0f, -std::numeric_limits<double>::infinity()},
      {true, -1.0f, std::numeric_limits<double>::quiet_NaN()},
      {false, 0.0f, 1.0},  {false, 1.0f, 10.0}, {false, 22.0f, 1e22},
      {false, 23.0f, 1e23},  // 10^23 is the midpoint between two doubles; the literal is rounded to even
      {false, 308.3f, std::numeric_limits<double>::infinity()}, {false, -330.0f, 0.0},
      {false, -inf, 0.0},  {false, inf, std::numeric_limits<double>::infinity()},
  };
  for (const row& r : rows) {
    EXPECT_TRUE(same(r.want, r.log10 ? gmpe::log10_d(r.x) : gmpe::exp10_d(r.x)))
        << (r.log10 ? "log10_d(" : "exp10_d(") << r.x << ")";
  }
}

}  // namespace
