/*
 * Turns the end of the file into an input error that names what the caller expected.
 */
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

}  // namespace gmpe
