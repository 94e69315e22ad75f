#include <string>

#include "common/fatal.h"
#include "common/text.h"
#include "common/units.h"

namespace gmpe {

void read_text(std::int32_t nu, std::span<char> field, std::string_view what) {
  std::string_view line;
  if (!unit_read_line(nu, line)) input_error(nu, "unexpected end of file, expected " + std::string(what));
  set_text(field, line);
}

}  // namespace gmpe
