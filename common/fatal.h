// The stop report.  Whatever makes a run meaningless or cannot go on (an
// input error, a file that cannot be created or written, an invalid mechanism
// code) is reported by throwing run_stopped: the message line, the exit
// status, and the file and line an input error names.  The library writes
// nothing and ends nothing; the programs write the message and end with the
// status (programs/command_line.h), a library caller decides for itself.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace gmpe {

// Exit statuses.  0 is a normal end.
inline constexpr int exit_stop = 1;   // the run is meaningless: invalid mechanism or model, no coefficient file
inline constexpr int exit_input = 2;  // a malformed, short or oversized input file, or no answer at the prompt
inline constexpr int exit_io = 3;     // a file that cannot be created or written

// A stop.  message_line() is the console line, with its leading blank;
// what() is the same without it, e.g.
// "input error: c.txt, line 12: expected a number, found \"7.5x\"".
class run_stopped : public std::runtime_error {
 public:
  run_stopped(std::string_view message_line, int status, std::string file, std::int32_t line,
              std::string reason);
  const std::string& message_line() const { return message_line_; }
  int status() const { return status_; }               // exit_stop, exit_input or exit_io
  const std::string& file() const { return file_; }    // the file an input error names, or empty
  std::int32_t line() const { return line_; }          // its line, or 0 when none applies
  const std::string& reason() const { return reason_; }  // what was wrong, without file and line

 private:
  std::string message_line_;
  int status_;
  std::string file_;
  std::int32_t line_;
  std::string reason_;
};

// Throws run_stopped with the message line and the status.
[[noreturn]] void stop_run(std::string_view message_line, int status);

// " input error: <file>, line <n>: <what>" for the unit's current line.
[[noreturn]] void input_error(int nu, std::string_view what);
// The same for a line of a file that is no longer open.
[[noreturn]] void input_error_line(std::string_view file, std::int32_t line, std::string_view what);
// " input error: <file>: <what>" where no line applies.
[[noreturn]] void input_error_file(std::string_view file, std::string_view what);

// A short, printable quotation of a piece of input for a diagnostic.
std::string quote_input(std::string_view text);

}  // namespace gmpe
