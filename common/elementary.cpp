// The careful evaluations shared by the elementary functions: log1p, log and
// log2 as pairs of doubles, exp and 2^t of pairs, and the rounding tests that
// decide the result from a value and its error bound.
#include <cstdint>
#include <limits>

#include "common/bit_cast.h"
#include "common/elementary_impl.h"
#include "common/elementary_kernels.h"

namespace gmpe::elem {

dd log1p_dd(double r) {
  // sum (-1)^k r^k / (k + 1): k = 7 .. 15 in double (below 2^-49 |r| in all),
  // then k = 6 .. 0 in pairs; the remainder after k = 15 is below 2^-112 |r|.
  double q = ln_poly_tail[8];
  for (std::int32_t k = 7; k >= 0; --k) q = q * r + ln_poly_tail[k];
  dd y{q, 0.0};
  for (std::int32_t k = 6; k >= 0; --k) y = add(mul_d(y, r), ln_poly_dd[k]);
  return mul_d(y, r);
}

dd log_dd(float x) {
  const log_reduced lr = log_reduce(table_columns{}, x);
  const dd el = mul_d(ln2_dd, static_cast<double>(lr.e));
  return add(add(el, log_table[lr.i].ln), log1p_dd(lr.r));
}

dd log2_dd(float x) {
  const log_reduced lr = log_reduce(table_columns{}, x);
  const dd l = add_d(log_table[lr.i].l2, static_cast<double>(lr.e));
  return add(l, mul(log1p_dd(lr.r), inv_ln2_dd));
}

dd exp_small_dd(dd g) {
  // sum g^k / k!: k = 6 .. 11 in double (below 2^-54 in all), k = 5 .. 0 in
  // pairs; the remainder after k = 11 is below 2^-118.
  double q = exp_poly_tail[5];
  for (std::int32_t k = 4; k >= 0; --k) q = q * g.hi + exp_poly_tail[k];
  dd y{q, 0.0};
  for (std::int32_t k = 5; k >= 0; --k) y = add(mul(y, g), exp_poly_dd[k]);
  return y;
}

scaled exp2_dd(dd t) {
  const double kd = round_int(t.hi * 64.0);
  const dd f = two_sum(t.hi - kd * 0.015625, t.lo);  // the difference is exact
  const dd y = exp_small_dd(mul(f, ln2_dd));
  const auto k = static_cast<std::int64_t>(kd);
  return {mul(exp2_table[k & 63], y), static_cast<std::int32_t>(k >> 6)};
}

bool round_float(double hi, double lo, double err, float& out) {
  err *= 1.001;  // the rounding of the test's own sum
  const float f = static_cast<float>(hi);
  const double fd = f;
  if (fd == std::numeric_limits<double>::infinity()) {
    // hi at or above the midpoint between the largest float and 2^128
    const double d = (hi - 0x1.ffffffp127) + lo;
    out = d < 0.0 ? std::numeric_limits<float>::max() : std::numeric_limits<float>::infinity();
    return d > err || d < -err;
  }
  const std::uint32_t b = bit_cast<std::uint32_t>(f);
  if (hi >= fd) {
    const double up = f == std::numeric_limits<float>::max() ? 0x1p128
                                                              : static_cast<double>(bit_cast<float>(b + 1));
    const double d = (hi - (fd + up) * 0.5) + lo;
    out = d > 0.0 ? static_cast<float>(up) : f;  // 2^128 gives infinity
    return d > err || d < -err;
  }
  const double down = bit_cast<float>(b - 1);  // hi > 0, so f > 0
  const double d = (hi - (fd + down) * 0.5) + lo;
  out = d < 0.0 ? static_cast<float>(down) : f;
  return d > err || d < -err;
}

bool round_double(dd v, std::int32_t n, double err_rel, double& out) {
  const double h = v.hi, l = v.lo;
  const std::uint64_t hb = bit_cast<std::uint64_t>(h);
  const std::int32_t eh = static_cast<std::int32_t>((hb >> 52) & 0x7ff) - 1023;
  const std::int32_t e = eh + n;
  if (e > 1023) {
    out = std::numeric_limits<double>::infinity();
    return true;
  }
  const double err = err_rel * h * 1.001;
  if (e >= -1022) {
    // gaps to the neighbours of h: 2^(eh-52) above, half that below a power of 2
    const double gap = pow2i(eh - 52);
    const double below = (hb & 0xfffffffffffffu) == 0 ? gap * 0.25 : gap * 0.5;
    const std::int32_t n1 = n / 2;
    out = h * pow2i(n1) * pow2i(n - n1);
    return l + err < gap * 0.5 && l - err > -below;
  }
  if (e < -1076) {  // below 2^-1075
    out = 0.0;
    return true;
  }
  // In units of 2^-1074, the least subnormal: an integer below 2^52.
  const double scale = pow2i(n + 1074);
  const double hs = h * scale, ls = l * scale, errs = err * scale + 0x1p-60;
  double k = round_int(hs);
  const double d = (hs - k) + ls;
  bool decided = true;
  if (d > 0.5 - errs) {
    decided = d > 0.5 + errs;
    if (d > 0.5) k += 1.0;
  } else if (d < errs - 0.5) {
    decided = d < -0.5 - errs;
    if (d < -0.5) k -= 1.0;
  }
  out = k * 0x1p-1074;
  return decided;
}

}  // namespace gmpe::elem
