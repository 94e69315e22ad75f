/*
 * Ends runs and keeps track of failed console writes. The stop functions build a message and pass
 * it to stop_with, which runs the registered finishing step, closes the units, and then either
 * throws run_stopped or prints the message and exits. write_stdout records the first output error
 * in stdout_errno, which stop_with consults to decide whether the message must also go to standard
 * error.
 */
#include "common/fatal.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "common/units.h"

namespace gmpe {

namespace {
stop_handler current_handler = nullptr;
std::function<void()> before_stop;
// A count, so that scopes can nest, and one per thread: a scope has no effect on stops raised in
// other threads.
thread_local int throw_scopes = 0;
// casetab writes its console lines from the thread that writes its results.
std::atomic<int> stdout_errno{0};

void write_stderr(std::string_view s) {
  std::fwrite(s.data(), 1, s.size(), stderr);
  std::fflush(stderr);
}

// Console messages start with a blank that exception texts do without: " input error: x" becomes
// "input error: x". Only one blank is removed.
std::string without_leading_blank(std::string_view line) {
  if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  return std::string(line);
}

[[noreturn]] void stop_with(std::string_view message_line, int status, std::string file,
                            std::int32_t line, std::string reason) {
  if (before_stop) {
    // Moved out and cleared before the call, so a stop raised inside finish does not run it a
    // second time.
    const std::function<void()> finish = std::move(before_stop);
    before_stop = nullptr;
    finish();
  }
  units_close_all_quietly();
  // Comes before any output, so that a caller holding a stop_throw_scope sees nothing printed.
  if (throw_scopes > 0) throw run_stopped(message_line, status, std::move(file), line, std::move(reason));
  const std::string text = std::string(message_line) + "\n";
  write_stdout(text, true);
  // True for an earlier failed write as well, not just for this message.
  if (stdout_failure() != 0) {
    write_stderr(text);
    report_stdout_failure();
  }
  // The handler may return; the process then exits with the same status.
  if (current_handler != nullptr) current_handler(status);
  std::exit(status);
}
}  // namespace

void write_stdout(std::string_view text, bool flush) {
  // Cleared so that a stale errno from some earlier call is not recorded as the cause.
  errno = 0;
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (flush) std::fflush(stdout);
  if (std::ferror(stdout)) {
    // The first failure is the one this call met: stdio keeps the error flag.
    int none = 0;
    // Stores only while the record is still 0, so a later error never replaces the first. EIO
    // stands in when errno was not set, because 0 would read as no failure.
    stdout_errno.compare_exchange_strong(none, errno != 0 ? errno : EIO);
  }
}

int stdout_failure() { return stdout_errno.load(); }

// Both must be reset: with the stream's error flag left on, the next write_stdout would record a
// failure again.
void clear_stdout_failure() {
  stdout_errno = 0;
  std::clearerr(stdout);
}

void report_stdout_failure() {
  const int e = stdout_failure();
  if (e == 0) return;
  write_stderr(std::string(" error: cannot write standard output: ") + std::strerror(e) + "\n");
}

run_stopped::run_stopped(std::string_view message_line, int status, std::string file, std::int32_t line,
                         std::string reason)
    : std::runtime_error(without_leading_blank(message_line)),
      status_(status),
      file_(std::move(file)),
      line_(line),
      reason_(std::move(reason)) {}

stop_throw_scope::stop_throw_scope() { ++throw_scopes; }
stop_throw_scope::~stop_throw_scope() { --throw_scopes; }

void set_stop_handler(stop_handler handler) { current_handler = handler; }

void set_before_stop(std::function<void()> finish) { before_stop = std::move(finish); }

void stop_run(std::string_view message_line, int status) {
  stop_with(message_line, status, {}, 0, without_leading_blank(message_line));
}

void input_error(int nu, std::string_view what) { input_error_line(unit_name(nu), unit_line(nu), what); }

void input_error_line(std::string_view file, std::int32_t line, std::string_view what) {
  std::string msg = " input error: ";
  msg += file;
  msg += ", line ";
  msg += std::to_string(line);
  msg += ": ";
  msg += what;
  stop_with(msg, exit_input, std::string(file), line, std::string(what));
}

void input_error_file(std::string_view file, std::string_view what) {
  std::string msg = " input error: ";
  msg += file;
  msg += ": ";
  msg += what;
  stop_with(msg, exit_input, std::string(file), 0, std::string(what));
}

// Makes input fit for a one-line message: bytes outside printable ASCII become '?', and a text of
// 45 characters shows its first 40 followed by "...".
std::string quote_input(std::string_view text) {
  constexpr std::size_t max_shown = 40;
  std::string q = "\"";
  for (std::size_t i = 0; i < text.size() && i < max_shown; ++i) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    q += (ch >= 32 && ch < 127) ? static_cast<char>(ch) : '?';
  }
  if (text.size() > max_shown) q += "...";
  q += '"';
  return q;
}

}  // namespace gmpe
