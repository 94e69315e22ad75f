/*
 * Expands a heading layout into a line of text. layout_with_count first puts the repeat count into
 * the layout, then write_layout walks the result with a layout_reader, whose group() calls itself
 * for nested parentheses. All levels share pos, next_value and stopped, so repeats take successive
 * values, and running out of values ends every level.
 */
#include "programs/layout.h"

#include <cctype>

#include "common/fields.h"

namespace gmpe {

// 5 gives '0','5' and 12 gives '1','2'. A layout with no 'z', or with its first 'z' as the last
// character, comes back unchanged.
std::string layout_with_count(std::string_view layout, int count) {
  std::string s(layout);
  const std::size_t ind_z = s.find('z');
  if (ind_z != std::string::npos && ind_z + 1 < s.size()) {
    s[ind_z] = static_cast<char>('0' + (count / 10) % 10);
    s[ind_z + 1] = static_cast<char>('0' + count % 10);
  }
  return s;
}

namespace {

struct layout_reader {
  std::string_view f;
  std::span<const float> values;
  line_builder& out;
  std::size_t pos = 0;
  std::size_t next_value = 0;
  bool stopped = false;

  void skip_blanks() {
    while (pos < f.size() && f[pos] == ' ') ++pos;
  }
  // Gives 0 and leaves pos alone when no digit is there.
  int number() {
    int n = 0;
    while (pos < f.size() && std::isdigit(static_cast<unsigned char>(f[pos]))) {
      n = n * 10 + (f[pos] - '0');
      ++pos;
    }
    return n;
  }
  // Items up to the ')' that closes the group opened just before pos.
  void group() {
    for (;;) {
      skip_blanks();
      if (pos >= f.size() || stopped) return;
      const char ch = f[pos];
      if (ch == ')') {
        ++pos;
        return;
      }
      if (ch == ',') {
        ++pos;
        continue;
      }
      if (ch == '\'') {
        const std::size_t end = f.find('\'', pos + 1);
        const std::size_t stop = end == std::string_view::npos ? f.size() : end;
        out.text(f.substr(pos + 1, stop - pos - 1));
        // With no closing quote the rest of the layout is the text and pos ends one past the size,
        // which is why the end tests use >= and <.
        pos = stop + 1;
        continue;
      }
      if (ch == 'f' || ch == 'F') {
        ++pos;
        const int w = number();
        int d = 0;
        if (pos < f.size() && f[pos] == '.') {
          ++pos;
          d = number();
        }
        if (next_value >= values.size()) {
          stopped = true;
          return;
        }
        out.fixed(w, d, values[next_value++]);
        continue;
      }
      if (ch == '(') {
        ++pos;
        group();
        continue;
      }
      int n = 1;
      if (std::isdigit(static_cast<unsigned char>(ch))) n = number();
      skip_blanks();
      if (pos < f.size() && (f[pos] == 'x' || f[pos] == 'X')) {
        ++pos;
        out.blanks(static_cast<std::size_t>(n));
      } else if (pos < f.size() && f[pos] == '(') {
        ++pos;
        const std::size_t body = pos;
        // Each pass rewinds pos to the body but not next_value: 2(f5.1) with the values 1 and 2
        // prints 1.0, then 2.0.
        for (int k = 0; k < n && !stopped; ++k) {
          pos = body;
          group();
        }
      } else {
        ++pos;  // not part of the layout language: passed over
      }
    }
  }
};

}  // namespace

void write_layout(std::string_view layout, std::span<const float> values, line_builder& out) {
  layout_reader r{layout, values, out};
  r.skip_blanks();
  if (r.pos < layout.size() && layout[r.pos] == '(') ++r.pos;
  r.group();
}

}  // namespace gmpe
