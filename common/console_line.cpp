/*
 * Writes the text and then its line end, flushing neither.
 */
#include "common/console_line.h"

#include "common/fatal.h"

namespace gmpe {

void console_line(std::string_view s) {
  write_stdout(s, false);
  write_stdout("\n", false);
}

}  // namespace gmpe
