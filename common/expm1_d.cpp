// e^x - 1 for double, from the pair v and exponent m of e^x = v 2^m
// (common/exp_d.cpp): v 2^m - 1 formed in a pair and rounded once.  Where the
// subtraction cancels (|x| from ln2/256 to about 1, a factor up to 370), the
// errors of v that count are absolute ones of the terms past r (r^2 times
// units of 2^-53, and roundings of 2^-71), which the cancellation turns into
// at most 2^-59 relative.  Below 2^-8.5 (|x| < ln2/256, where k = 0) the
// pair v would hold x only to 2^-106 absolute: there e^x - 1 is x plus the
// polynomial's terms past it (below 2^-9 x, relative error 2^-52), rounded
// once.  Below 0.52 ulp over every argument.
#include <cstdint>
#include <limits>

#include "common/hazard_math.h"
#include "common/hazard_math_impl.h"

namespace gmpe {

double expm1_d(double x) {
  using namespace elem;
  if (!(x <= 710.0)) return x != x ? x + x : std::numeric_limits<double>::infinity();
  if (x < -38.0) return -1.0;  // e^x < 2^-54.8: half an ulp of the doubles just above -1
  if (x < 0x1p-54 && x > -0x1p-54) return x;  // x^2/2 below half an ulp of x (zeros and subnormals too)
  if (x < 0x1.6p-9 && x > -0x1.6p-9) {
    // k = 0: e^x - 1 = x + x^2 (1/2 + x/6 + ... + x^4/720), one rounding
    double p = expm1_poly[4];
    for (std::int32_t k = 3; k >= 0; --k) p = p * x + expm1_poly[k];
    return x + x * (x * p);
  }
  const exp_parts e = exp_core(x, 0.0);
  if (e.m <= 52) {
    const double sc = pow2i(e.m);  // m >= -56: both parts stay normal
    const dd d = two_sum(e.v.hi * sc, -1.0);
    return d.hi + (d.lo + e.v.lo * sc);
  }
  if (e.m > 1000) return round_scaled(e.v, e.m);  // the 1 is below 2^-1000 of the result
  return round_scaled(add_d(e.v, -pow2i(-e.m)), e.m);
}

}  // namespace gmpe
