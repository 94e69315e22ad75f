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

// The arithmetic is the kernels' (common/hazard_math_impl.h).
exp_parts exp_core(double xh, double xl) { return exp_core_kernel(xh, xl); }

double round_scaled(dd v, std::int32_t m) { return round_scaled_kernel(v, m); }

}  // namespace elem

double exp_d(double x) {
  if (!(x <= 710.0)) return x != x ? x + x : std::numeric_limits<double>::infinity();
  if (x < -746.0) return 0.0;  // e^x < 2^-1076
  const elem::exp_parts e = elem::exp_core(x, 0.0);
  return elem::round_scaled(e.v, e.m);
}

}  // namespace gmpe
