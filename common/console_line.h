// Message lines on standard output: the console lines the library's routines
// write (the coefficient file name, a period not found, a coefficient file
// that does not exist) and that the programs write beside them.
#pragma once
#include <string_view>

namespace gmpe {

// Write a complete line (a line end is added).
void console_line(std::string_view s);

}  // namespace gmpe
