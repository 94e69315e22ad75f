// 10^x of a float, rounded once to double: t = x log2 10 in a pair (log2 10 in
// three parts, the first of 29 bits, so that x times it is exact), 2^t in
// pairs (common/elementary.cpp), then the rounding test, to subnormal results
// too.  The integer x from 1 to 27 are done exactly: 10^23 is the midpoint
// between two doubles, which no rounding test can decide.
#include <cstdint>
#include <limits>

#include "common/elementary.h"
#include "common/elementary_impl.h"

namespace gmpe {

namespace elem {

bool exp10_d_careful(float x, double& out) {
  const double xd = x;
  const dd p2 = two_prod(xd, log2_10_parts[1]);
  dd t = two_sum(xd * log2_10_parts[0], p2.hi);
  t = fast_two_sum(t.hi, t.lo + (p2.lo + xd * log2_10_parts[2]));
  const scaled v = exp2_dd(t);
  const double at = t.hi < 0.0 ? -t.hi : t.hi;
  return round_double(v.v, v.n, at * 0x1p-102 + 0x1p-98, out);
}

}  // namespace elem

double exp10_d(float x) {
  if (x != x) return static_cast<double>(x) + static_cast<double>(x);
  if (x > 308.3f) return std::numeric_limits<double>::infinity();  // 10^308.26 is the largest double
  if (x < -323.7f) return 0.0;  // below 2^-1075
  if (x == 0.0f) return 1.0;
  if (x >= 1.0f && x <= 27.0f && static_cast<double>(x) == elem::round_int(x)) {
    // 10^n = 5^n 2^n, 5^27 < 2^63; the conversion rounds once, to even
    const auto n = static_cast<std::int32_t>(x);
    std::int64_t p = 1;
    for (std::int32_t i = 0; i < n; ++i) p *= 5;
    return static_cast<double>(p) * elem::pow2i(n);
  }
  double out;
  elem::exp10_d_careful(x, out);
  return out;
}

}  // namespace gmpe
