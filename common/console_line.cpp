#include "common/console_line.h"

#include <cstdio>

namespace gmpe {

void console_line(std::string_view s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace gmpe
