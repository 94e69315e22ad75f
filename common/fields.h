// Output number fields.  Every result-file and debug.out line is built here.
//
// The rounding is that of the exact binary value to the nearest decimal, ties
// to even.  A value that does not fit its field fills it with asterisks.  NaN
// and the infinities, which only undefined inputs produce, are written
// right-aligned as NaN, Infinity and -Infinity (Inf and -Inf in fields
// narrower than 9).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace gmpe {

inline constexpr int sci_width = 10;

// Scientific field, 10 characters: sign position (blank or '-'), one digit
// (not 0 unless the value is 0), '.', three digits, 'E', exponent sign, two
// exponent digits; four significant digits.  Zero is " 0.000E+00".
void put_sci(char* out, float v);
// Fixed-point field: right-aligned, leading 0 before the point when there is
// room for it (-0.5 in width 4 with 2 decimals is "-.50").
void put_fixed(char* out, int width, int decimals, float v);
// Integer field, right-aligned.
void put_int(char* out, int width, std::int32_t v);

// The value rounded to the given decimals with no field around it ("0.100", "12.500").
std::string fixed_text(float v, int decimals);
// The shortest text that reads back as the same float, for free-form console lines.
std::string free_real(float v);

// A line being built from fields, left to right.
struct line_builder {
  std::string s;
  void clear() { s.clear(); }
  void blanks(std::size_t n) { s.append(n, ' '); }
  void text(std::string_view t) { s.append(t); }
  void sci(float v) {
    const std::size_t n = s.size();
    s.resize(n + sci_width);
    put_sci(s.data() + n, v);
  }
  // One blank and a scientific field: the 11-character column of the result files.
  void sci11(float v) {
    s.push_back(' ');
    sci(v);
  }
  void fixed(int width, int decimals, float v) {
    const std::size_t n = s.size();
    s.resize(n + static_cast<std::size_t>(width));
    put_fixed(s.data() + n, width, decimals, v);
  }
  void integer(int width, std::int32_t v) {
    const std::size_t n = s.size();
    s.resize(n + static_cast<std::size_t>(width));
    put_int(s.data() + n, width, v);
  }
  // Pad with blanks so that the next character goes into column col (1-based).
  void to_column(std::size_t col) {
    if (s.size() + 1 < col) s.resize(col - 1, ' ');
  }
};

}  // namespace gmpe
