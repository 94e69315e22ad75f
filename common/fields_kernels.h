#pragma once
// The common paths of the number fields (common/fields.h) as element kernels
// (common/kernel.h): the scientific field, and the fixed-point fields of at
// most fixed_width_max characters with at least one decimal, each from a
// value's bits to the field's text in a word (first character in the lowest
// byte) and a flag, slow, for the values the common path does not decide,
// which go to the field's exact path.  put_sci and put_fixed
// (common/fields.cpp) take the kernels at width 1 and the lanes
// (common/fields_lanes.h) in their loops, so that a lane that is not slow
// holds the bytes of the scalar routine.
//
// A field holds N = |v| * 10^s rounded half to even to an integer (s = 3 - k
// with 10^k <= |v| < 10^(k+1) in the scientific field, the number of
// decimals in the fixed-point one).  The product is formed in double
// precision, where its relative error is below 2.3e-16; that decides the
// rounding unless the fraction lies within tie_window of one half.  Divisions
// by constants are multiplications and shifts, exact in the ranges they are
// used in.  The choices are masks and selections rather than branches, so
// that the compiler finds vector instructions for the lanes' loops and the
// scalar routines have no branch that is not predicted.
//
// The scientific field's kernel reads its scalings through Columns, an
// object with
//   sci_scale(e)    10^(3 - sci_decade(e)) for the biased binary exponent e
//                   of a normal float (1 to 254), and a finite value for 0
//                   and 255
// (a 64-bit index; the nearest doubles, as pow10_double gives them), and its
// pieces of text from the tables below.  The fixed-point field's kernel reads
// the layout of its field, which holds the scaling 10^d.  Internal to the
// library: not installed.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/kernel.h"

namespace gmpe::field_kernels {

// k = floor(e2 log10 2) for a binary exponent e2 (2^e2 <= |v| < 2^(e2+1)),
// -149 <= e2 <= 127: 78913 / 2^18 is log10 2 to enough digits for every one
// of them.  The decade of |v| is k or k + 1.
GMPE_KERNEL constexpr std::int32_t decade_estimate(std::int32_t e2) { return (e2 * 78913) >> 18; }
// The same for the biased binary exponent e of a normal float.
GMPE_KERNEL constexpr std::int32_t sci_decade(std::int32_t e) { return decade_estimate(e - 127); }

// Whether the fraction of a double product is too close to one half for the
// product's error to decide the rounding.
inline constexpr double tie_window = 1e-6;
GMPE_KERNEL bool near_tie(double frac) { return __builtin_fabs(frac - 0.5) < tie_window; }

// A product y >= 0, below 2^31, rounded to an integer, and whether y lies
// within tie_window of a half-integer (then n is not used).  y + 1/2 is
// formed first, so that n comes after one conversion; the fraction r of
// y + 1/2 is near 0 or 1 at a tie.
struct rounded {
  std::int32_t n;
  std::int32_t tie;
};
GMPE_KERNEL rounded round_product(double y) {
  const double t = y + 0.5;
  const std::int32_t n = static_cast<std::int32_t>(t);
  const double r = t - static_cast<double>(n);
  return {n, __builtin_fabs(r - 0.5) > 0.5 - tie_window};
}

// The fixed-point fields' products are taken below this bound: their error
// (below 2.3e-7, and 6e-8 more for the half added in round_product) stays
// inside the tie window, and their integer part fits 32 bits.
inline constexpr double fixed_product_limit = 1e9;

// The widest fixed-point field of the kernel: one 64-bit word of text.
inline constexpr int fixed_width_max = 8;

// A text word with its first character in the lowest byte, in the order of
// memory: as it is on a little-endian processor, its bytes reversed on a
// big-endian one.
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);
template <class U>
GMPE_KERNEL U text_in_memory_order(U v) {
  static_assert(sizeof(U) == 2 || sizeof(U) == 4 || sizeof(U) == 8);
  if constexpr (std::endian::native == std::endian::big) {
    if constexpr (sizeof(U) == 2) return __builtin_bswap16(v);
    if constexpr (sizeof(U) == 4) return __builtin_bswap32(v);
    if constexpr (sizeof(U) == 8) return __builtin_bswap64(v);
  }
  return v;
}
template <class U>
GMPE_KERNEL void store_text(char* p, U v) {
  const U m = text_in_memory_order(v);
  std::memcpy(p, &m, sizeof m);
}

// x / 100 for x < 10000 (x * 5243 / 2^19 is within 0.0023 of x / 100 above
// it), and with a 64-bit x, of the numbers below 10000 in its two 32-bit
// halves (the mask keeps each quotient from the bits the other brings).
template <class U>
GMPE_KERNEL U div100(U x) {
  static_assert(sizeof(U) == 4 || sizeof(U) == 8);
  if constexpr (sizeof(U) == 8) return ((x * 5243u) >> 19) & 0x0000007f0000007fu;
  return (x * 5243u) >> 19;
}

// The decimal digits of two numbers below 10000 in the 32-bit halves of x, in
// the bytes of each half, the thousands in the lowest: the hundreds and the
// rest of each in its 16-bit halves, then the tens and the units of each of
// those in its bytes.
GMPE_KERNEL std::uint64_t decimal_digits(std::uint64_t x) {
  const std::uint64_t pairs = (x << 16) - div100(x) * (100u * 65536u - 1u);  // x / 100 | (x % 100) << 16
  const std::uint64_t tens = ((pairs * 103u) >> 10) & 0x000f000f000f000fu;    // each 16 bits / 10
  return (pairs << 8) - tens * (10u * 256u - 1u);                             // each 16 bits: tens | units << 8
}

// The pieces of the scientific field's text, with the first character in the
// lowest byte: "d.d" of 10 to 99 (two digits with the point between them;
// the entry of 100 is read only for the digits 10000, which take the exact
// path), "00" to "99", and the exponents "E-45" to "E+39".  (32-bit entries,
// the width of a lane.)
inline constexpr auto lead_text = [] {
  std::array<std::uint32_t, 101> t{};
  for (std::uint32_t i = 10; i < 100; ++i) t[i] = ('0' + i / 10) | std::uint32_t{'.'} << 8 | ('0' + i % 10) << 16;
  return t;
}();
inline constexpr auto digit_pairs = [] {
  std::array<std::uint32_t, 100> t{};
  for (std::uint32_t i = 0; i < 100; ++i) t[i] = ('0' + i / 10) | ('0' + i % 10) << 8;
  return t;
}();
inline constexpr std::int32_t exponent_min = -45, exponent_max = 39;
inline constexpr auto exponent_text = [] {
  std::array<std::uint32_t, exponent_max - exponent_min + 1> t{};
  for (std::int32_t k = exponent_min; k <= exponent_max; ++k) {
    const std::uint32_t a = static_cast<std::uint32_t>(k < 0 ? -k : k);
    t[static_cast<std::size_t>(k - exponent_min)] =
        'E' | (k < 0 ? std::uint32_t{'-'} : std::uint32_t{'+'}) << 8 | ('0' + a / 10) << 16 | ('0' + a % 10) << 24;
  }
  return t;
}();

// A scientific field: characters 0 to 7 in head, 8 and 9 in tail.  (The
// flags are 32-bit integers, the width of a lane, with which the compiler
// vectorizes the lanes' loops; with a bool it does not.)
struct sci_text {
  std::uint64_t head;
  std::uint16_t tail;
  std::int32_t slow;  // 1: the value takes the exact path, and head and tail are not its text
};

// The text of the scientific field with sign negative (0 or 1), digits n
// (1000 to 9999) and exponent k (exponent_min to exponent_max): "-d.dddE+dd"
// (' ' + 13 is '-').  n = 10000, which only a slow field has, reads the
// tables within their bounds.
GMPE_KERNEL sci_text sci_field_text(std::uint32_t negative, std::uint32_t n, std::int32_t k) {
  const std::uint32_t hi = div100(n), lo = n - hi * 100u;
  const std::uint64_t exponent = exponent_text[static_cast<std::size_t>(k - exponent_min)];
  const std::uint64_t head = (' ' + 13 * std::uint64_t{negative}) | std::uint64_t{lead_text[hi]} << 8 |
                             std::uint64_t{digit_pairs[lo]} << 32 | exponent << 48;
  return {head, static_cast<std::uint16_t>(exponent >> 16), 0};
}

// The scientific field's common path: a normal float whose product is not
// within the tie window and does not round up to 10000.  Both scalings of the
// value's binary exponent are formed and the right one chosen: a * 10^(3 - k)
// with k = sci_decade(e), or a tenth of it (to a few units in the last place
// of the double, far inside the tie window) when the value is in the decade
// above.  Slow: zero, a subnormal, NaN, an infinity, a product near a tie, or
// one that rounds up to 10000 (9.9996 is 1.000E+01).
template <class Columns>
GMPE_KERNEL sci_text sci_common(const Columns& col, std::uint32_t bits) {
  const std::uint32_t e = (bits >> 23) & 0xffu;
  const bool special = e - 1 >= 254;
  const double a = special ? 1000.0 : static_cast<double>(__builtin_bit_cast(float, bits & 0x7fffffffu));
  const double y_k = a * col.sci_scale(static_cast<std::int64_t>(e));
  const double y_k1 = y_k * 0.1;
  const bool up = y_k >= 10000.0;
  // y_k1 or y_k, chosen by the bits, so that the compiler makes no branch of
  // it (up is as often true as false).
  const std::uint64_t pick = 0 - std::uint64_t{up};
  const double y = __builtin_bit_cast(double, (__builtin_bit_cast(std::uint64_t, y_k1) & pick) |
                                                  (__builtin_bit_cast(std::uint64_t, y_k) & ~pick));
  // 1000 <= y < 10000, to the double's precision
  const rounded r = round_product(y);
  const std::uint32_t n = static_cast<std::uint32_t>(r.n);
  sci_text t = sci_field_text(bits >> 31, n, sci_decade(static_cast<std::int32_t>(e)) + up);
  t.slow = special | r.tie | (n == 10000);
  return t;
}

// 10^k as an integer, k <= 19.
GMPE_KERNEL constexpr std::uint64_t power_of_ten(std::uint64_t k) {
  std::uint64_t p = 1;
  for (std::uint64_t i = 0; i < k; ++i) p *= 10;
  return p;
}

// What a fixed-point field of width w and d decimals (1 <= d < w <=
// fixed_width_max) places where, the same for every value of the field.  The
// digits of N come in a word with digit q (from the right) in byte 7 - q;
// shifted right by frac_shift, digit q < d falls into byte w - 1 - q, its
// place in the field, and shifted right by int_shift, digit q >= d falls into
// byte w - 2 - q, before the point in byte w - 1 - d.
struct fixed_layout {
  double scale;  // 10^d
  std::uint64_t frac_shift, int_shift;
  std::uint64_t frac_mask, int_mask;  // the bytes of the decimals, and of the integer digits
  std::uint64_t upper_mask;           // those of the integer digits before the units digit
  std::uint64_t units_mask;           // the byte of the units digit (none when d = w - 1)
  std::uint64_t characters;           // '0' in the bytes of the digits, '.' in the point's
  std::uint64_t one;                  // 10^d: an N below it is a value below 1
  std::uint64_t drop_minus;           // w - 1 - d: the leading 0 of a value below 1 does not fit when minus is this
  // An N from limit on does not fit, nor one from limit_minus on with a minus
  // sign: 10^(w - 1) and 10^(w - 2) (0 when d = w - 1: a minus sign never
  // fits then).
  std::uint64_t limit, limit_minus;
};
GMPE_KERNEL constexpr fixed_layout fixed_layout_of(double scale, std::uint64_t w, std::uint64_t d) {
  const std::uint64_t frac_mask = ((std::uint64_t{1} << (8 * d)) - 1) << (8 * (w - d));
  const std::uint64_t int_mask = (std::uint64_t{1} << (8 * (w - 1 - d))) - 1;
  const std::uint64_t upper_mask = int_mask >> 8;
  const std::uint64_t point = std::uint64_t{'.'} << (8 * (w - 1 - d));
  return {scale,
          8 * (8 - w),
          8 * (9 - w),
          frac_mask,
          int_mask,
          upper_mask,
          int_mask & ~upper_mask,
          ((frac_mask | int_mask) & 0x3030303030303030u) | point,
          power_of_ten(d),
          w - 1 - d,
          power_of_ten(w - 1),
          d == w - 1 ? 0 : power_of_ten(w - 2)};
}

// A fixed-point field: its w characters in the low bytes of word.
struct fixed_text {
  std::uint64_t word;
  std::int32_t slow;  // 1: the value takes put_fixed's other path, and word is not its text
};

// The fixed-point field's common path.  The field holds N = |v| * 10^d
// rounded to an integer as [-] [integer digits] . [d digits], right-aligned,
// the leading 0 of a value below 1 dropped when only it does not fit,
// asterisks when the rest does not.  Slow: NaN, an infinity, a product of
// fixed_product_limit or more, or one near a tie.
GMPE_KERNEL fixed_text fixed_common(const fixed_layout& lay, std::uint32_t bits) {
  const bool special = ((bits >> 23) & 0xffu) == 0xffu;
  const double a = special ? 0.0 : static_cast<double>(__builtin_bit_cast(float, bits & 0x7fffffffu));
  const double y = a * lay.scale;
  const bool in_range = y < fixed_product_limit;
  const rounded r = round_product(in_range ? y : 0.0);
  const std::int32_t slow = special | !in_range | r.tie;
  const std::uint64_t n = static_cast<std::uint64_t>(r.n);  // at most 10^9
  const std::uint64_t minus = bits > 0x80000000u;           // negative and not -0
  const std::uint64_t stars = n >= (lay.limit - ((lay.limit - lay.limit_minus) & (0 - minus)));
  // The digits of N in their places (those of an N that fits: below 10^7).
  const std::uint64_t hi = (n * 3518437209u) >> 45;  // n / 10000
  const std::uint64_t digits = decimal_digits(hi | (n - hi * 10000u) << 32);
  const std::uint64_t placed =
      ((digits >> lay.frac_shift) & lay.frac_mask) | ((digits >> lay.int_shift) & lay.int_mask);
  // Blanks for the integer digits before the first that is not 0, and for
  // the units digit of a value below 1 whose leading 0 is dropped; the minus
  // sign in the last blank.
  constexpr std::uint64_t high_bits = 0x8080808080808080u;
  const std::uint64_t nonzero = ((placed & lay.upper_mask) + 0x7f7f7f7f7f7f7f7fu) & high_bits;
  std::uint64_t seen = nonzero | nonzero << 8;
  seen |= seen << 16;
  seen |= seen << 32;  // byte j: a digit that is not 0 in bytes 0 to j
  const std::uint64_t leading = (~seen & lay.upper_mask & high_bits) >> 7;
  const std::uint64_t drop = (n < lay.one) & (minus == lay.drop_minus);
  const std::uint64_t blank = leading * 0xffu | (lay.units_mask & (0 - drop));
  const std::uint64_t sign = blank & ~(blank >> 8) & (0 - minus);
  constexpr std::uint64_t blanks = 0x2020202020202020u, asterisks = 0x2a2a2a2a2a2a2a2au;
  const std::uint64_t text = (((placed | lay.characters) & ~blank) | (blanks & blank)) + (sign & 0x0d0d0d0d0d0d0d0du);
  // Asterisks when it does not fit, chosen with a mask rather than a branch
  // (which is not predicted when the field's values are near its limit).
  return {text ^ ((text ^ asterisks) & (0 - stars)), slow};
}

}  // namespace gmpe::field_kernels
