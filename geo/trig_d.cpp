// The trigonometric functions of geo/trig_d.h; the arithmetic is the kernels'
// (geo/trig_impl.h).
//
// The argument x in degrees is reduced exactly to r = x - 90 k, |r| <= 45
// (1 + 2^-40), k the nearest integer of x / 90: below 4096 degrees 90 k is
// an integer no longer than x and r a multiple of x's ulp small enough to be
// a double, so the subtraction is exact, and x / 90 rounded to double is
// within 2^-41 of its value, which keeps |r| within the bound.  From 4096
// degrees on, x = M 2^E (M an integer of 53 bits) is first taken modulo 360
// in integers, exactly.  sin and cos of x follow from those of r by k mod 4.
// Below 2^-900 degrees the sine is x pi/180 rounded once, to a subnormal too.
#include <cstdint>
#include <limits>

#include "common/hazard_math_impl.h"
#include "geo/trig_d.h"
#include "geo/trig_impl.h"

namespace gmpe {

namespace {

// x modulo 360 with x's sign, exact, for finite |x| >= 4096.
double mod_360(double x) {
  const auto bits = __builtin_bit_cast(std::uint64_t, x);
  const auto e = static_cast<std::int32_t>((bits >> 52) & 0x7ff) - 1075;  // x = +-m 2^e
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  double v;
  if (e < 0) {  // e >= -40: 360 2^-e < 2^49
    const std::uint64_t mod = std::uint64_t{360} << -e;
    v = static_cast<double>(m % mod) * elem::pow2i(e);  // exact
  } else {
    std::uint64_t p = 1;  // 2^e mod 360
    for (std::int32_t i = 0; i < e; ++i) p = (p * 2) % 360;
    v = static_cast<double>(((m % 360) * p) % 360);
  }
  return x < 0.0 ? -v : v;
}

// sin_deg(x) for 0 < |x| < 2^-900: y = x pi/180 (y^3 / 6 is below 2^-1700 y)
// as a pair, scaled into the normal range and rounded once to the grid of the
// result, subnormal or not.
double tiny_sin(double x) {
  const double t = elem::abs_d(x) * 0x1p1000;  // exact, in [2^-74, 2^100)
  const elem::dd p = elem::two_prod(t, geo::pi_180.hi);
  elem::dd y = elem::fast_two_sum(p.hi, p.lo + t * geo::pi_180.lo);
  std::int32_t m = -1000;
  if (y.hi > 0x1p40) {
    y = {y.hi * 0x1p-60, y.lo * 0x1p-60};
    m += 60;
  } else if (y.hi < 0x1p-40) {
    y = {y.hi * 0x1p60, y.lo * 0x1p60};
    m -= 60;
  }
  const double s = elem::round_scaled(y, m);
  return x < 0.0 ? -s : s;
}

}  // namespace

sin_cos sincos_deg(double x) {
  if (!(elem::abs_d(x) < 4096.0)) {
    if (!(elem::abs_d(x) <= std::numeric_limits<double>::max())) {
      const double nan = std::numeric_limits<double>::quiet_NaN();
      return {nan, nan};
    }
    x = mod_360(x);
  }
  if (x == 0.0) return {x, 1.0};  // sin(-0) = -0
  if (elem::abs_d(x) < 0x1p-900) return {tiny_sin(x), 1.0};
  const double k = elem::round_int(x / 90.0);
  const sin_cos t = geo::sincos_reduced_kernel(x - 90.0 * k);  // exact
  // 0 - v rather than -v: the zeros at multiples of 90 degrees are +0.
  switch (static_cast<std::int32_t>(k) & 3) {
    case 0: return t;
    case 1: return {t.cos, 0.0 - t.sin};
    case 2: return {0.0 - t.sin, 0.0 - t.cos};
    default: return {0.0 - t.cos, t.sin};
  }
}

double sin_deg(double x) { return sincos_deg(x).sin; }
double cos_deg(double x) { return sincos_deg(x).cos; }

double asin_d(double x) { return geo::asin_kernel(x); }

}  // namespace gmpe
