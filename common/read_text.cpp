#include <string>

#include "common/fatal.h"
#include "common/text.h"
#include "common/units.h"

namespace gmpe {

std::string_view read_line(std::int32_t nu, std::string_view what) {
  std::string_view line;
  if (!unit_read_line(nu, line)) input_error(nu, "unexpected end of file, expected " + std::string(what));
  return line;
}

void read_text(std::int32_t nu, std::span<char> field, std::string_view what) {
  set_text(field, read_line(nu, what));
}

std::string_view trimmed(std::string_view s) {
  std::size_t first = 0, last = s.size();
  while (last > 0 && s[last - 1] == ' ') --last;
  while (first < last && s[first] == ' ') ++first;
  return s.substr(first, last - first);
}

}  // namespace gmpe
