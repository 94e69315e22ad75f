// The number fields.
//
// A finite float is v = m * 2^q with an integer m below 2^24.  A field with n
// digits after the point (3 in the scientific field, after scaling to
// 1 <= |v| < 10) holds N = |v| * 10^s rounded half to even to an integer.  The
// product is formed in double precision, where its relative error is below
// 2.3e-16; that decides the rounding unless the fraction lies within the tie
// window of one half, and then N is computed exactly with integers
// (scaled_round).  The common paths of the scientific field and of the
// narrow fixed-point fields are the kernels of common/fields_kernels.h, which
// the lanes share.  Values outside the range of the fast paths go to the
// exact decimal expansion of m * 2^q in integers (exact_expansion), rounded
// half to even at the digit the field needs.  bench/check_fields compares
// every float against the C library.
#include "common/fields.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/bit_cast.h"
#include "common/fatal.h"
#include "common/fields_kernels.h"
#include "common/u128.h"

namespace gmpe {

namespace {

// The text routines build a field, or a piece of one, in a register with its
// first character in the lowest byte, and store it with store_text, which
// puts it in memory in that order whatever the processor's byte order.
using field_kernels::store_text;

void fill(char* out, int width, char ch) { std::memset(out, ch, static_cast<std::size_t>(width)); }

// n <= 32 bytes from src to dst, as at most two fixed-size moves that may
// overlap: the length of a field is the same at every call from one place, so
// the branches here are predicted, unlike the set-up of a general copy.
void copy_short(char* dst, const char* src, std::size_t n) {
  if (n >= 16) {
    std::memcpy(dst, src, 16);
    std::memcpy(dst + n - 16, src + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(dst, src, 8);
    std::memcpy(dst + n - 8, src + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(dst, src, 4);
    std::memcpy(dst + n - 4, src + n - 4, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
  }
}

// Right-align text in the field, or asterisks when it is too long.
void place(char* out, int width, std::string_view t) {
  if (t.size() > static_cast<std::size_t>(width)) {
    fill(out, width, '*');
    return;
  }
  const std::size_t pad = static_cast<std::size_t>(width) - t.size();
  if (width <= 32) {
    char buf[32];
    std::memset(buf, ' ', sizeof buf);
    std::memcpy(buf + sizeof buf - t.size(), t.data(), t.size());
    copy_short(out, buf + sizeof buf - width, static_cast<std::size_t>(width));
    return;
  }
  std::memset(out, ' ', pad);
  std::memcpy(out + pad, t.data(), t.size());
}

// NaN and the infinities; true when v is one of them.
bool put_special(char* out, int width, float v) {
  if (std::isnan(v)) {
    place(out, width, "NaN");
    return true;
  }
  if (std::isinf(v)) {
    if (width >= 9) {
      place(out, width, v < 0 ? "-Infinity" : "Infinity");
    } else {
      place(out, width, v < 0 ? "-Inf" : "Inf");
    }
    return true;
  }
  return false;
}

// A finite float as m * 2^q with m an integer below 2^24.
struct binary_value {
  std::uint32_t m;
  int q;
  bool negative;
};

binary_value decompose(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const int biased = static_cast<int>((bits >> 23) & 0xffu);
  const std::uint32_t frac = bits & 0x7fffffu;
  if (biased == 0) return {frac, -149, (bits >> 31) != 0};
  return {frac | 0x800000u, biased - 150, (bits >> 31) != 0};
}

constexpr auto pow10_u64 = [] {
  std::array<std::uint64_t, 20> t{};
  t[0] = 1;
  for (std::size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * 10;
  return t;
}();

using wide::u128;

constexpr u128 pow5(int s) {
  u128 p = 1;
  for (int i = 0; i < s; ++i) p *= 5;
  return p;
}
constexpr int max_scale = 38;  // m * 5^38 still fits 128 bits
constexpr auto pow5_table = [] {
  std::array<u128, max_scale + 1> t{};
  for (int s = 0; s <= max_scale; ++s) t[static_cast<std::size_t>(s)] = pow5(s);
  return t;
}();

// Round half to even of the exact value m * 2^q * 10^s to an integer; false
// when that cannot be done exactly in the integer widths used here (the caller
// then uses the general conversion).  floor_out is the value before rounding.
bool scaled_round(std::uint32_t m, int q, int s, std::uint64_t& rounded, std::uint64_t& floor_out) {
  if (s >= 0) {
    // m * 5^s * 2^(q + s): a binary fraction, rounded with shifts alone.
    if (s > max_scale) return false;
    const u128 num = static_cast<u128>(m) * pow5_table[static_cast<std::size_t>(s)];
    const int t = q + s;
    if (t >= 0) {
      if (t > 40) return false;
      const u128 n = num << t;
      if (n >> 64) return false;
      rounded = floor_out = static_cast<std::uint64_t>(n);
      return true;
    }
    const int sh = -t;
    if (sh >= 128) {  // below 2^-16: rounds to 0
      rounded = floor_out = 0;
      return true;
    }
    const u128 n = num >> sh;
    if (n >> 64) return false;
    const u128 rem = num - (n << sh);
    const u128 half = static_cast<u128>(1) << (sh - 1);
    std::uint64_t k = static_cast<std::uint64_t>(n);
    floor_out = k;
    if (rem > half || (rem == half && (k & 1u))) ++k;
    rounded = k;
    return true;
  }
  // m * 2^q / 10^u with u = -s: one 64-bit division.
  const int u = -s;
  if (u > 19) return false;
  std::uint64_t num, den;
  if (q >= 0) {
    if (q > 39) return false;
    num = static_cast<std::uint64_t>(m) << q;
    den = pow10_u64[u];
  } else {
    if (-q > 63 || pow10_u64[u] > (~std::uint64_t{0} >> -q)) return false;
    num = m;
    den = pow10_u64[u] << -q;
  }
  std::uint64_t k = num / den;
  const std::uint64_t rem = num - k * den;
  floor_out = k;
  if (rem > den - rem || (rem == den - rem && (k & 1u))) ++k;
  rounded = k;
  return true;
}

// 10^s for s = -38 .. 48 as the nearest doubles.
constexpr int p10_min = -38, p10_max = 48;
constexpr double p10_double[p10_max - p10_min + 1] = {
    1e-38,
    1e-37,
    1e-36,
    1e-35,
    1e-34,
    1e-33,
    1e-32,
    1e-31,
    1e-30,
    1e-29,
    1e-28,
    1e-27,
    1e-26,
    1e-25,
    1e-24,
    1e-23,
    1e-22,
    1e-21,
    1e-20,
    1e-19,
    1e-18,
    1e-17,
    1e-16,
    1e-15,
    1e-14,
    1e-13,
    1e-12,
    1e-11,
    1e-10,
    1e-9,
    1e-8,
    1e-7,
    1e-6,
    1e-5,
    1e-4,
    1e-3,
    1e-2,
    1e-1,
    1e0,
    1e1,
    1e2,
    1e3,
    1e4,
    1e5,
    1e6,
    1e7,
    1e8,
    1e9,
    1e10,
    1e11,
    1e12,
    1e13,
    1e14,
    1e15,
    1e16,
    1e17,
    1e18,
    1e19,
    1e20,
    1e21,
    1e22,
    1e23,
    1e24,
    1e25,
    1e26,
    1e27,
    1e28,
    1e29,
    1e30,
    1e31,
    1e32,
    1e33,
    1e34,
    1e35,
    1e36,
    1e37,
    1e38,
    1e39,
    1e40,
    1e41,
    1e42,
    1e43,
    1e44,
    1e45,
    1e46,
    1e47,
    1e48};

// Round half to even of |v| * 10^s, decided in double precision where the
// double product (relative error below 2.3e-16) is far enough from a tie;
// otherwise exactly with integers.  The product is bounded so that its error
// stays inside the tie window.
bool fast_scaled_round(float v, const binary_value& b, int s, std::uint64_t& rounded, std::uint64_t& floor_out) {
  if (s >= p10_min && s <= p10_max) {
    const double y = std::fabs(static_cast<double>(v)) * p10_double[s - p10_min];
    if (y < field_kernels::fixed_product_limit) {
      const std::int64_t ni = static_cast<std::int64_t>(y);
      const std::uint64_t n = static_cast<std::uint64_t>(ni);
      const double frac = y - static_cast<double>(ni);
      if (!field_kernels::near_tie(frac)) {
        floor_out = n;
        rounded = n + (frac > 0.5);
        return true;
      }
    }
  }
  return scaled_round(b.m, b.q, s, rounded, floor_out);
}


// v / 10^d for d = 0 to 9, each a division by a constant (a multiplication).
std::uint64_t divide_by_pow10(std::uint64_t v, int d) {
  switch (d) {
    case 1: return v / 10;
    case 2: return v / 100;
    case 3: return v / 1000;
    case 4: return v / 10000;
    case 5: return v / 100000;
    case 6: return v / 1000000;
    case 7: return v / 10000000;
    case 8: return v / 100000000;
    case 9: return v / 1000000000;
    default: return v;
  }
}

// The last n digits of v, two at a time from the right.
void put_digits(char* out, std::uint64_t v, int n) {
  for (; n >= 2; n -= 2) {
    const std::uint64_t q = v / 100;
    store_text(out + n - 2, static_cast<std::uint16_t>(field_kernels::digit_pairs[v - q * 100]));
    v = q;
  }
  if (n == 1) out[0] = static_cast<char>('0' + v % 10);
}

// The exact decimal expansion of m 2^q (m > 0, below 2^27): the digits of the
// integer D = m 5^-q with e = q when q < 0, D = m 2^q with e = 0 otherwise, so
// that the value is D 10^e.  D is formed in limbs of nine decimal digits.
// Every float has one: a subnormal's D has at most 112 digits.
struct exact_decimal {
  // D, its first digit not 0: room for every limb of the expansion (16, the
  // top one of at most 10 digits), so that no write can pass the end, though
  // a float's D takes at most 13 limbs.
  char digits[10 + 15 * 9];
  int len;
  int exp;  // e
  // The power of ten of the first digit.
  int lead() const { return exp + len - 1; }
};

exact_decimal exact_expansion(std::uint32_t m, int q) {
  constexpr std::uint64_t base = 1000000000;
  std::uint32_t limb[16] = {};
  int n = 1;
  limb[0] = m % base;
  if (m >= base) limb[n++] = m / base;
  // D times f (below 2^31) in place.
  auto times = [&](std::uint64_t f) {
    std::uint64_t carry = 0;
    for (int i = 0; i < n; ++i) {
      const std::uint64_t t = limb[i] * f + carry;
      carry = t / base;
      limb[i] = static_cast<std::uint32_t>(t - carry * base);
    }
    if (carry != 0) limb[n++] = static_cast<std::uint32_t>(carry);
  };
  exact_decimal x;
  if (q < 0) {
    int k = -q;
    for (; k >= 13; k -= 13) times(1220703125);  // 5^13
    std::uint64_t f = 1;
    for (; k > 0; --k) f *= 5;
    times(f);
    x.exp = q;
  } else {
    int k = q;
    for (; k >= 30; k -= 30) times(std::uint64_t{1} << 30);
    times(std::uint64_t{1} << k);
    x.exp = 0;
  }
  // The top limb without its leading zeros, then nine digits a limb.
  char top[10];
  int t = 0;
  for (std::uint32_t v = limb[n - 1]; v != 0; v /= 10) top[t++] = static_cast<char>('0' + v % 10);
  x.len = 0;
  while (t > 0) x.digits[x.len++] = top[--t];
  for (int i = n - 2; i >= 0; --i) {
    std::uint32_t v = limb[i];
    for (int j = 8; j >= 0; --j) {
      x.digits[x.len + j] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    x.len += 9;
  }
  return x;
}

// x rounded half to even to a multiple of 10^r, as the digits of the
// multiple (none when it is 0): the C library's rounding of "%.*E" and "%.*f".
std::string round_at(const exact_decimal& x, int r) {
  const int kept = x.exp + x.len - r;  // digits of x at 10^r and above
  if (kept >= x.len) {
    std::string k(x.digits, static_cast<std::size_t>(x.len));
    k.append(static_cast<std::size_t>(kept - x.len), '0');
    return k;
  }
  if (kept < 0) return {};  // below 10^(r-1)
  std::string k(x.digits, static_cast<std::size_t>(kept));
  const char first = x.digits[kept];  // of the part dropped
  bool rest = false;
  for (int i = kept + 1; i < x.len && !rest; ++i) rest = x.digits[i] != '0';
  const bool odd = kept > 0 && ((x.digits[kept - 1] - '0') & 1) != 0;
  if (first > '5' || (first == '5' && (rest || odd))) {
    std::size_t i = k.size();
    while (i > 0 && k[i - 1] == '9') k[--i] = '0';
    if (i == 0) {
      k.insert(k.begin(), '1');
    } else {
      ++k[i - 1];
    }
  }
  return k;
}

// The comparison of two positive decimals d 10^e, their first digits not 0.
int compare_decimal(const char* a, int a_len, int a_exp, const char* b, int b_len, int b_exp) {
  const int a_lead = a_exp + a_len - 1, b_lead = b_exp + b_len - 1;
  if (a_lead != b_lead) return a_lead < b_lead ? -1 : 1;
  for (int i = 0; i < a_len || i < b_len; ++i) {
    const char da = i < a_len ? a[i] : '0', db = i < b_len ? b[i] : '0';
    if (da != db) return da < db ? -1 : 1;
  }
  return 0;
}

// The general conversion, for the values the exact fast path does not cover
// (finite, not zero): "%.3E" of the exact value.
void put_sci_general(char* out, float v) {
  const binary_value b = decompose(v);
  const exact_decimal x = exact_expansion(b.m, b.q);
  int e = x.lead();
  const std::string k = round_at(x, e - 3);
  if (k.size() == 5) ++e;  // 9.9995 .. up to 10.000: 1.000 a decade up
  out[0] = b.negative ? '-' : ' ';
  out[1] = k[0];
  out[2] = '.';
  std::memcpy(out + 3, k.data() + 1, 3);
  out[6] = 'E';
  out[7] = e < 0 ? '-' : '+';
  const int a = e < 0 ? -e : e;  // at most 45
  out[8] = static_cast<char>('0' + a / 10);
  out[9] = static_cast<char>('0' + a % 10);
}

// A scientific field's text (field_kernels::sci_text) into the field.
void put_sci_text(char* out, const field_kernels::sci_text& t) {
  store_text(out, t.head);
  store_text(out + 8, t.tail);
}

}  // namespace

// Every case with integers only: NaN, the infinities, zero, subnormals, and
// the values whose double product lies too near a tie.
[[gnu::noinline]] void put_sci_exact(char* out, float v) {
  if (put_special(out, sci_width, v)) return;
  if (v == 0.0f) {
    std::memcpy(out, " 0.000E+00", 10);  // negative zero too
    return;
  }
  const binary_value b = decompose(v);
  int k = field_kernels::decade_estimate(31 - __builtin_clz(b.m) + b.q);
  std::uint64_t n, n_floor;
  if (!scaled_round(b.m, b.q, 3 - k, n, n_floor)) return put_sci_general(out, v);
  if (n_floor >= 10000) {
    ++k;
    if (!scaled_round(b.m, b.q, 3 - k, n, n_floor)) return put_sci_general(out, v);
  }
  if (n == 10000) {
    n = 1000;
    ++k;
  }
  put_sci_text(out, field_kernels::sci_field_text(b.negative, static_cast<std::uint32_t>(n), k));
}

double pow10_double(int s) { return p10_double[s - p10_min]; }

namespace {

// The scientific field's scalings as its kernel reads them: 10^(3 - k(E))
// by the biased binary exponent E of a normal float (1 for 0 and 255), with
// which 10^k(E) or 10^(k(E)+1) is the decade of the value
// (field_kernels::sci_decade).
constexpr auto sci_scale_table = [] {
  std::array<double, 256> t{};
  t[0] = t[255] = 1.0;
  for (int e = 1; e <= 254; ++e) t[static_cast<std::size_t>(e)] = p10_double[3 - field_kernels::sci_decade(e) - p10_min];
  return t;
}();
struct scale_columns {
  [[gnu::always_inline]] double sci_scale(std::int64_t e) const { return sci_scale_table[static_cast<std::size_t>(e)]; }
};

// The layouts of the fixed-point fields that field_kernels::fixed_common
// takes, width w and d decimals with 1 <= d < w <= fixed_width_max, at
// [w][d].
constexpr auto fixed_layouts = [] {
  constexpr std::size_t wmax = field_kernels::fixed_width_max;
  std::array<std::array<field_kernels::fixed_layout, wmax>, wmax + 1> t{};
  for (std::size_t w = 2; w <= wmax; ++w) {
    for (std::size_t d = 1; d < w; ++d) {
      t[w][d] = field_kernels::fixed_layout_of(p10_double[static_cast<int>(d) - p10_min], w, d);
    }
  }
  return t;
}();

}  // namespace

// The four significant digits are the exact binary value rounded half to even
// at the fourth digit, as a correctly rounded "%.3E" gives them.
//
// This is the hottest routine of the toolkit, so the common path (a normal
// float away from a tie) is one short chain with no unpredictable branch
// (field_kernels::sci_common).  Everything else goes to put_sci_exact.
void put_sci(char* out, float v) {
  const field_kernels::sci_text t = field_kernels::sci_common(scale_columns{}, bit_cast<std::uint32_t>(v));
  if (t.slow) return put_sci_exact(out, v);
  put_sci_text(out, t);
}

// "%.*f" of the exact value (a negative count of decimals taken as 6),
// without the negative zero.
std::string fixed_text(float v, int decimals) {
  if (v == 0.0f) v = 0.0f;
  const bool negative = std::signbit(v);
  if (std::isnan(v)) return negative ? "-nan" : "nan";
  if (std::isinf(v)) return negative ? "-inf" : "inf";
  if (decimals < 0) decimals = 6;
  const binary_value b = decompose(v);
  std::string k = b.m == 0 ? std::string() : round_at(exact_expansion(b.m, b.q), -decimals);
  const std::size_t d = static_cast<std::size_t>(decimals);
  if (k.size() < d + 1) k.insert(0, d + 1 - k.size(), '0');
  std::string t = negative ? "-" : "";
  t.append(k, 0, k.size() - d);
  if (d > 0) {
    t += '.';
    t.append(k, k.size() - d, d);
  }
  return t;
}

namespace {

// put_fixed for every field and value, with integers where the double
// product does not decide the rounding.
[[gnu::noinline]] void put_fixed_other(char* out, int width, int decimals, float v) {
  if (put_special(out, width, v)) return;
  if (decimals >= 0 && decimals <= 9) {
    const binary_value b = decompose(v);
    std::uint64_t n, n_floor;
    if (b.m == 0) n = 0;
    if (b.m == 0 || fast_scaled_round(v, b, decimals, n, n_floor)) {
      // n is the value in units of the last decimal; as text: [-] int . frac
      const std::uint64_t scale = pow10_u64[decimals];
      const std::uint64_t ip = divide_by_pow10(n, decimals);
      // Digits of ip (1 for 0): t or t + 1, with t the decade estimate of
      // the bit width of ip1 (10^(t-1) < ip1 < 10^(t+1)).
      const std::uint64_t ip1 = ip | 1;  // the same number of digits
      const int t = field_kernels::decade_estimate(std::bit_width(ip1));
      int int_digits = t + 1 - (ip1 < pow10_u64[static_cast<std::size_t>(t)]);
      const bool minus = b.negative && v != 0.0f;
      bool lead_zero = true;
      int len = (minus ? 1 : 0) + int_digits + 1 + decimals;
      if (len == width + 1 && ip == 0) {  // only the leading 0 does not fit
        lead_zero = false;
        --len;
      }
      if (len > width) {
        fill(out, width, '*');
        return;
      }
      // Built right-aligned in a blank buffer, then moved into the field.
      char buf[32];
      std::memset(buf, ' ', sizeof buf);
      char* p = buf + sizeof buf - decimals;
      put_digits(p, n - ip * scale, decimals);
      *--p = '.';
      if (lead_zero) {
        p -= int_digits;
        put_digits(p, ip, int_digits);
      }
      if (minus) *--p = '-';
      if (width <= 32) {
        copy_short(out, buf + sizeof buf - width, static_cast<std::size_t>(width));
      } else {
        std::memset(out, ' ', static_cast<std::size_t>(width - len));
        std::memcpy(out + width - len, p, static_cast<std::size_t>(len));
      }
      return;
    }
  }
  std::string t = fixed_text(v, decimals);
  if (t.size() == static_cast<std::size_t>(width) + 1) {
    // Only the leading 0 does not fit: drop it (0.50 -> .50, -0.50 -> -.50).
    if (t.compare(0, 2, "0.") == 0) {
      t.erase(0, 1);
    } else if (t.compare(0, 3, "-0.") == 0) {
      t.erase(1, 1);
    }
  }
  place(out, width, t);
}

}  // namespace

// The common path, for the fields of at most field_kernels::fixed_width_max
// characters with at least one decimal, is field_kernels::fixed_common; the
// others and the values it leaves go to put_fixed_other.
void put_fixed(char* out, int width, int decimals, float v) {
  if (width <= field_kernels::fixed_width_max && decimals >= 1 && decimals < width) {
    const std::size_t w = static_cast<std::size_t>(width);
    const field_kernels::fixed_text t = field_kernels::fixed_common(
        fixed_layouts[w][static_cast<std::size_t>(decimals)], bit_cast<std::uint32_t>(v));
    if (t.slow == 0) {
      char text[8];
      store_text(text, t.word);
      copy_short(out, text, w);
      return;
    }
  }
  put_fixed_other(out, width, decimals, v);
}

namespace {

// The common case of put_int: a field of at most 8 characters and a value
// whose text fits 8, formed in a register with blanks before it (the first
// character in the lowest byte: the field is its last `width` bytes) and
// stored at once.  Returns false for the others.
bool put_short_int(char* out, int width, std::int32_t v) {
  if (width > 8 || v <= -10000000 || v >= 100000000) return false;
  std::uint32_t a = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  std::uint64_t text = 0x2020202020202020u;  // blanks; '0' + d and '-' are a blank with bits added
  int len = 0;
  do {
    const std::uint32_t q = a / 10;
    text |= std::uint64_t{0x10u + (a - q * 10)} << (8 * (7 - len));
    a = q;
    ++len;
  } while (a != 0);
  if (v < 0) {
    text |= std::uint64_t{'-' - ' '} << (8 * (7 - len));
    ++len;
  }
  if (len > width) {
    fill(out, width, '*');
    return true;
  }
  char t[8];
  store_text(t, text);
  copy_short(out, t + 8 - width, static_cast<std::size_t>(width));
  return true;
}

}  // namespace

void put_int(char* out, int width, std::int32_t v) {
  if (put_short_int(out, width, v)) return;
  char buf[16];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  place(out, width, std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
}

void line_builder::overflow() {
  stop_run(" error: internal: a line longer than " + std::to_string(capacity) + " characters", exit_stop);
}

// The fewest significant digits that read back as v, the nearest to v of
// those (ties to even), as "%f" or "%e" writes them, whichever is shorter
// (the fixed form when they are as long): std::to_chars's shortest form.
std::string free_real(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  const bool negative = std::signbit(v);
  if (v == 0.0f) return negative ? "-0" : "0";
  const binary_value b = decompose(v);
  const exact_decimal x = exact_expansion(b.m, b.q);
  // The numbers that read back as v lie between the halfway points to its
  // neighbours (in quarters of its unit in the last place: the one below is
  // nearer at a power of two), the points themselves when m is even.
  const bool nearer_below = b.m == 0x800000u && b.q > -149;
  const exact_decimal lo = exact_expansion(4 * b.m - (nearer_below ? 1 : 2), b.q - 2);
  const exact_decimal hi = exact_expansion(4 * b.m + 2, b.q - 2);
  const bool ends_in = (b.m & 1u) == 0;
  auto reads_back = [&](const std::string& k, int r) {
    const int n = static_cast<int>(k.size());
    const int c_lo = compare_decimal(k.data(), n, r, lo.digits, lo.len, lo.exp);
    const int c_hi = compare_decimal(k.data(), n, r, hi.digits, hi.len, hi.exp);
    return ends_in ? c_lo >= 0 && c_hi <= 0 : c_lo > 0 && c_hi < 0;
  };
  std::string k;
  int r = 0;
  for (int p = 1;; ++p) {  // at most 9 digits
    r = x.lead() - p + 1;
    k = round_at(x, r);
    if (reads_back(k, r)) break;
    // The neighbour of x at p digits on the other side.
    std::string other(x.digits, static_cast<std::size_t>(p));
    if (other == k) {
      std::size_t i = other.size();
      while (i > 0 && other[i - 1] == '9') other[--i] = '0';
      if (i == 0) {
        other.insert(other.begin(), '1');
      } else {
        ++other[i - 1];
      }
    }
    if (reads_back(other, r)) {
      k = other;
      break;
    }
  }
  while (k.size() > 1 && k.back() == '0') {
    k.pop_back();
    ++r;
  }
  const int n = static_cast<int>(k.size());
  const int lead = r + n - 1;
  const int lead_abs = lead < 0 ? -lead : lead;
  const int sci_len = n + (n > 1 ? 1 : 0) + 2 + (lead_abs >= 100 ? 3 : 2);
  const int fixed_len = r >= 0 ? n + r : (n + r > 0 ? n + 1 : 2 - r);
  if (fixed_len <= sci_len) {
    if (r >= 0) return fixed_text(v, 0);  // an integer: its exact digits
    std::string t = negative ? "-" : "";
    if (n + r > 0) {
      t.append(k, 0, static_cast<std::size_t>(n + r));
      t += '.';
      t.append(k, static_cast<std::size_t>(n + r));
    } else {
      t += "0.";
      t.append(static_cast<std::size_t>(-r - n), '0');
      t += k;
    }
    return t;
  }
  std::string t = negative ? "-" : "";
  t += k[0];
  if (n > 1) {
    t += '.';
    t.append(k, 1);
  }
  t += lead < 0 ? "e-" : "e+";
  if (lead_abs < 10) t += '0';
  t += std::to_string(lead_abs);
  return t;
}

}  // namespace gmpe
