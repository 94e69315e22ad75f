// x^y for float, exactly rounded, with Annex F's results at zeros,
// infinities, NaN, x = 1, y = 0 and negative x.
//
// x^y = 2^(y log2 |x|).  log2 |x| as for the logarithms (x = 2^e m, a table
// of log2 c, log1p(r) / ln 2 from its series); t = y log2 |x|; 2^t = 2^(k div
// 64) 2^((k mod 64)/64) 2^f with k the nearest integer of 64 t and |f| <=
// 1/128, 2^f from its Taylor polynomial.  The fast path in double bounds the
// error of t from the terms' sizes and adds the polynomial's and the products'
// errors; when two floats stay possible the careful path redoes it in pairs of
// doubles (relative error below |t| 2^-99 + 2^-97).
//
// The results that are floats, or midpoints between two (which no rounding
// test can decide), are found first and computed exactly: x^y is a dyadic
// rational only when x = 2^e and e y is an integer, or x = s^(2^k) 2^(e 2^k)
// with s odd and y = n / 2^k (n > 0); it then has at most 25 bits only for
// s = 1, or k <= 3 and y < 16 (3^16 > 2^25).
//
// The fast path is the kernels elem::log_reduce, pow_log2 and pow_exp2
// (common/elementary_kernels.h).
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/bit_cast.h"
#include "common/elementary.h"
#include "common/elementary_impl.h"
#include "common/elementary_kernels.h"

namespace gmpe {

namespace elem {

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();

}  // namespace

bool pow_exact(float ax, float y, float& out) {
  std::uint32_t b = bit_cast<std::uint32_t>(ax);
  std::int32_t e = static_cast<std::int32_t>(b >> 23);
  std::uint32_t m = b & 0x7fffffu;
  if (e == 0) {
    e = -149;  // subnormal: ax = m 2^-149
  } else {
    m |= 0x800000u;
    e -= 150;
  }
  while ((m & 1u) == 0) {
    m >>= 1;
    ++e;
  }
  if (m == 1) {  // ax = 2^e: x^y = 2^(e y), e y exact in double
    const double t = static_cast<double>(e) * static_cast<double>(y);
    if (t >= 128.0) {
      out = inf;
    } else if (t <= -150.0) {
      out = 0.0f;  // 2^-150 is the midpoint between 0 and the least subnormal: to even
    } else if (t == round_int(t)) {
      out = static_cast<float>(pow2i(static_cast<std::int32_t>(t)));
    } else {
      return false;
    }
    return true;
  }
  if (!pow_exact_range(y) || !pow_exact_step(y)) return false;
  auto n = static_cast<std::int32_t>(y * static_cast<float>(1 << pow_root_levels));  // y = n / 2^k, exact
  std::int32_t k = pow_root_levels;
  while (k > 0 && (n & 1) == 0) {
    n >>= 1;
    --k;
  }
  if (e % (1 << k) != 0) return false;
  std::uint64_t s = m;
  for (std::int32_t i = 0; i < k; ++i) {
    const auto root = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(s)));  // exact for a square
    if (root * root != s) return false;
    s = root;
  }
  std::uint64_t p = 1;
  for (std::int32_t i = 0; i < n; ++i) {
    if (p > (std::uint64_t{1} << 53) / s) return false;  // more than 25 bits: neither float nor midpoint
    p *= s;
  }
  const std::int32_t er = e / (1 << k) * n;
  if (er > 130) {
    out = inf;
  } else if (er < -210) {
    out = 0.0f;
  } else {
    out = static_cast<float>(static_cast<double>(p) * pow2i(er));  // the double is exact
  }
  return true;
}

bool pow_f_careful(float ax, float y, float& out) {
  const dd t = mul_d(log2_dd(ax), static_cast<double>(y));
  if (t.hi > pow_t_max) {
    out = inf;
    return true;
  }
  if (t.hi < pow_t_min) {
    out = 0.0f;
    return true;
  }
  const scaled v = exp2_dd(t);
  const double s = pow2i(v.n);
  const double h = v.v.hi * s;
  return round_float(h, v.v.lo * s, h * (abs_d(t.hi) * 0x1p-99 + 0x1p-97), out);
}

}  // namespace elem

float pow_f(float x, float y) {
  using namespace elem;
  if (y == 0.0f || x == 1.0f) return 1.0f;
  if (x != x || y != y) return x + y;
  const float ay = y < 0.0f ? -y : y;
  const bool y_int = ay >= 0x1p24f || static_cast<double>(ay) == round_int(ay);
  const bool y_odd = y_int && ay < 0x1p24f && (static_cast<std::int32_t>(ay) & 1) != 0;
  const bool x_neg = std::signbit(x);
  const float ax = x_neg ? -x : x;
  if (ay == inf) {
    if (ax == 1.0f) return 1.0f;  // x = -1
    return (ax < 1.0f) == (y < 0.0f) ? inf : 0.0f;
  }
  const bool neg = x_neg && y_odd;
  if (ax == 0.0f || ax == inf) {
    const bool big = (ax == inf) == (y > 0.0f);
    const float r = big ? inf : 0.0f;
    return neg ? -r : r;
  }
  if (x_neg && !y_int) return std::numeric_limits<float>::quiet_NaN();
  float out;
  if (!pow_exact(ax, y, out)) {
    const pow_exponent pe = pow_log2(table_columns{}, log_reduce(table_columns{}, ax), y);
    if (pe.t > pow_t_max) {
      out = inf;
    } else if (pe.t < pow_t_min) {
      out = 0.0f;
    } else {
      const candidate c = pow_exp2(table_columns{}, pe.t, pe.err);
      out = c.lo;
      if (c.lo != c.hi) pow_f_careful(ax, y, out);
    }
  }
  return neg ? -out : out;
}

}  // namespace gmpe
