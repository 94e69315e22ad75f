#include "programs/prompt.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/fatal.h"
#include "common/units.h"
#include "programs/console.h"

namespace gmpe {

namespace {

// One line of standard input into the field (cut to its length, blank-padded);
// false when the input has ended before any character.  As in every input
// file, a line longer than unit_max_line (a CR before the line end counted)
// ends the run with an input error naming standard input and the line, so
// that reading stays bounded (standard input may be /dev/zero); so does
// standard input that cannot be read (a directory).
bool console_read_line(std::span<char> field, std::int32_t line) {
  blank_fill(field);
  std::size_t n = 0;
  std::size_t length = 0;
  bool any = false;
  int ch;
  bool cr_pending = false;
  errno = 0;
  while ((ch = std::getchar()) != EOF) {
    any = true;
    if (ch == '\n') {
      cr_pending = false;
      break;
    }
    if (++length > unit_max_line) {
      console_line("");
      input_error_line("standard input", line, "the line is longer than " + std::to_string(unit_max_line) + " bytes");
    }
    if (cr_pending && n < field.size()) field[n++] = '\r';
    cr_pending = false;
    if (ch == '\r') {
      cr_pending = true;
      continue;
    }
    if (n < field.size()) field[n++] = static_cast<char>(ch);
  }
  if (ch == EOF && std::ferror(stdin)) {
    const int e = errno != 0 ? errno : EIO;
    console_line("");
    input_error_file("standard input", std::string("cannot read: ") + system_error_text(e));
  }
  if (cr_pending && n < field.size()) field[n] = '\r';
  return any;
}

// The answer in f_ctl trimmed, or the default name for a blank answer; true
// when a file of that name exists.
bool take_answer(std::string_view default_name, text<80>& f_ctl, std::int32_t& nc_f_ctl) {
  trim_c(f_ctl, nc_f_ctl);
  if (nc_f_ctl == 0) {
    set_text(f_ctl, default_name);
    trim_c(f_ctl, nc_f_ctl);
  }
  return file_exists(used(f_ctl, nc_f_ctl));
}

constexpr std::string_view no_such_file = " ******* FILE DOES NOT EXIST ******* ";

}  // namespace

void ask_control_file(std::string_view default_name, text<80>& f_ctl, std::int32_t& nc_f_ctl) {
  const std::string prompt = " Enter name of control file (cr = " + std::string(default_name) + "): ";
  for (std::int32_t line = 1;; ++line) {
    console_prompt(prompt);
    if (!console_read_line(f_ctl, line)) {
      console_line("");
      input_error_file("standard input", "input ended at the prompt for the control file name");
    }
    if (take_answer(default_name, f_ctl, nc_f_ctl)) return;
    console_line(no_such_file);
  }
}

void given_control_file(std::string_view default_name, std::string_view answer, text<80>& f_ctl,
                        std::int32_t& nc_f_ctl) {
  set_text(f_ctl, answer);
  if (!take_answer(default_name, f_ctl, nc_f_ctl)) stop_run(no_such_file, exit_stop);
}

}  // namespace gmpe
