// The natural logarithm of a double.
//
// x = 2^e m with m in [1, 2) (subnormals scaled by 2^64 first); the top 7 bits
// of m's fraction pick c, a 20-bit value near 1/m (1 for the first interval;
// halved, and e one more, from m >= 1.414, so that near x = 1 from below
// c' = 1 and nothing cancels); r = m c - 1 is exact as a pair (Dekker's
// product, whose high part minus 1 is exact), |r| < 2^-7, and
// log x = e ln2 - log c' + log1p(r): e ln2 in two parts (the first of 42
// bits, e times it exact), log c' a pair from log_f's table, log1p(r) = r.hi + r.lo
// - r.hi r.lo + r.hi^2 (-1/2 + r.hi/3 - ... - r.hi^8/10) (remainder below
// 2^-80 of r).  The large terms are added exactly (two_sum), the small ones
// in double, then one rounding.  The error before that rounding is below
// 2^-66.4 absolute from the polynomial's evaluation, and 2^-68 from each of
// two roundings, with |log x| >= 2^-7 wherever r's terms are that large, and
// of relative error 2^-62 where log x is log1p(r) alone: below 0.51 ulp.
#include <cstdint>
#include <limits>

#include "common/bit_cast.h"
#include "common/hazard_math.h"
#include "common/hazard_math_impl.h"

namespace gmpe {

double log_d(double x) {
  using namespace elem;
  if (!(x > 0.0) || x == std::numeric_limits<double>::infinity()) {
    if (x == 0.0) return -std::numeric_limits<double>::infinity();
    if (x > 0.0 || x != x) return x + x;  // +inf, NaN
    return std::numeric_limits<double>::quiet_NaN();
  }
  std::uint64_t bits = bit_cast<std::uint64_t>(x);
  std::int32_t e = static_cast<std::int32_t>(bits >> 52) - 1023;
  if ((bits >> 52) == 0) {  // subnormal: scale by 2^64 (exact)
    bits = bit_cast<std::uint64_t>(x * 0x1p64);
    e = static_cast<std::int32_t>(bits >> 52) - 1023 - 64;
  }
  const auto i = static_cast<std::int32_t>((bits >> 45) & 0x7f);
  const double m = bit_cast<double>((bits & 0xfffffffffffffu) | 0x3ff0000000000000u);
  if (i >= log_split) ++e;
  // The table of log_f's reduction, which has the same 7-bit index and 20-bit c.
  const log_entry& t = log_table[i];
  const dd p = two_prod(m, t.c);
  // p.hi - 1 is exact and a multiple of ulp(p.hi)/2 >= |p.lo| when not 0
  const dd r = fast_two_sum(p.hi - 1.0, p.lo);
  const double rh = r.hi, rl = r.lo;
  double q = log1p_poly[8];
  for (std::int32_t k = 7; k >= 0; --k) q = q * rh + log1p_poly[k];
  const double tail = rl + rh * (rh * q - rl);
  const double ed = static_cast<double>(e);
  const dd s1 = two_sum(ed * ln2_parts[0], t.ln.hi);
  const dd s2 = two_sum(s1.hi, rh);
  const double lo = ((s1.lo + s2.lo) + (ed * ln2_parts[1] + t.ln.lo)) + tail;
  return s2.hi + lo;
}

}  // namespace gmpe
