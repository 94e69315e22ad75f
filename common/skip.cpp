/*
 * Discards lines by reading them; a count of zero or less reads nothing and so cannot fail.
 */
#include <string_view>

#include "common/fatal.h"
#include "common/text.h"
#include "common/units.h"

namespace gmpe {

void skip(const std::int32_t& lunit, const std::int32_t& nlines) {
  std::string_view line;
  for (std::int32_t i = 0; i < nlines; ++i) {
    if (!unit_read_line(lunit, line)) input_error(lunit, "unexpected end of file");
  }
}

}  // namespace gmpe
