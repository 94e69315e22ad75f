#pragma once
// Pieces shared by the elementary functions (common/elementary.h): pairs of
// doubles (a value as the unevaluated sum hi + lo), the tables, the careful
// evaluations and the rounding tests; the fast paths, with the argument
// reduction, are element kernels (common/elementary_kernels.h).  Internal to
// the library; the checks under bench/ call the careful paths directly.
//
// Every operation here is plain IEEE double arithmetic in the order written
// (the project builds with -ffp-contract=off): the exact product of two
// doubles is Dekker's, through Veltkamp's splitting, or, where a lane target
// has the instruction and asks for it (Fma), the fused multiply-add's error
// of the rounded product.  The two give the same pair: the error of a product
// whose low part does not underflow is a double, which both find exactly.

#include <cfloat>
#include <cstdint>

#include "common/kernel.h"

// The pairs need each double operation rounded once to double: no x87
// extended precision.
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must be evaluated in double");

namespace gmpe::elem {

struct dd {
  double hi, lo;
};

// s + e = a + b exactly, when |a| >= |b| or a is 0.
inline dd fast_two_sum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}
// s + e = a + b exactly.
inline dd two_sum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}
inline void split(double a, double& h, double& l) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  h = c - (c - a);
  l = a - h;
}
// p + e = a * b exactly (no overflow, no underflow in the low part).
template <bool Fma = false>
inline dd two_prod(double a, double b) {
  const double p = a * b;
  if constexpr (Fma) return {p, __builtin_fma(a, b, -p)};
  double ah, al, bh, bl;
  split(a, ah, al);
  split(b, bh, bl);
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}
// Sums and products of pairs, relative error a few units of 2^-106.
inline dd add(dd a, dd b) {
  dd s = two_sum(a.hi, b.hi);
  const dd t = two_sum(a.lo, b.lo);
  s.lo += t.hi;
  s = fast_two_sum(s.hi, s.lo);
  s.lo += t.lo;
  return fast_two_sum(s.hi, s.lo);
}
inline dd add_d(dd a, double b) {
  dd s = two_sum(a.hi, b);
  s.lo += a.lo;
  return fast_two_sum(s.hi, s.lo);
}
template <bool Fma = false>
inline dd mul(dd a, dd b) {
  dd p = two_prod<Fma>(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return fast_two_sum(p.hi, p.lo);
}
template <bool Fma = false>
inline dd mul_d(dd a, double b) {
  dd p = two_prod<Fma>(a.hi, b);
  p.lo += a.lo * b;
  return fast_two_sum(p.hi, p.lo);
}

// 2^n for -1022 <= n <= 1023.  (These three are kernels, common/kernel.h:
// the fast paths of the lanes take them too.)
GMPE_KERNEL double pow2i(std::int32_t n) {
  return __builtin_bit_cast(double, static_cast<std::uint64_t>(n + 1023) << 52);
}
// nearest integer of |v| < 2^51, ties to even.
GMPE_KERNEL double round_int(double v) {
  constexpr double shifter = 0x1.8p52;
  return (v + shifter) - shifter;
}
// |v| (-0 as it is).
GMPE_KERNEL double abs_d(double v) { return v < 0.0 ? -v : v; }
// |v| with the sign bit cleared, for the fast paths' error bounds
// (common/elementary_kernels.h): one bit operation in vector code, where
// abs_d is a comparison and a selection.  The bounds' sums of magnitudes come
// out +0 or positive whatever the sign of a zero term, so that no result
// depends on which of the two a bound takes.
GMPE_KERNEL double abs_bound(double v) { return __builtin_fabs(v); }

// Tables and constants (common/elementary_tables.cpp).
struct log_entry {
  double c;
  dd ln;  // -log(c'), c' = c, or 2 c from index log_split on
  dd l2;  // -log2(c')
};
inline constexpr std::int32_t log_split = 53;
extern const dd ln2_dd, inv_ln2_dd, inv_ln10_dd;
extern const double inv_ln10, ln2_d;
extern const double log2_10_parts[3], ln2_64_parts[3], inv_ln2_64;
extern const log_entry log_table[128];
extern const dd exp2_table[64];
extern const double log2_poly[8], ln_poly[8];
extern const dd ln_poly_dd[7];
extern const double ln_poly_tail[9];
extern const double exp_poly[7], exp2_poly[7];
extern const dd exp_poly_dd[6];
extern const double exp_poly_tail[6];

// A finite positive float x as 2^e * m, m in [1, 2) (exact), with the table
// index i and r = m * c - 1 (exact, |r| < 2^-7); e is one more from index
// log_split on, where c is halved, so that log x = e log 2 - log(c') + log1p(r)
// never cancels between the first two terms (elem::log_reduce,
// common/elementary_kernels.h).  The index has 32 bits, as the lanes'
// integers beside their floats: the baseline x86-64 vector instructions
// neither compare nor select 64-bit integers (the lanes widen it only to
// gather their doubles).
struct log_reduced {
  std::int32_t e;
  std::int32_t i;
  double r;
};

// log1p(r) for |r| < 2^-7 as a pair, relative error below 2^-104.
dd log1p_dd(double r);
// log(x) and log2(x) of a finite positive float as pairs, relative error
// below 2^-100 (the careful paths).
dd log_dd(float x);
dd log2_dd(float x);
// 2^t for a pair t with |t| <= 1100: the pair v, in [2^-1/128, 2^1/128] times
// 2^(j/64), and the exponent n, with 2^t = v 2^n; relative error below 2^-102
// besides that which t's own error gives (ln 2 times it).
struct scaled {
  dd v;
  std::int32_t n;
};
scaled exp2_dd(dd t);

// Rounding tests.  Each gives the value that every real number within err
// (absolute) of hi + lo rounds to, or false when they do not all round alike.
// To float: hi + lo positive, hi finite.
bool round_float(double hi, double lo, double err, float& out);
// To double of (hi + lo) * 2^n, hi + lo positive and normalised (|lo| <= ulp(hi)/2),
// err relative to hi; results overflow to infinity and underflow to subnormal.
bool round_double(dd v, std::int32_t n, double err_rel, double& out);

// exp(g) for a pair |g| <= 0.0055 (a few units of 2^-106 over), relative
// error below 2^-103.
dd exp_small_dd(dd g);

// The careful paths, called when the fast path's rounding test fails; the
// checks under bench/ call them directly too.  Each gives false, and its
// nearest guess in out, when its own rounding test fails (no argument is known
// to do so).  Arguments in the functions' ordinary range (no special case).
bool exp_f_careful(float x, float& out);    // -104 < x <= 89
bool log_f_careful(float x, float& out);    // x > 0 finite
bool log10_f_careful(float x, float& out);  // x > 0 finite
bool pow_f_careful(float ax, float y, float& out);  // ax > 0 finite, y finite, x^y not exact
// pow's exact results: x^y for x = 2^e (2^(e y) with e y an integer, and
// every result that overflows or underflows), and for x = s^(2^k) * 2^(e 2^k)
// with s odd, y = n / 2^k (k <= 3, 0 < y < 16, s^n < 2^53); false when
// x^y is none of these (and is then irrational, or not a float nor a midpoint
// between two).
bool pow_exact(float ax, float y, float& out);
// The double results (finite x, not a special case); false as above.
bool log10_d_careful(float x, double& out);  // x > 0, x != 1
bool exp10_d_careful(float x, double& out);  // -323.7 < x < 308.3, x != 0

}  // namespace gmpe::elem
