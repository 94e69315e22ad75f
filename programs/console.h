// The programs' console: standard output, where the prompt, the message lines
// and the message of a stop go.
//
// A write to standard output that fails (a pipe whose reader has gone, a full
// device) does not end the run: the run goes on and writes every result it
// has, and the first failure is kept for the end of the run, which then ends
// with exit_io after a line on standard error.
#pragma once
#include <string_view>

#include "common/fatal.h"

namespace gmpe {

// Write text; with flush, flush at once (a prompt).
void write_stdout(std::string_view text, bool flush);
// Write a complete line (a line end is added).
void console_line(std::string_view s);
// Write text without a line end and flush, as for a prompt.
void console_prompt(std::string_view s);

// The error number of the first failed write to standard output; 0 when none.
int stdout_failure();
// Forget a failure (a new run in the same process).
void clear_stdout_failure();
// The line that reports a failed standard output on standard error, when
// there is one: " error: cannot write standard output: <reason>".
void report_stdout_failure();

// The message of a stop on standard output; when standard output could not
// be written (then or earlier), the message again on standard error, with the
// line that says why.
void report_stop(const run_stopped& stop);

}  // namespace gmpe
