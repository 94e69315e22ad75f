// Ending the run.  Every stop flushes and closes the open files first, so that
// what was written before the stop is kept, then writes one message line to
// standard output and ends the process with a non-zero status.
//
// The programs need exactly that; a library caller need not have it: inside a
// stop_throw_scope a stop throws run_stopped instead, and writes nothing.
// predict.h gives the prediction and the coefficient loading in that form.
#pragma once
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace gmpe {

// Exit statuses.  0 is a normal end.
inline constexpr int exit_stop = 1;   // the run is meaningless: invalid mechanism or model, no coefficient file
inline constexpr int exit_input = 2;  // a malformed, short or oversized input file, or no answer at the prompt
inline constexpr int exit_io = 3;     // a file that cannot be created or written

// After its message on standard output, a stop whose standard output could
// not be written (then or earlier) repeats its message on standard error,
// with a line that says why standard output failed; the status is the stop's.
[[noreturn]] void stop_run(std::string_view message_line, int status);

// Standard output, where the console lines and the stop messages go.  A write
// there that fails (a pipe whose reader has gone, a full device) does not end
// the run: the run goes on and writes every result it has, and the first
// failure is kept for the end of the run.  With flush, the text is flushed at
// once (a prompt).
void write_stdout(std::string_view text, bool flush);
// The error number of the first failed write to standard output; 0 when none.
int stdout_failure();
// Forget a failure (a new run in the same process).
void clear_stdout_failure();
// The line that reports a failed standard output on standard error, when
// there is one: " error: cannot write standard output: <reason>".
void report_stdout_failure();

// What a stop does after its message: by default end the process with the
// status.  A test harness that runs a program in-process may install a
// handler that ends just that run instead (it must not return).
using stop_handler = void (*)(int status);
void set_stop_handler(stop_handler handler);

// A stop reported to the caller instead of ending the process (see
// stop_throw_scope).  what() is the message line without its leading blank,
// e.g. "input error: c.txt, line 12: expected a number, found \"7.5x\"".
class run_stopped : public std::runtime_error {
 public:
  run_stopped(std::string_view message_line, int status, std::string file, std::int32_t line,
              std::string reason);
  int status() const { return status_; }               // exit_stop, exit_input or exit_io
  const std::string& file() const { return file_; }    // the file an input error names, or empty
  std::int32_t line() const { return line_; }          // its line, or 0 when none applies
  const std::string& reason() const { return reason_; }  // what was wrong, without file and line

 private:
  int status_;
  std::string file_;
  std::int32_t line_;
  std::string reason_;
};

// While an object of this class lives on a thread, a stop on that thread
// closes the files and runs the work to finish as every stop does, then
// throws run_stopped instead of writing its message and ending the process.
// A library caller that must go on after a bad input (the Python binding
// loads coefficient files so) keeps one around the call.  Scopes nest.
class stop_throw_scope {
 public:
  stop_throw_scope();
  ~stop_throw_scope();
  stop_throw_scope(const stop_throw_scope&) = delete;
  stop_throw_scope& operator=(const stop_throw_scope&) = delete;
};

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
// The same for a line of a file that is no longer open.
[[noreturn]] void input_error_line(std::string_view file, std::int32_t line, std::string_view what);
// " input error: <file>: <what>" where no line applies.
[[noreturn]] void input_error_file(std::string_view file, std::string_view what);

// A short, printable quotation of a piece of input for a diagnostic.
std::string quote_input(std::string_view text);

}  // namespace gmpe
