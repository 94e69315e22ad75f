// The common logarithm of a float, rounded once to double: log x in pairs of
// doubles (common/elementary.cpp, relative error below 2^-100) times 1/ln 10
// as a pair, then the rounding test.
#include <limits>

#include "common/elementary.h"
#include "common/elementary_impl.h"

namespace gmpe {

namespace elem {

bool log10_d_careful(float x, double& out) {
  dd v = mul(log_dd(x), inv_ln10_dd);
  const bool neg = v.hi < 0.0;
  if (neg) v = {-v.hi, -v.lo};
  const bool ok = round_double(v, 0, 0x1p-97, out);
  if (neg) out = -out;
  return ok;
}

}  // namespace elem

double log10_d(float x) {
  if (!(x > 0.0f) || x == std::numeric_limits<float>::infinity()) {
    if (x == 0.0f) return -std::numeric_limits<double>::infinity();
    if (x > 0.0f || x != x) return static_cast<double>(x) + static_cast<double>(x);  // +inf, NaN
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (x == 1.0f) return 0.0;
  double out;
  elem::log10_d_careful(x, out);
  return out;
}

}  // namespace gmpe
