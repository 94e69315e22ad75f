#include "programs/console.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/units.h"

namespace gmpe {

namespace {

// casetab writes its console lines from the thread that writes its results.
std::atomic<int> stdout_errno{0};

void write_stderr(std::string_view s) {
  std::fwrite(s.data(), 1, s.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void write_stdout(std::string_view text, bool flush) {
  errno = 0;
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (flush) std::fflush(stdout);
  if (std::ferror(stdout)) {
    // The first failure is the one this call met: stdio keeps the error flag.
    int none = 0;
    stdout_errno.compare_exchange_strong(none, errno != 0 ? errno : EIO);
  }
}

void console_line(std::string_view s) {
  write_stdout(s, false);
  write_stdout("\n", false);
}

void console_prompt(std::string_view s) { write_stdout(s, true); }

int stdout_failure() { return stdout_errno.load(); }

void clear_stdout_failure() {
  stdout_errno = 0;
  std::clearerr(stdout);
}

void report_stdout_failure() {
  const int e = stdout_failure();
  if (e == 0) return;
  write_stderr(std::string(" error: cannot write standard output: ") + system_error_text(e) + "\n");
}

void report_stop(const run_stopped& stop) {
  const std::string text = stop.message_line() + "\n";
  write_stdout(text, true);
  if (stdout_failure() != 0) {
    write_stderr(text);
    report_stdout_failure();
  }
}

}  // namespace gmpe
