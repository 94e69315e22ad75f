#include "coeffs/freeform.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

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

// Whole token is [+-] digits [. digits] [(E|e|D|d) [+-] digits], with at least one mantissa digit.
bool is_real_syntax(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == t.size();
}

bool is_integer_syntax(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  if (i == t.size()) return false;
  for (; i < t.size(); ++i) {
    if (!is_digit(t[i])) return false;
  }
  return true;
}

void store(std::int32_t nu, std::string_view token, const ff_item& item) {
  if (item.integer != nullptr) {
    if (!is_integer_syntax(token)) input_error(nu, "expected an integer, found " + quote_input(token));
    std::string_view t = token;
    if (t[0] == '+') t.remove_prefix(1);
    std::int32_t v = 0;
    const auto res = std::from_chars(t.data(), t.data() + t.size(), v);
    if (res.ec != std::errc()) input_error(nu, "integer out of range: " + quote_input(token));
    *item.integer = v;
    return;
  }
  if (!is_real_syntax(token)) input_error(nu, "expected a number, found " + quote_input(token));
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
  float v = 0.0f;
  const auto res = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Out of float range: a tiny magnitude rounds to zero (strtof says which;
    // the decimal point of the C locale is the one in force, never changed).
    const std::string z(t);
    const float w = std::strtof(z.c_str(), nullptr);
    if (std::isinf(w)) input_error(nu, "number out of range: " + quote_input(token));
    v = w;
  } else if (res.ec != std::errc() || res.ptr != t.data() + t.size()) {
    input_error(nu, "expected a number, found " + quote_input(token));
  }
  *item.real = v;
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
    const std::size_t start = pos;
    while (pos < n && !is_separator(line[pos])) ++pos;
    const std::string_view token = line.substr(start, pos - start);
    st.comma_ok = true;
    const std::size_t star = token.find('*');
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

bool read_free(std::int32_t nu, std::span<const ff_item> items, bool eof_ends) {
  ff_state st;
  std::string_view line;
  for (;;) {
    if (!unit_read_line(nu, line)) {
      if (eof_ends) return false;
      const ff_item& missing = items[st.next < items.size() ? st.next : 0];
      input_error(nu, std::string("unexpected end of file, expected ") + expected_kind(missing));
    }
    if (items.empty() || scan_line(nu, line, items, st) == scan_result::done) return true;
  }
}

void read_free_line(std::int32_t nu, std::string_view line, std::span<const ff_item> items) {
  ff_state st;
  if (scan_line(nu, line, items, st) == scan_result::done) return;
  input_error(nu, "the line ends after " + std::to_string(st.next) + " of " +
                      std::to_string(items.size()) + " values");
}

}  // namespace gmpe
