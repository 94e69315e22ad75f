// The programs' command line.
//
//   prog                  asks for the control file's name at the prompt
//   prog CONTROL-FILE     runs as if that name had been typed at the prompt,
//                         with no prompt shown
//   prog --help           a short usage on standard output, status 0
//   prog --version        the name and version on standard output, status 0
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

// Acts on the command line: --help, --version and a usage error are answered
// here, and their exit status is returned; for a run, nothing is written,
// f_ctl is set as by parse_command_line and nothing is returned.
std::optional<int> answer_command_line(int argc, const char* const* argv, const program_about& about,
                                       std::optional<std::string_view>& f_ctl);

}  // namespace gmpe
