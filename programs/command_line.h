// The programs' command line.
//
//   prog                  asks for the control file's name at the prompt
//   prog CONTROL-FILE     runs as if that name had been typed at the prompt,
//                         with no prompt shown
//   prog --help           a short usage on standard output, status 0
//   prog --version        the name and version on standard output, status 0
//
// Standard output that cannot be written ends --help and --version as it ends
// a run: " error: cannot write standard output: <reason>" on standard error
// and status 3.
//
// Any other argument beginning with '-', or more than one argument, is a usage
// error: a message on standard error and status 2, before any file is opened.
// A control file whose name begins with '-' is given as ./-name.
#pragma once
#include <optional>
#include <string_view>

namespace gmpe {

struct program_about {
  std::string_view name;         // "casetab"
  std::string_view default_ctl;  // the default control-file name
  std::string_view purpose;      // what the program does, lines of at most 72 characters
  std::string_view version;      // the project version
};

inline constexpr int exit_usage = 2;  // a command line the program does not take

// What the arguments argv[1] to argv[argc - 1] ask for.  For run, f_ctl holds
// the control-file name given, or nothing when the prompt is to ask for it.
enum class command { run, help, version, usage_error };
struct command_request {
  command what = command::run;
  std::optional<std::string_view> f_ctl;
};
command_request parse_command_line(int argc, const char* const* argv);

// A program's run with the control-file name given (or nothing, for the
// prompt): its exit status.
using program_run = int (*)(const std::optional<std::string_view>& f_ctl);

// run, and the end of a run that stops.  The lanes' target is chosen first
// (lanes.h: a GMPE_SIMD that names none is a stop before anything is read or
// written).  The stop (run_stopped) reaches this point once the run's own
// scopes have ended (the work computed ahead finished, what was computed for
// the lines before the stop written); then the open files are flushed and
// closed, the stop's message line is written to standard output, and its
// status is returned.
int run_program(program_run run, const std::optional<std::string_view>& f_ctl);

// A program's main: the process started as for a run (start_run), then
// --help, --version and a usage error are answered here with their exit
// status; otherwise run_program.
int program_main(int argc, const char* const* argv, const program_about& about, program_run run);

}  // namespace gmpe
