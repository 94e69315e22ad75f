#pragma once
// The fast paths of the elementary functions as element kernels
// (common/kernel.h): the argument reduction of the logarithms, and for exp,
// log, log10 and pow the arithmetic from the reduced argument to the
// candidate float and its rounding test, in double with its error bound.  The
// scalar functions (common/exp_f.cpp, log_f.cpp, pow_f.cpp) take them at width
// 1 and the lanes (lanes.cpp) in their loops, so that a lane whose test passes
// holds the scalar function's value.  Each caller keeps its own handling of
// the domain around them: the scalar functions return the special cases
// first and take the careful path when the test fails; the lanes put an
// argument inside the domain in place of one outside it, and give the lane to
// the scalar function afterwards.
//
// A kernel reads the tables of common/elementary_tables.cpp through Columns,
// an object with
//   exp2_hi(i)                    exp2_table[i].hi, i < 64
//   log_c(i), log_ln_hi(i), log_l2_hi(i), log_l2_lo(i)
//                                 log_table[i].c, .ln.hi, .l2.hi, .l2.lo, i < 128
// (32-bit indices): table_columns reads the tables themselves; the lanes read
// their copies of these columns, one array of doubles each.  The polynomials
// and the other constants are read where they are defined.
#include <cstddef>
#include <cstdint>

#include "common/elementary_impl.h"
#include "common/kernel.h"

namespace gmpe::elem {

namespace {  // (internal linkage, as the kernels')

// The tables as they are defined, for the scalar functions.
struct table_columns {
  [[gnu::always_inline]] double exp2_hi(std::int32_t i) const { return exp2_table[i].hi; }
  [[gnu::always_inline]] double log_c(std::int32_t i) const { return log_table[i].c; }
  [[gnu::always_inline]] double log_ln_hi(std::int32_t i) const { return log_table[i].ln.hi; }
  [[gnu::always_inline]] double log_l2_hi(std::int32_t i) const { return log_table[i].l2.hi; }
  [[gnu::always_inline]] double log_l2_lo(std::int32_t i) const { return log_table[i].l2.lo; }
};

}  // namespace

// exp's fast path takes x in (exp_x_min, exp_x_max]: at and below exp_x_min,
// e^x rounds to +0 (e^-104 < 2^-150); above exp_x_max it overflows (e^89 is
// above the largest float).
inline constexpr float exp_x_min = -104.0f, exp_x_max = 89.0f;

// pow's paths evaluate 2^t, t = y log2 |x|, for pow_t_min <= t <= pow_t_max:
// above, x^y overflows; below, it rounds to 0.
inline constexpr double pow_t_min = -152.0, pow_t_max = 129.0;

// The exponents y for which pow_exact looks for an exact x^y of an x that is
// not a power of 2 (common/pow_f.cpp says why): y = n / 2^k, k <=
// pow_root_levels, with 0 < y < pow_exact_y_max; y is one when both
// pow_exact_range and pow_exact_step hold.
inline constexpr std::int32_t pow_root_levels = 3;
inline constexpr float pow_exact_y_max = 16.0f;
GMPE_KERNEL bool pow_exact_range(float y) { return (y > 0.0f) & (y < pow_exact_y_max); }
GMPE_KERNEL bool pow_exact_step(float y) {
  const float n = y * static_cast<float>(1 << pow_root_levels);  // exact in the range
  return static_cast<double>(n) == round_int(n);
}

// c[0] + r (c[1] + r (c[2] + ...)) by Horner's rule from the highest
// coefficient down.
template <std::size_t N>
GMPE_KERNEL double horner(const double (&c)[N], double r) {
  double p = c[N - 1];
  for (std::size_t i = N - 1; i-- > 0;) p = p * r + c[i];
  return p;
}

// A value in double and its error bound (absolute).
struct bounded {
  double v, err;
};
// The fast paths' rounding test: the floats the two ends of the bound round
// to.  When they are the same float, every real within the bound rounds to it
// and it is the result; otherwise the careful path decides.
struct candidate {
  float lo, hi;
};
GMPE_KERNEL candidate round_test(bounded b) {
  return {static_cast<float>(b.v - b.err), static_cast<float>(b.v + b.err)};
}

// x (finite, positive) reduced for the logarithms (log_reduced); a subnormal
// x is scaled by 2^23 first (exact), unless the caller's x is always normal
// (normal_only).
template <bool normal_only = false, class Columns>
GMPE_KERNEL log_reduced log_reduce(const Columns& col, float x) {
  const bool sub = !normal_only && (__builtin_bit_cast(std::uint32_t, x) >> 23) == 0;
  const std::uint32_t b = __builtin_bit_cast(std::uint32_t, sub ? x * 0x1p23f : x);
  const auto i = static_cast<std::int32_t>((b >> 16) & 0x7f);
  const std::int32_t e = static_cast<std::int32_t>(b >> 23) - (sub ? 150 : 127) + (i >= log_split ? 1 : 0);
  const double m = static_cast<double>(__builtin_bit_cast(float, (b & 0x7fffffu) | 0x3f800000u));
  return {e, i, m * col.log_c(i) - 1.0};
}

// x reduced for exp: x = k ln2/64 + r (common/exp_f.cpp).
struct exp_f_reduced {
  std::int32_t k;
  double r;
};
GMPE_KERNEL exp_f_reduced exp_f_reduce(double x) {
  const double kd = round_int(x * inv_ln2_64);
  return {static_cast<std::int32_t>(kd), (x - kd * ln2_64_parts[0]) - kd * ln2_64_parts[1]};
}
// e^x from x reduced, for exp_x_min < x <= exp_x_max: relative error below
// 2^-49 + 2^-51.
template <class Columns>
GMPE_KERNEL candidate exp_fast_reduced(const Columns& col, exp_f_reduced xr) {
  const double p = horner(exp_poly, xr.r);
  const double z = col.exp2_hi(xr.k & 63) * p * pow2i(xr.k >> 6);
  return round_test({z, z * (0x1p-49 + 0x1p-51)});
}
// e^x for exp_x_min < x <= exp_x_max: the two above.
template <class Columns>
GMPE_KERNEL candidate exp_fast(const Columns& col, double x) {
  return exp_fast_reduced(col, exp_f_reduce(x));
}

// log x from x reduced (common/log_f.cpp), with its error bound.
template <class Columns>
GMPE_KERNEL bounded log_fast(const Columns& col, const log_reduced& lr) {
  const double a = static_cast<double>(lr.e) * ln2_d;
  const double l = col.log_ln_hi(lr.i);
  const double p = horner(ln_poly, lr.r) * lr.r;
  return {(a + l) + p, 0x1.8p-50 * ((abs_bound(a) + abs_bound(l)) + abs_bound(p))};
}

// log10 x from log x (log_fast), with its error bound.
GMPE_KERNEL bounded log10_fast(bounded ln) {
  const double s = ln.v * inv_ln10;
  return {s, ln.err * inv_ln10 + abs_bound(s) * 0x1p-51};
}

// t = y log2 x from x reduced (common/pow_f.cpp), and the part of t's error
// bound that log2 x gives (pow_exp2 adds the rounding of t itself).
struct pow_exponent {
  double t, err;
};
template <class Columns>
GMPE_KERNEL pow_exponent pow_log2(const Columns& col, const log_reduced& lr, double y) {
  const double p = horner(log2_poly, lr.r) * lr.r;
  const double s1 = static_cast<double>(lr.e) + col.log_l2_hi(lr.i);
  const double s2 = col.log_l2_lo(lr.i) + p;
  return {y * (s1 + s2),
          abs_bound(y) * ((0x1p-52 * (abs_bound(s1) + abs_bound(s2)) + 0x1p-50 * abs_bound(p)) + 0x1p-64)};
}

// 2^t for pow_t_min <= t <= pow_t_max, t with the error bound err (of
// pow_log2): x^y.
template <class Columns>
GMPE_KERNEL candidate pow_exp2(const Columns& col, double t, double err) {
  const double et = err + 0x1p-52 * abs_bound(t);
  const double kd = round_int(t * 64.0);
  const double f = t - kd * 0.015625;  // exact
  const double q = horner(exp2_poly, f);
  const auto k = static_cast<std::int32_t>(kd);
  const double z = col.exp2_hi(k & 63) * q * pow2i(k >> 6);
  return round_test({z, z * (0.75 * et + 0x1p-50 + 0x1p-51)});
}

}  // namespace gmpe::elem
