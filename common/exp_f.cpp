// e^x for float, exactly rounded.
//
// x = k ln2/64 + r with k the nearest integer of 64 x / ln2 and |r| <= ln2/128
// (Cody and Waite's reduction: the first part of ln2/64 has 38 bits, so that
// k times it is exact and so is its difference with x); e^x = 2^(k div 64) *
// 2^((k mod 64)/64) * e^r, the middle factor from a table, e^r from its Taylor
// polynomial.  In double the result's relative error is below 2^-49 (the
// reduction 2^-60, the polynomial's remainder 2^-65, its evaluation and the
// two products 5 units of 2^-53); when that leaves two floats possible, the
// careful path redoes it in pairs of doubles, to below 2^-95.  The fast path
// is the kernel elem::exp_fast (common/elementary_kernels.h).
#include <cstdint>
#include <limits>

#include "common/elementary.h"
#include "common/elementary_impl.h"
#include "common/elementary_kernels.h"

namespace gmpe {

namespace elem {

bool exp_f_careful(float x, float& out) {
  const double xd = x;
  const double kd = round_int(xd * inv_ln2_64);
  const double r1 = xd - kd * ln2_64_parts[0];  // exact
  const dd p2 = two_prod(kd, ln2_64_parts[1]);
  dd r = two_sum(r1, -p2.hi);
  r = fast_two_sum(r.hi, r.lo - (p2.lo + kd * ln2_64_parts[2]));
  const auto k = static_cast<std::int64_t>(kd);
  const dd v = mul(exp2_table[k & 63], exp_small_dd(r));
  const double s = pow2i(static_cast<std::int32_t>(k >> 6));
  const double h = v.hi * s;
  return round_float(h, v.lo * s, h * 0x1p-95, out);
}

}  // namespace elem

float exp_f(float x) {
  using namespace elem;
  if (!(x > exp_x_min)) return x != x ? x + x : 0.0f;  // NaN; e^x < 2^-150: +0
  if (x > exp_x_max) return std::numeric_limits<float>::infinity();  // above the largest float
  const candidate c = exp_fast(table_columns{}, x);
  if (c.lo == c.hi) return c.lo;
  float out;
  exp_f_careful(x, out);
  return out;
}

}  // namespace gmpe
