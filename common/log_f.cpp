// Natural and common logarithms for float, exactly rounded.
//
// x = 2^e m with m in [1, 2); the top 7 bits of m's fraction pick c, a 20-bit
// value near 1/m (halved, and e one more, from m >= 1.414, so that e log 2 and
// log c never cancel); r = m c - 1 is exact, |r| < 2^-7, and
// log x = e log 2 - log c + log1p(r), log c from a table and log1p(r) from its
// series.  In double the error is below 2^-50.4 (|e log 2| + |log c| +
// |log1p(r)|); when that leaves two floats possible, the careful path redoes it
// in pairs of doubles (relative error below 2^-100).  The fast paths are the
// kernels elem::log_reduce, log_fast and log10_fast
// (common/elementary_kernels.h).
#include <limits>

#include "common/elementary.h"
#include "common/elementary_impl.h"
#include "common/elementary_kernels.h"

namespace gmpe {

namespace elem {

namespace {

// Rounds the pair v (relative error below 2^-96) to float, of either sign.
bool round_signed(dd v, float& out) {
  if (v.hi == 0.0) {  // log 1
    out = 0.0f;
    return true;
  }
  const bool neg = v.hi < 0.0;
  const double h = neg ? -v.hi : v.hi;
  const bool ok = round_float(h, neg ? -v.lo : v.lo, h * 0x1p-96, out);
  if (neg) out = -out;
  return ok;
}

// Not a positive finite x: the results of Annex F.
float special(float x) {
  if (x == 0.0f) return -std::numeric_limits<float>::infinity();
  if (x > 0.0f || x != x) return x + x;           // +inf, NaN
  return std::numeric_limits<float>::quiet_NaN();  // x < 0
}

// The fast path: log x in double and its error bound.
bounded fast_log(float x) { return log_fast(table_columns{}, log_reduce(table_columns{}, x)); }

}  // namespace

bool log_f_careful(float x, float& out) { return round_signed(log_dd(x), out); }

bool log10_f_careful(float x, float& out) { return round_signed(mul(log_dd(x), inv_ln10_dd), out); }

}  // namespace elem

float log_f(float x) {
  using namespace elem;
  if (!(x > 0.0f) || x == std::numeric_limits<float>::infinity()) return special(x);
  const candidate c = round_test(fast_log(x));
  if (c.lo == c.hi) return c.lo;
  float out;
  log_f_careful(x, out);
  return out;
}

float log10_f(float x) {
  using namespace elem;
  if (!(x > 0.0f) || x == std::numeric_limits<float>::infinity()) return special(x);
  const candidate c = round_test(log10_fast(fast_log(x)));
  if (c.lo == c.hi) return c.lo;
  float out;
  log10_f_careful(x, out);
  return out;
}

}  // namespace gmpe
