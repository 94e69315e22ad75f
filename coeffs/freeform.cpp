#include "coeffs/freeform.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>
#include <version>

#include "common/fatal.h"
#include "common/units.h"

namespace gmpe {

namespace {

enum class scan_result { need_more, done };

struct ff_state {
  std::size_t next = 0;   // index of the next value of the list
  bool comma_ok = false;  // a value was just read: the next comma only separates
};

bool is_separator(char ch) { return ch == ' ' || ch == '\t' || ch == ',' || ch == '/'; }
bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// A decimal number taken apart in one pass:
// [+-] digits [. digits] [(E|e|D|d) [+-] digits], at least one mantissa digit.
struct decimal {
  bool negative = false;
  bool has_point_or_exponent = false;
  std::uint64_t mantissa = 0;  // the first 18 significant digits
  bool exact = true;           // no further non-zero digit was dropped
  int exp10 = 0;               // value = mantissa * 10^exp10 (when exact)
};

bool parse_decimal(std::string_view t, decimal& d) {
  std::size_t i = 0;
  const std::size_t n = t.size();
  if (i < n && (t[i] == '+' || t[i] == '-')) d.negative = t[i++] == '-';
  int digits = 0;
  constexpr std::uint64_t room = 100000000000000000ull;  // keep at most 18 digits
  auto digit = [&](char c, bool fraction) {
    ++digits;
    if (d.mantissa < room) {
      d.mantissa = d.mantissa * 10 + static_cast<std::uint64_t>(c - '0');
      if (fraction) --d.exp10;
    } else {
      if (c != '0') d.exact = false;
      if (!fraction) ++d.exp10;
    }
  };
  while (i < n && is_digit(t[i])) digit(t[i++], false);
  if (i < n && t[i] == '.') {
    d.has_point_or_exponent = true;
    ++i;
    while (i < n && is_digit(t[i])) digit(t[i++], true);
  }
  if (digits == 0) return false;
  if (i < n && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
    d.has_point_or_exponent = true;
    ++i;
    bool neg = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    if (i == n) return false;
    int e = 0;
    for (; i < n && is_digit(t[i]); ++i) {
      if (e < 100000) e = e * 10 + (t[i] - '0');
    }
    d.exp10 += neg ? -e : e;
  }
  return i == n;
}

constexpr float pow10_f[11] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// The common case, read in the same pass that finds the end of the value: an
// optional sign, then for a real at most 7 digits with an optional point, for
// an integer at most 9 digits; then a separator or the end of the line.  A
// real is then digits / 10^k with both exact floats, so one division rounds
// correctly.  Returns the position after the value, or npos when the value is
// anything else (an exponent, a repeat count, a bad character, more digits),
// for the general path to read.
std::size_t plain_value(std::string_view line, std::size_t pos, const ff_item& item) {
  constexpr std::size_t other = std::string_view::npos;
  const std::size_t n = line.size();
  const bool negative = line[pos] == '-';
  pos += line[pos] == '-' || line[pos] == '+';
  const std::size_t first = pos;
  std::size_t point = other;
  std::uint32_t mantissa = 0;  // wraps for long values, which are then not taken here
  for (; pos < n; ++pos) {
    const std::uint32_t d = static_cast<std::uint32_t>(static_cast<unsigned char>(line[pos])) - '0';
    if (d <= 9) {
      mantissa = mantissa * 10 + d;
    } else if (line[pos] == '.' && point == other) {
      point = pos;
    } else if (is_separator(line[pos])) {
      break;
    } else {
      return other;
    }
  }
  const std::size_t digits = pos - first - (point != other);
  if (item.integer != nullptr) {
    if (digits == 0 || digits > 9 || point != other) return other;
    const std::int32_t a = static_cast<std::int32_t>(mantissa);
    *item.integer = negative ? -a : a;
    return pos;
  }
  if (digits == 0 || digits > 7) return other;
  static constexpr float scale[8] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};
  const std::size_t decimals = point == other ? 0 : pos - point - 1;
  const float m = static_cast<float>(mantissa) / scale[decimals];
  *item.real = negative ? -m : m;
  return pos;
}

// strtof in the C locale, whatever locale the process has set (a program
// that takes the library in, or Python's locale.setlocale, may set one whose
// decimal point is a comma).
float strtof_c(const char* s, char** end) {
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return ::strtof_l(s, end, c_locale);
}

// The float nearest to the decimal number t (checked by parse_decimal: sign
// taken off, D exponents made e), correctly rounded; token is what the input
// held, for the diagnostics.  A magnitude too large for a float is an input
// error; one too small rounds to zero or a subnormal.
float decimal_to_float(std::int32_t nu, std::string_view t, std::string_view token) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  float v = 0.0f;
  const auto res = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Out of float range: a tiny magnitude rounds to zero or a subnormal
    // (strtof says which).
    const std::string z(t);
    const float w = strtof_c(z.c_str(), nullptr);
    if (std::isinf(w)) input_error(nu, "number out of range: " + quote_input(token));
    v = w;
  } else if (res.ec != std::errc() || res.ptr != t.data() + t.size()) {
    input_error(nu, "expected a number, found " + quote_input(token));
  }
  return v;
#else
  // A standard library without std::from_chars for float (libc++ before 17):
  // the C library's strtof, correctly rounded as from_chars is, gives the
  // same float for every number parse_decimal accepts.
  const std::string z(t);
  char* end = nullptr;
  const float v = strtof_c(z.c_str(), &end);
  if (end != z.c_str() + z.size()) input_error(nu, "expected a number, found " + quote_input(token));
  if (std::isinf(v)) input_error(nu, "number out of range: " + quote_input(token));
  return v;
#endif
}

// Any value, as one token.
void store(std::int32_t nu, std::string_view token, const ff_item& item) {
  decimal d;
  const bool ok = parse_decimal(token, d);
  if (item.integer != nullptr) {
    if (!ok || d.has_point_or_exponent) input_error(nu, "expected an integer, found " + quote_input(token));
    const std::int64_t limit = d.negative ? 2147483648LL : 2147483647LL;
    if (!d.exact || d.exp10 > 0 || d.mantissa > static_cast<std::uint64_t>(limit)) {
      input_error(nu, "integer out of range: " + quote_input(token));
    }
    const std::int64_t v = static_cast<std::int64_t>(d.mantissa);
    *item.integer = static_cast<std::int32_t>(d.negative ? -v : v);
    return;
  }
  if (!ok) input_error(nu, "expected a number, found " + quote_input(token));
  // Exact fast path: a mantissa below 2^24 and a power of ten up to 10^10 are
  // both floats, so one multiplication or division rounds correctly.
  if (d.exact && d.mantissa < (1u << 24) && d.exp10 >= -10 && d.exp10 <= 10) {
    const float mf = static_cast<float>(d.mantissa);
    float v = d.exp10 >= 0 ? mf * pow10_f[d.exp10] : mf / pow10_f[-d.exp10];
    *item.real = d.negative ? -v : v;
    return;
  }
  std::string_view t = token;
  if (t[0] == '+') t.remove_prefix(1);
  std::string copy;
  if (t.find_first_of("Dd") != std::string_view::npos) {
    copy.assign(t);
    for (char& ch : copy) {
      if (ch == 'D' || ch == 'd') ch = 'e';
    }
    t = copy;
  }
  *item.real = decimal_to_float(nu, t, token);
}

// Read values of the list from one line, continuing the state of the read.
scan_result scan_line(std::int32_t nu, std::string_view line, std::span<const ff_item> items,
                      ff_state& st) {
  std::size_t pos = 0;
  const std::size_t n = line.size();
  while (st.next < items.size()) {
    while (pos < n && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos == n) return scan_result::need_more;
    const char ch = line[pos];
    if (ch == '/') return scan_result::done;
    if (ch == ',') {
      ++pos;
      if (st.comma_ok) {
        st.comma_ok = false;
      } else {
        ++st.next;  // empty value: left unchanged
      }
      continue;
    }
    const std::size_t plain_end = plain_value(line, pos, items[st.next]);
    if (plain_end != std::string_view::npos) {
      pos = plain_end;
      st.comma_ok = true;
      ++st.next;
      continue;
    }
    const std::size_t start = pos;
    std::size_t star = std::string_view::npos;
    for (; pos < n && !is_separator(line[pos]); ++pos) {
      if (line[pos] == '*' && star == std::string_view::npos) star = pos - start;
    }
    const std::string_view token = line.substr(start, pos - start);
    st.comma_ok = true;
    if (star == std::string_view::npos) {
      store(nu, token, items[st.next++]);
      continue;
    }
    const std::string_view count_text = token.substr(0, star);
    const std::string_view value = token.substr(star + 1);
    std::uint32_t count = 0;
    bool count_ok = !count_text.empty();
    for (char c : count_text) count_ok = count_ok && is_digit(c);
    if (count_ok) {
      const auto res = std::from_chars(count_text.data(), count_text.data() + count_text.size(), count);
      count_ok = res.ec == std::errc() && count > 0;
    }
    if (!count_ok) input_error(nu, "expected a number or a repeat count, found " + quote_input(token));
    for (std::uint32_t k = 0; k < count && st.next < items.size(); ++k) {
      if (value.empty()) {
        ++st.next;  // r* leaves r values unchanged
      } else {
        store(nu, value, items[st.next++]);
      }
    }
  }
  return scan_result::done;
}

const char* expected_kind(const ff_item& item) { return item.integer != nullptr ? "an integer" : "a number"; }

}  // namespace

bool read_free(std::int32_t nu, std::span<const ff_item> items, bool eof_ends,
               std::span<std::int32_t> item_lines) {
  ff_state st;
  std::string_view line;
  for (std::int32_t& l : item_lines) l = 0;
  for (;;) {
    if (!unit_read_line(nu, line)) {
      if (eof_ends) return false;
      const ff_item& missing = items[st.next < items.size() ? st.next : 0];
      input_error(nu, std::string("unexpected end of file, expected ") + expected_kind(missing));
    }
    if (items.empty()) return true;
    const std::size_t first = st.next;
    const scan_result r = scan_line(nu, line, items, st);
    for (std::size_t i = first; i < st.next && i < item_lines.size(); ++i) item_lines[i] = unit_line(nu);
    if (r == scan_result::done) return true;
  }
}

void read_free_line(std::int32_t nu, std::string_view line, std::span<const ff_item> items) {
  ff_state st;
  if (scan_line(nu, line, items, st) == scan_result::done) return;
  input_error(nu, "the line ends after " + std::to_string(st.next) + " of " +
                      std::to_string(items.size()) + " values");
}

}  // namespace gmpe
