// Output number fields.  Every result-file and debug.out line is built here.
//
// The rounding is that of the exact binary value to the nearest decimal, ties
// to even.  A value that does not fit its field fills it with asterisks.  NaN
// and the infinities, which only undefined inputs produce, are written
// right-aligned as NaN, Infinity and -Infinity (Inf and -Inf in fields
// narrower than 9).
//
// The put_ routines write exactly the field's width of characters at out (no
// terminating NUL); width >= 1 and decimals >= 0.
//
// Console output and stops: the put_ routines write nothing and never stop; a
// line_builder filled past its capacity stops the process (status 1), which
// no line of the toolkit does.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace gmpe {

inline constexpr int sci_width = 10;

// Scientific field, 10 characters: sign position (blank or '-'), one digit
// (not 0 unless the value is 0), '.', three digits, 'E', exponent sign, two
// exponent digits; four significant digits.  Zero is " 0.000E+00".
void put_sci(char* out, float v);
// The same field by integers alone, for every float: what put_sci writes for
// the values its double product cannot decide (and for zero, the subnormals,
// NaN and the infinities).  For code that forms the common case itself.
void put_sci_exact(char* out, float v);
// 10^s as the nearest double, for -38 <= s <= 48: the scalings of put_sci.
double pow10_double(int s);
// Fixed-point field: right-aligned, leading 0 before the point when there is
// room for it (-0.5 in width 4 with 2 decimals is "-.50").
void put_fixed(char* out, int width, int decimals, float v);
// Integer field, right-aligned.
void put_int(char* out, int width, std::int32_t v);

// The value rounded to the given decimals with no field around it ("0.100", "12.500").
std::string fixed_text(float v, int decimals);
// The shortest text that reads back as the same float, for free-form console lines.
std::string free_real(float v);

// A line being built from fields, left to right, in a fixed buffer.  Every
// line of the toolkit is far shorter than its capacity; going past it stops
// the run rather than writing past the end.
class line_builder {
 public:
  static constexpr std::size_t capacity = 4096;

  void clear() { n_ = 0; }
  std::string_view view() const { return {buf_, n_}; }

  void blanks(std::size_t k) { std::memset(room(k), ' ', k); }
  void text(std::string_view t) { std::memcpy(room(t.size()), t.data(), t.size()); }
  void sci(float v) { put_sci(room(sci_width), v); }
  // One blank and a scientific field: the 11-character column of the result files.
  void sci11(float v) {
    char* p = room(sci_width + 1);
    *p = ' ';
    put_sci(p + 1, v);
  }
  void fixed(int width, int decimals, float v) {
    put_fixed(room(static_cast<std::size_t>(width)), width, decimals, v);
  }
  void integer(int width, std::int32_t v) { put_int(room(static_cast<std::size_t>(width)), width, v); }
  // Pad with blanks so that the next character goes into column col (1-based).
  void to_column(std::size_t col) {
    if (n_ + 1 < col) blanks(col - 1 - n_);
  }
  // Room for k more characters at the end of the line.
  char* room(std::size_t k) {
    if (k > capacity - n_) overflow();
    char* p = buf_ + n_;
    n_ += k;
    return p;
  }

 private:
  [[noreturn]] static void overflow();
  char buf_[capacity];
  std::size_t n_ = 0;
};

}  // namespace gmpe
