#include "programs/command_line.h"

#include <cstdio>
#include <string>

#include "common/fatal.h"
#include "common/units.h"
#include "lanes.h"
#include "programs/console.h"
#include "programs/process.h"

namespace gmpe {

namespace {

// A lone "-" counts as an option; an empty argument does not, and goes on as a control-file name.
bool is_option(std::string_view arg) { return !arg.empty() && arg.front() == '-'; }

std::string usage_line(const program_about& about) {
  return "Usage: " + std::string(about.name) + " [CONTROL-FILE]\n       " + std::string(about.name) +
         " --help | --version\n";
}

std::string help_text(const program_about& about) {
  const std::string name(about.name);
  std::string s = usage_line(about);
  s += "\n";
  s += about.purpose;
  s += "\n\n";
  s += "  CONTROL-FILE  the control file, run as if its name had been typed at\n"
       "                the prompt (no prompt is shown); without it the program\n"
       "                asks for the name (an empty answer takes " + std::string(about.default_ctl) + ")\n"
       "  --help        show this text and exit\n"
       "  --version     show the version and exit\n"
       "\n"
       "Files are read and written in the working directory.\n"
       "Manual: man " + name + " (in the source tree: man -l man/" + name + ".1);\n"
       "the control-file conventions and the coefficient file: man 5 gmpe-files\n";
  return s;
}

void write_stderr(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stderr);
  std::fflush(stderr);
}

// --help and --version: the text on standard output as a run writes its
// console, so that standard output that cannot be written (a pipe whose
// reader has gone, a full device) ends with exit_io after the line on
// standard error that says why, as at the end of a run.
int answer_on_stdout(const std::string& s) {
  write_stdout(s, true);
  return finish_run();
}

}  // namespace

command_request parse_command_line(int argc, const char* const* argv) {
  command_request r;
  if (argc <= 1) return r;
  if (argc > 2) {
    r.what = command::usage_error;
    return r;
  }
  const std::string_view arg = argv[1];
  if (arg == "--help") {
    r.what = command::help;
  } else if (arg == "--version") {
    r.what = command::version;
  } else if (is_option(arg)) {
    r.what = command::usage_error;
  } else {
    // A view of the characters in argv, not a copy: argv must outlive the request.
    r.f_ctl = arg;
  }
  return r;
}

int run_program(program_run run, const std::optional<std::string_view>& f_ctl) {
  try {
    // The lanes' target, chosen now: a GMPE_SIMD that names none stops the
    // run before anything is read or written.
    lanes::active_target();
    return run(f_ctl);
  } catch (const run_stopped& stop) {
    units_close_all_quietly();
    report_stop(stop);
    return stop.status();
  }
}

int program_main(int argc, const char* const* argv, const program_about& about, program_run run) {
  // Whatever is asked, the process starts as a run does (SIGPIPE ignored, so
  // that a pipe whose reader has gone is a write that fails).
  start_run();
  const command_request r = parse_command_line(argc, argv);
  const std::string name(about.name);
  switch (r.what) {
    case command::run:
      return run_program(run, r.f_ctl);
    case command::help:
      return answer_on_stdout(help_text(about));
    case command::version:
      return answer_on_stdout(name + " " + std::string(about.version) + "\n");
    case command::usage_error:
      break;
  }
  std::string msg = name + ": ";
  if (argc > 2)
    msg += "more than one argument: give at most one, the control file name\n";
  else
    msg += "unknown option " + quote_input(argv[1]) + "\n";
  msg += usage_line(about);
  msg += "Try '" + name + " --help' for more information.\n";
  write_stderr(msg);
  return exit_usage;
}

}  // namespace gmpe
