// The exact sum of doubles (common/exact_sum.h).
#include "common/exact_sum.h"

#include <bit>
#include <limits>
#include <string>

#include "common/bit_cast.h"
#include "common/fatal.h"

namespace gmpe {

namespace {

constexpr std::int64_t mask32 = 0xffffffff;
constexpr std::int64_t load_limit = std::int64_t{1} << 30;  // digits below 2^62
constexpr std::int32_t top = exact_sum::digit_count - 1;

// flags_
constexpr std::uint32_t has_nan = 1, has_pos_inf = 2, has_neg_inf = 4;
// add(double) sets has_addend for each addend, and has_not_neg_zero for a finite one other than
// -0. value() needs both to tell an empty sum (+0) from one made of -0 alone (-0).
constexpr std::uint32_t has_addend = 8, has_not_neg_zero = 16;
constexpr std::uint32_t known_flags = 31;

constexpr unsigned char magic[8] = {'g', 'm', 'p', 'e', 'x', 's', 'u', 'm'};

// FNV-1a, 64 bits.
std::uint64_t check_value(const std::uint8_t* p, std::size_t n) {
  std::uint64_t h = 0xcbf29ce484222325u;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 0x100000001b3u;
  }
  return h;
}

void put(std::vector<std::uint8_t>& out, std::uint64_t v, std::int32_t bytes) {
  for (std::int32_t i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint64_t get(const std::uint8_t* p, std::int32_t bytes) {
  std::uint64_t v = 0;
  for (std::int32_t i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

[[noreturn]] void refuse(const std::string& what) {
  stop_run(" error: not an exact-sum state: " + what, exit_input);
}

}  // namespace

// Carries move upwards without changing the sum. The mask and the arithmetic shift agree for
// negative digits too: v = -1 leaves 2^32 - 1 and carries -1. The top digit is not masked, so it
// keeps the sign of the whole.
void exact_sum::normalise() {
  std::int64_t carry = 0;
  for (std::int32_t i = 0; i < top; ++i) {
    const std::int64_t v = d_[i] + carry;
    d_[i] = v & mask32;
    carry = v >> 32;  // floor division by 2^32
  }
  d_[top] += carry;
  load_ = 1;
}

void exact_sum::add(double x) {
  const auto b = bit_cast<std::uint64_t>(x);
  const bool neg = (b >> 63) != 0;
  const auto ef = static_cast<std::int32_t>((b >> 52) & 0x7ff);
  const std::uint64_t f = b & 0xfffffffffffffu;
  flags_ |= has_addend;
  if (ef == 0x7ff) {
    flags_ |= f != 0 ? has_nan : neg ? has_neg_inf : has_pos_inf;
    return;
  }
  if (ef == 0 && f == 0) {
    if (!neg) flags_ |= has_not_neg_zero;
    return;
  }
  flags_ |= has_not_neg_zero;
  // |x| = mant 2^(off - 1074)
  const std::uint64_t mant = ef != 0 ? f | (std::uint64_t{1} << 52) : f;
  // Subnormals share off = 0 with the least normal binade. For x = 1, ef = 1023 gives off = 1022
  // and mant = 2^52, hence 2^(52 + 1022 - 1074) = 1.
  const std::int32_t off = ef != 0 ? ef - 1 : 0;
  if (load_ >= load_limit) normalise();
  // The largest finite exponent gives off = 2045, so j is at most 63 and j + 2 at most 65; the two
  // digits above take only carries and merged digits.
  const std::int32_t j = off >> 5, sh = off & 31;
  // Bits pushed out past bit 63 here are not lost: p1 and p2 take them from mant itself.
  const auto p0 = static_cast<std::int64_t>((mant << sh) & mask32);
  const auto p1 = static_cast<std::int64_t>((mant >> (32 - sh)) & mask32);
  // With sh = 0 the shift would be by 64, which is undefined; the third digit then gets nothing.
  const auto p2 = static_cast<std::int64_t>(sh != 0 ? mant >> (64 - sh) : 0);
  if (neg) {
    d_[j] -= p0;
    d_[j + 1] -= p1;
    d_[j + 2] -= p2;
  } else {
    d_[j] += p0;
    d_[j + 1] += p1;
    d_[j + 2] += p2;
  }
  ++load_;
}

void exact_sum::add(const exact_sum& other) {
  exact_sum copy;
  const exact_sum* src = &other;
  // A digit of other may be near 2^62. Its normalised copy counts as a single load, which is why
  // load_ grows by one below however many addends other holds.
  if (other.load_ > 1) {
    copy = other;
    copy.normalise();
    src = &copy;
  }
  if (load_ >= load_limit) normalise();
  for (std::int32_t i = 0; i < digit_count; ++i) d_[i] += src->d_[i];
  flags_ |= src->flags_;
  ++load_;
}

double exact_sum::value() const {
  constexpr double inf = std::numeric_limits<double>::infinity();
  if ((flags_ & has_nan) != 0 || (flags_ & (has_pos_inf | has_neg_inf)) == (has_pos_inf | has_neg_inf)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if ((flags_ & has_pos_inf) != 0) return inf;
  if ((flags_ & has_neg_inf) != 0) return -inf;
  exact_sum c = *this;
  c.normalise();
  // Once normalised, the lower digits are not negative, so the top one alone decides the sign.
  const bool neg = c.d_[top] < 0;
  if (neg) {  // the magnitude
    // Negation leaves the lower digits in (-2^32, 0]; the second pass brings them back to [0,
    // 2^32), as the bit extraction below requires.
    for (auto& v : c.d_) v = -v;
    c.normalise();
  }
  const std::uint64_t sign = neg ? std::uint64_t{1} << 63 : 0;
  if (c.d_[top] != 0 || c.d_[top - 1] != 0) return neg ? -inf : inf;  // >= 2^1038
  std::int32_t h = top - 2;
  while (h >= 0 && c.d_[h] == 0) --h;
  if (h < 0) {  // exactly 0
    const bool neg_zero = (flags_ & has_addend) != 0 && (flags_ & has_not_neg_zero) == 0;
    return neg_zero ? -0.0 : 0.0;
  }
  const auto digit = [&](std::int32_t i) { return static_cast<std::uint64_t>(c.d_[i]); };
  // bit length: the magnitude is below 2^len units of 2^-1074
  const std::int32_t len = 32 * h + (64 - std::countl_zero(digit(h)));
  if (len <= 53) {
    // M 2^-1074 with M < 2^53, exact; its encoding is M itself (subnormal, or
    // the least binade)
    const std::uint64_t m = digit(0) | (h >= 1 ? digit(1) << 32 : 0);
    return bit_cast<double>(sign | m);
  }
  // bits [lo, len) of the magnitude, the guard bit below, the sticky rest
  std::int32_t lo = len - 53;
  // From an offset sh of up to 31, 53 bits can reach into a third digit; with sh = 0 two digits
  // suffice, and the third shift would be by 64.
  const auto bits_at = [&](std::int32_t pos, std::int32_t n) {
    const std::int32_t j = pos >> 5, sh = pos & 31;
    std::uint64_t w = digit(j) >> sh;
    if (j + 1 < digit_count) w |= digit(j + 1) << (32 - sh);
    if (sh != 0 && j + 2 < digit_count) w |= digit(j + 2) << (64 - sh);
    return w & ((std::uint64_t{1} << n) - 1);
  };
  std::uint64_t m = bits_at(lo, 53);
  const std::int32_t g = lo - 1;
  const bool guard = ((digit(g >> 5) >> (g & 31)) & 1) != 0;
  bool sticky = (digit(g >> 5) & ((std::uint64_t{1} << (g & 31)) - 1)) != 0;
  for (std::int32_t i = 0; i < (g >> 5) && !sticky; ++i) sticky = c.d_[i] != 0;
  // A guard bit with nothing below it is a tie, and goes to even. 2^53 + 1 units give m = 2^52,
  // even, and stay at 2^53; 2^53 + 3 give m = 2^52 + 1, odd, and go up to 2^53 + 4.
  if (guard && (sticky || (m & 1) != 0)) {
    ++m;
    // The carry ran through all 53 bits; halving m is exact and restores the leading bit that the
    // encoding leaves implicit.
    if (m == std::uint64_t{1} << 53) {
      m >>= 1;
      ++lo;
    }
  }
  // m 2^(lo - 1074), m in [2^52, 2^53): biased exponent lo + 1
  const auto biased = static_cast<std::uint64_t>(lo + 1);
  if (biased >= 0x7ff) return neg ? -inf : inf;
  return bit_cast<double>(sign | (biased << 52) | (m & 0xfffffffffffffu));
}

std::vector<std::uint8_t> exact_sum::to_bytes() const {
  exact_sum c = *this;
  // Pending carries depend on the history of the sum; normalising first gives equal sums the same
  // digits.
  c.normalise();
  std::vector<std::uint8_t> out;
  out.reserve(state_bytes);
  for (const unsigned char ch : magic) out.push_back(ch);
  put(out, state_version, 4);
  put(out, flags_, 4);
  put(out, digit_count, 4);
  for (const std::int64_t v : c.d_) put(out, static_cast<std::uint64_t>(v), 8);
  put(out, check_value(out.data(), out.size()), 8);
  return out;
}

exact_sum exact_sum::from_bytes(std::span<const std::uint8_t> bytes) {
  // The size comes first, since every read below uses a fixed offset.
  if (bytes.size() != state_bytes) {
    refuse(std::to_string(bytes.size()) + " bytes, not " + std::to_string(state_bytes));
  }
  const std::uint8_t* p = bytes.data();
  for (std::size_t i = 0; i < sizeof magic; ++i) {
    if (p[i] != magic[i]) refuse("no exact-sum mark");
  }
  const std::uint64_t version = get(p + 8, 4);
  if (version != state_version) refuse("version " + std::to_string(version) + ", not " + std::to_string(state_version));
  if (get(p + state_bytes - 8, 8) != check_value(p, state_bytes - 8)) refuse("check value does not match");
  exact_sum s;
  s.flags_ = static_cast<std::uint32_t>(get(p + 12, 4));
  if ((s.flags_ & ~known_flags) != 0) refuse("unknown flags");
  if (get(p + 16, 4) != static_cast<std::uint64_t>(digit_count)) refuse("digit count is not " + std::to_string(digit_count));
  for (std::int32_t i = 0; i < digit_count; ++i) {
    s.d_[i] = static_cast<std::int64_t>(get(p + 20 + 8 * i, 8));
    // These ranges make load_ = 1 true for the restored sum; larger digits would break the
    // overflow bound that both add() functions count on.
    const bool ok = i < top ? s.d_[i] >= 0 && s.d_[i] <= mask32 : s.d_[i] >= -mask32 && s.d_[i] <= mask32;
    if (!ok) refuse("digit " + std::to_string(i) + " out of range");
  }
  s.load_ = 1;
  return s;
}

}  // namespace gmpe
