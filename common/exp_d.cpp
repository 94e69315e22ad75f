// e^x for double.
//
// x = k ln2/128 + r with k the nearest integer of 128 x / ln2 and |r| <=
// ln2/256 (+ 2^-60): ln2/128 in parts of 35, 35 and 53 bits, so that k times
// each of the first two is exact for |k| < 2^18 (|x| < 746), and so is x minus
// the first (Sterbenz, and for k = +-1 a difference within x's binade); r is
// kept as a pair, normalised, |r.lo| <= 2^-62.  e^x = 2^(k div 128) *
// 2^((k mod 128)/128) * e^r, the middle factor a pair from a table and
// e^r - 1 = r + r^2/2 + ... + r^6/720 (remainder below 2^-72), its terms past
// r in double.  v = T (1 + q) is formed in a pair, with T.hi r exact, so that
// its relative error stays below 2^-66: the remainder 2^-72, the evaluation
// of q - r (about r^2/2 times a few units of 2^-53: 2^-68.8, times T) and six
// roundings of terms below 2^-17 T (2^-71 each) -- measured below 2^-68 by
// bench/check_hazard_math.  The one rounding of v 2^m then gives e^x within
// 0.5 + 2^-13 ulp, subnormal results included (round_scaled).
#include <cstdint>
#include <limits>

#include "common/hazard_math.h"
#include "common/hazard_math_impl.h"

namespace gmpe {

namespace elem {

exp_parts exp_core(double xh, double xl) {
  const double kd = round_int(xh * inv_ln2_128);
  const double t = xh - kd * ln2_128_parts[0];  // exact
  const double u = kd * ln2_128_parts[1];       // exact
  const dd r0 = two_sum(t, -u);
  const dd r = two_sum(r0.hi, (r0.lo - kd * ln2_128_parts[2]) + xl);
  const double rh = r.hi, rl = r.lo;
  // e^(rh + rl) - 1 = rh + tail, tail = rl + rh rl + rh^2 (1/2 + rh/6 + ...)
  double p = expm1_poly[4];
  for (std::int32_t k = 3; k >= 0; --k) p = p * rh + expm1_poly[k];
  const double tail = rl + rh * (rh * p + rl);
  const auto k = static_cast<std::int64_t>(kd);
  const dd tab = exp128_table[k & 127];
  const dd pr = two_prod(tab.hi, rh);
  const double lo = tab.lo + (tab.hi * tail + tab.lo * rh);
  const dd s = two_sum(tab.hi, pr.hi);
  return {fast_two_sum(s.hi, s.lo + (pr.lo + lo)), static_cast<std::int32_t>(k >> 7)};
}

double round_scaled(dd v, std::int32_t m) {
  const double y = v.hi + v.lo;
  const std::int32_t m1 = m >> 1;
  const double z = y * pow2i(m1) * pow2i(m - m1);
  if (z >= 0x1p-1022) return z;  // y scaled exactly, or overflowed once to infinity
  // Below the least normal double: 1 + v 2^(m+1022) rounded to double rounds
  // v 2^m on the grid of the subnormals, 2^-1074, once.
  const double sc = pow2i(m + 1022);
  const dd s = two_sum(1.0, v.hi * sc);
  const double w = s.hi + (s.lo + v.lo * sc);
  return (w - 1.0) * 0x1p-1022;  // exact
}

}  // namespace elem

double exp_d(double x) {
  if (!(x <= 710.0)) return x != x ? x + x : std::numeric_limits<double>::infinity();
  if (x < -746.0) return 0.0;  // e^x < 2^-1076
  const elem::exp_parts e = elem::exp_core(x, 0.0);
  return elem::round_scaled(e.v, e.m);
}

}  // namespace gmpe
