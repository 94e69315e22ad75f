#pragma once
// The number fields over lanes: put_sci's and put_fixed's common path
// (common/fields.h) for a block of values, each field the bytes the scalar
// routine writes; the values the common path does not take go to the scalar
// routine's exact path.  Lane functions (common/lanes_base.h), instantiated
// per target in lanes.cpp.  Internal to the library: not installed.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/fields.h"
#include "common/lanes_base.h"

namespace gmpe::lanes {

namespace {  // (internal linkage, as the kernels')

inline constexpr int max_fixed_width = 8;  // the fixed-point fields formed over lanes: one 64-bit word of text

// floor((E - 127) log10 2) for the biased binary exponent E, as put_sci
// estimates the decade of a value: 78913 / 2^18 is log10(2) to enough digits.
constexpr std::int32_t sci_decade(std::int32_t e) { return ((e - 127) * 78913) >> 18; }

// A field's text, built in a word with its first character in the lowest
// byte, in the order of memory: as it is on a little-endian processor, its
// bytes reversed on a big-endian one.
template <class U>
GMPE_LANE U text_in_memory_order(U v) {
  if constexpr (std::endian::native == std::endian::big) {
    if constexpr (sizeof(U) == 8) return __builtin_bswap64(v);
    if constexpr (sizeof(U) == 2) return __builtin_bswap16(v);
  }
  return v;
}

// The scalings of the fields, as tables indexed by 64-bit integers.
struct field_tables {
  // The scientific field's scaling by the biased binary exponent E of a
  // normal float (common/fields.cpp, put_sci): 10^(3 - k(E)); 1 for E = 0
  // and 255, which the field's exact path takes.
  double sci_p10_k[256];
  double p10_fixed[max_fixed_width];  // 10^d, d < max_fixed_width: the fixed-point field's scalings
};
inline void fill_field_tables(field_tables& t) {
  t.sci_p10_k[0] = t.sci_p10_k[255] = 1.0;
  for (int e = 1; e <= 254; ++e) t.sci_p10_k[e] = pow10_double(3 - sci_decade(e));
  for (int d = 0; d < max_fixed_width; ++d) t.p10_fixed[d] = pow10_double(d);
}

// The four decimal digits of x < 10000, lowest first, as divisions by
// constants (multiplications and shifts, exact for x < 10000), in the
// integer width of the caller's lanes.
template <class U>
GMPE_LANE void four_digits(U x, U& d0, U& d1, U& d2, U& d3) {
  d3 = (x * 8389u) >> 23;  // x / 1000
  const U r3 = x - d3 * 1000u;
  d2 = (r3 * 5243u) >> 19;  // r3 / 100
  const U r2 = r3 - d2 * 100u;
  d1 = (r2 * 103u) >> 10;  // r2 / 10
  d0 = r2 - d1 * 10u;
}

// Scientific fields (put_sci): the common path of put_sci, lane by lane, for
// a block of values.  A lane gets the field's first eight characters in
// head (first character in the lowest byte) and the last two in tail, or
// slow = 1 when put_sci would take its exact path: zero, a subnormal, NaN, an
// infinity, a product within 1e-6 of a tie, or one that rounds up to 10000.
// The digits are divisions by constants as multiplications and shifts, exact
// in the ranges they are used in (n < 10000, exponents below 100).
// (The values come as their bits, and the tables are indexed by 64-bit
// integers, so that the compiler finds vector types for the loads.)
GMPE_LANE void sci_block(const field_tables& tb, const std::uint32_t* v, std::uint64_t* head, std::uint16_t* tail,
                         std::int32_t* slow) {
  for (std::size_t i = 0; i < block; ++i) {
    const std::uint32_t bits = v[i];
    const std::uint32_t e = (bits >> 23) & 0xffu;
    const bool special = e - 1 >= 254;
    const std::int32_t k = sci_decade(static_cast<std::int32_t>(e));
    const double a = special ? 1000.0 : static_cast<double>(float_of(bits & 0x7fffffffu));
    const double y_k = a * tb.sci_p10_k[static_cast<std::int64_t>(e)];
    // a * 10^(2 - k) to a few units in the last place of the double (one
    // table load less): the test for a tie below has a far wider margin.
    const double y_k1 = y_k * 0.1;
    const bool up = y_k >= 10000.0;
    const double y = up ? y_k1 : y_k;  // 1000 <= y < 10000, to the double's precision
    const std::int32_t nf = static_cast<std::int32_t>(y);
    const double frac = y - static_cast<double>(nf);
    const std::uint32_t n = static_cast<std::uint32_t>(nf) + (frac > 0.5);
    slow[i] = special | (abs_of(frac - 0.5) < 1e-6) | (n == 10000);
    std::uint32_t d0, d1, d2, d3;  // the thousands first
    four_digits(n, d3, d2, d1, d0);
    const std::int32_t kk = k + up;
    const std::uint32_t ak = static_cast<std::uint32_t>(kk < 0 ? -kk : kk);
    const std::uint32_t e1 = (ak * 205u) >> 11;  // ak / 10
    const std::uint32_t e2 = ak - e1 * 10u;
    const std::uint64_t sign = (bits >> 31) != 0 ? '-' : ' ';
    const std::uint64_t exponent_sign = kk < 0 ? '-' : '+';
    head[i] = sign | std::uint64_t{'0' + d0} << 8 | std::uint64_t{'.'} << 16 | std::uint64_t{'0' + d1} << 24 |
              std::uint64_t{'0' + d2} << 32 | std::uint64_t{'0' + d3} << 40 | std::uint64_t{'E'} << 48 |
              exponent_sign << 56;
    tail[i] = static_cast<std::uint16_t>(('0' + e1) | ('0' + e2) << 8);
  }
}

// The values of a block of fields, v[0..count), as floats and as their
// bits; the lanes past count hold 1, which takes every field's common path.
GMPE_LANE void field_values(const float* v, std::size_t count, float* x, std::uint32_t* bits) {
  for (std::size_t i = 0; i < block; ++i) x[i] = i < count ? v[i] : 1.0f;
  std::memcpy(bits, x, block * sizeof(float));
}

// The fields of v[0..n), field i at out + i * stride.
GMPE_LANE void sci_fields_all(const field_tables& tb, const float* v, std::size_t n, char* out, std::size_t stride) {
  for (std::size_t first = 0; first < n; first += block) {
    const std::size_t count = n - first < block ? n - first : block;
    float x[block];
    std::uint32_t bits[block];
    field_values(v + first, count, x, bits);
    std::uint64_t head[block];
    std::uint16_t tail[block];
    std::int32_t slow[block];
    sci_block(tb, bits, head, tail, slow);
    char* at = out + first * stride;
    for (std::size_t i = 0; i < count; ++i, at += stride) {
      if (slow[i] != 0) {
        put_sci_exact(at, x[i]);
        continue;
      }
      const std::uint64_t h = text_in_memory_order(head[i]);
      const std::uint16_t t = text_in_memory_order(tail[i]);
      std::memcpy(at, &h, 8);
      std::memcpy(at + 8, &t, 2);
    }
  }
}

// x shifted left by k < 8 bytes, as shifts by constants under masks of the
// bits of k (the compiler makes no vector shifts by amounts that vary from
// lane to lane of these, nor of selections on the bits).
GMPE_LANE std::uint64_t shifted_bytes(std::uint64_t x, std::uint64_t k) {
  std::uint64_t m = 0 - (k & 1);
  x = ((x << 8) & m) | (x & ~m);
  m = 0 - ((k >> 1) & 1);
  x = ((x << 16) & m) | (x & ~m);
  m = 0 - ((k >> 2) & 1);
  return ((x << 32) & m) | (x & ~m);
}

// Fixed-point fields (put_fixed) of width w <= max_fixed_width and 1 <= d < w
// decimals: put_fixed's common path, lane by lane, for a block of values.  A
// lane gets the field's text in word (first character in the lowest byte,
// w characters), or slow = 1 when put_fixed would go another way: NaN, an
// infinity, a product |v| * 10^d of 10^9 or more, or one within 1e-6 of a tie.
// The field holds N = |v| * 10^d rounded to an integer as
// [-] [integer digits] . [d digits], right-aligned, the leading 0 of a value
// below 1 dropped when only it does not fit, asterisks when the rest does not.
// The width is a constant of the code, so that the compiler folds the placing
// of the characters (fixed_fields_all chooses the function).
template <int w>
GMPE_LANE void fixed_block(const field_tables& tb, int d, const std::uint32_t* v, std::uint64_t* word,
                           std::int32_t* slow) {
  static_assert(2 <= w && w <= max_fixed_width);
  const double scale = tb.p10_fixed[d];
  constexpr std::uint64_t uw = static_cast<std::uint64_t>(w);
  const std::uint64_t ud = static_cast<std::uint64_t>(d);
  // The characters of N with its point, position p from the right end of the
  // field going to byte w - 1 - p of the word: digit p of N for p < d, the
  // point at d, digit p - 1 beyond; as masks (all ones or zero) and shifts
  // that are the same for every lane.
  std::uint64_t on[max_fixed_width], frac_digit[max_fixed_width], point[max_fixed_width], int_digit[max_fixed_width],
      shift[max_fixed_width];
  for (std::uint64_t p = 0; p < max_fixed_width; ++p) {
    on[p] = 0 - std::uint64_t{p < uw};
    frac_digit[p] = 0 - std::uint64_t{p < ud};
    point[p] = 0 - std::uint64_t{p == ud};
    int_digit[p] = 0 - std::uint64_t{p > ud};
    shift[p] = p < uw ? 8 * (uw - 1 - p) : 0;
  }
  constexpr std::uint64_t blanks = 0x2020202020202020u, asterisks = 0x2a2a2a2a2a2a2a2au,
                          minuses = 0x2d2d2d2d2d2d2d2du;
  for (std::size_t i = 0; i < block; ++i) {
    const std::uint32_t bits = v[i];
    const bool special = ((bits >> 23) & 0xffu) == 0xffu;
    const double a = special ? 0.0 : static_cast<double>(float_of(bits & 0x7fffffffu));
    const double y = a * scale;
    const bool in_range = y < 1e9;
    const std::int32_t ni = static_cast<std::int32_t>(in_range ? y : 0.0);
    const double frac = y - static_cast<double>(ni);
    slow[i] = special | !in_range | (abs_of(frac - 0.5) < 1e-6);
    const std::uint64_t n = static_cast<std::uint64_t>(ni) + (frac > 0.5);  // below 10^9 + 1
    // Its digits at positions 0 to 7 from the right, and how many it has.
    const std::uint64_t hi = (n * 3518437209u) >> 45;  // n / 10000
    const std::uint64_t top = (hi * 3518437209u) >> 45;
    std::uint64_t g0, g1, g2, g3, g4, g5, g6, g7;
    four_digits(n - hi * 10000u, g0, g1, g2, g3);
    four_digits(hi - top * 10000u, g4, g5, g6, g7);
    const std::uint64_t digits = 1 + (n >= 10u) + (n >= 100u) + (n >= 1000u) + (n >= 10000u) + (n >= 100000u) +
                                 (n >= 1000000u) + (n >= 10000000u) + (n >= 100000000u) + (n >= 1000000000u);
    const bool below_one = digits <= ud;  // the integer part is 0
    const std::uint64_t int_digits = below_one ? 1 : digits - ud;
    const std::uint64_t minus = bits > 0x80000000u;  // negative and not -0
    std::uint64_t len = minus + int_digits + 1 + ud;
    const bool lead_zero = !(len == uw + 1 && below_one);
    len -= !lead_zero;
    const bool stars = len > uw;
    const std::uint64_t kept = ud + (lead_zero ? int_digits : 0) + 1;  // characters of N kept, from the right
    const std::uint64_t gd[max_fixed_width + 1] = {0, g0, g1, g2, g3, g4, g5, g6, g7};  // gd[p + 1]: digit p
    std::uint64_t text = 0;
    for (std::size_t p = 0; p < max_fixed_width; ++p) {
      const std::uint64_t ch = (frac_digit[p] & ('0' + gd[p + 1])) | (point[p] & '.') | (int_digit[p] & ('0' + gd[p]));
      text |= (on[p] & ch) << shift[p];
    }
    // The kept characters are bytes w - kept to w - 1: blanks before them,
    // and the minus sign just before them.
    const std::uint64_t first = (uw - kept) & (max_fixed_width - 1);  // in range when the field fits
    const std::uint64_t keep = shifted_bytes(~std::uint64_t{0}, first);
    text = (text & keep) | (blanks & ~keep);
    const std::uint64_t sign = first == 0 ? 0 : shifted_bytes(0xff, first - 1);
    text = minus != 0 ? (text & ~sign) | (minuses & sign) : text;
    word[i] = stars ? asterisks : text;
  }
}

// The fields of v[0..n), field i at out + i * stride.
template <int w>
GMPE_LANE void fixed_fields_w(const field_tables& tb, int d, const float* v, std::size_t n, char* out,
                              std::size_t stride) {
  constexpr std::size_t width = static_cast<std::size_t>(w);
  for (std::size_t first = 0; first < n; first += block) {
    const std::size_t count = n - first < block ? n - first : block;
    float x[block];
    std::uint32_t bits[block];
    field_values(v + first, count, x, bits);
    std::uint64_t word[block];
    std::int32_t slow[block];
    fixed_block<w>(tb, d, bits, word, slow);
    char* at = out + first * stride;
    for (std::size_t i = 0; i < count; ++i, at += stride) {
      if (slow[i] != 0) {
        put_fixed(at, w, d, x[i]);
      } else if (width >= 4) {  // two moves of four characters, which may overlap
        const std::uint64_t text = text_in_memory_order(word[i]);
        const char* t = reinterpret_cast<const char*>(&text);
        std::memcpy(at, t, 4);
        std::memcpy(at + width - 4, t + width - 4, 4);
      } else {
        const std::uint64_t text = text_in_memory_order(word[i]);
        const char* t = reinterpret_cast<const char*>(&text);
        for (std::size_t k = 0; k < width; ++k) at[k] = t[k];
      }
    }
  }
}

// fixed_fields_w for width w and d decimals, 1 <= d < w <= max_fixed_width.
GMPE_LANE void fixed_fields_all(const field_tables& tb, int w, int d, const float* v, std::size_t n, char* out,
                                std::size_t stride) {
  static_assert(max_fixed_width == 8);
  switch (w) {
    case 2: return fixed_fields_w<2>(tb, d, v, n, out, stride);
    case 3: return fixed_fields_w<3>(tb, d, v, n, out, stride);
    case 4: return fixed_fields_w<4>(tb, d, v, n, out, stride);
    case 5: return fixed_fields_w<5>(tb, d, v, n, out, stride);
    case 6: return fixed_fields_w<6>(tb, d, v, n, out, stride);
    case 7: return fixed_fields_w<7>(tb, d, v, n, out, stride);
    case 8: return fixed_fields_w<8>(tb, d, v, n, out, stride);
    default:
      for (std::size_t i = 0; i < n; ++i) put_fixed(out + i * stride, w, d, v[i]);  // not a width the lanes take
  }
}

// The scalar routines, field by field (the portable target).
GMPE_LANE void sci_fields_scalar(const field_tables&, const float* v, std::size_t n, char* out, std::size_t stride) {
  for (std::size_t i = 0; i < n; ++i) put_sci(out + i * stride, v[i]);
}
GMPE_LANE void fixed_fields_scalar(const field_tables&, int w, int d, const float* v, std::size_t n, char* out, std::size_t stride) {
  for (std::size_t i = 0; i < n; ++i) put_fixed(out + i * stride, w, d, v[i]);
}

}  // namespace

}  // namespace gmpe::lanes
