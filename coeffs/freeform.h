// Free-form reading: how numbers are read from the control files and the
// coefficient file.
//
// A read takes a fixed list of values.  It starts at the next line and goes on
// over further lines until the list is full; whatever follows the last value
// on its last line is ignored.  Values are separated by blanks, tabs, a comma
// (with or without blanks around it) or line ends; blank lines are passed over.
// A slash ends the read, leaving the values not yet read unchanged.
//   - Two commas with nothing between them leave their value unchanged (so does
//     a comma at the very start of a read).
//   - r*c gives r copies of c; r* leaves r values unchanged.
//   - Numbers: optional sign, digits with an optional decimal point, optional
//     exponent with E, e, D or d.  An integer entry takes digits only.  NaN and
//     infinity spellings are not numbers.
// A text that is not a number of the required kind is an input error, and so
// is the end of the file before the list is full (unless the caller asks to be
// told instead).  Errors name the file and the line.
//
// Failures: an input error is reported as run_stopped (common/fatal.h:
// status 2) naming the file, the line and the text.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace gmpe {

// One value of a list: a real or an integer.
struct ff_item {
  float* real = nullptr;
  std::int32_t* integer = nullptr;
};
inline ff_item ff(float& v) { return {&v, nullptr}; }
inline ff_item ff(std::int32_t& v) { return {nullptr, &v}; }

// One read from unit nu.  Returns true when the list is full or a slash ended
// it.  With eof_ends, the end of the file before that returns false (the values
// read so far are then left in their places); otherwise it is an input error.
// item_lines, when given (as long as items), receives the number of the line
// on which each value was read (0 for values a slash left unread).
bool read_free(std::int32_t nu, std::span<const ff_item> items, bool eof_ends = false,
               std::span<std::int32_t> item_lines = {});

// One read confined to a line already read from unit nu: a line that ends
// before the list is full is an input error.
void read_free_line(std::int32_t nu, std::string_view line, std::span<const ff_item> items);

}  // namespace gmpe
