// Ending the run.  Every stop flushes and closes the open files first, so that
// what was written before the stop is kept, then writes one message line to
// standard output and ends the process with a non-zero status.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace gmpe {

// Exit statuses.  0 is a normal end.
inline constexpr int exit_stop = 1;   // the run is meaningless: invalid mechanism or model, no coefficient file
inline constexpr int exit_input = 2;  // a malformed, short or oversized input file, or no answer at the prompt
inline constexpr int exit_io = 3;     // a file that cannot be created or written

[[noreturn]] void stop_run(std::string_view message_line, int status);

// What a stop does after its message: by default end the process with the
// status.  A test harness that runs a program in-process may install a
// handler that ends just that run instead (it must not return).
using stop_handler = void (*)(int status);
void set_stop_handler(stop_handler handler);

// Work to finish before a stop writes its message and closes the files: a
// program that computes ahead writes what it has computed for the lines
// before the stop, as if it had computed them one by one.  At most one; it is
// cleared before it runs (a stop inside it ends the run at once), and an
// empty function clears it.
void set_before_stop(std::function<void()> finish);
// The same for as long as the object lives, however the scope ends.
class before_stop_scope {
 public:
  explicit before_stop_scope(std::function<void()> finish) { set_before_stop(std::move(finish)); }
  ~before_stop_scope() { set_before_stop(nullptr); }
  before_stop_scope(const before_stop_scope&) = delete;
  before_stop_scope& operator=(const before_stop_scope&) = delete;
};

// " input error: <file>, line <n>: <what>" for the unit's current line.
[[noreturn]] void input_error(int nu, std::string_view what);
// " input error: <file>: <what>" where no line applies.
[[noreturn]] void input_error_file(std::string_view file, std::string_view what);

// A short, printable quotation of a piece of input for a diagnostic.
std::string quote_input(std::string_view text);

}  // namespace gmpe
