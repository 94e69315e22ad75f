// Running the toolkit's code in-process on arbitrary bytes, for fuzzing and
// for replaying the corpus as regression tests.  Each input runs in a scratch
// directory; a stop ends that input's run, not the process; console output
// goes to /dev/null.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/fatal.h"

namespace harness {

// Start an input: the scratch directory made and entered on the first call,
// and every file the previous input left there removed.  The scratch
// directory is this process's own, made under TMPDIR (else /dev/shm, else
// /tmp) and removed at exit; it only ever holds regular files (an input that
// left anything else there is a finding).
void begin_input();
void write_file(const std::string& name, std::string_view bytes);
// Standard input holds one line: an empty answer at the prompt.
void answer_default_at_prompt();

// Run f; a stop inside it returns its status, a normal end 0.
template <typename F>
int guarded(F f) {
  try {
    f();
    return 0;
  } catch (const gmpe::run_stopped& s) {
    return s.status();
  }
}

// A program's input: the control file, then optionally a line "@@@@" and the
// coefficient file (the illustrative example file when there is none).
void split_program_input(std::string_view data, std::string_view& ctl, std::string& coeffs);

// Whether a program run on the control file ctl opens files in the scratch
// directory only.  The programs take every file name they open from the
// control file as one whole line, cut to a field's width and trimmed of
// blanks (the coefficient file, casetab's output file, the sweeps' result
// file stem, to which a suffix without '/' is added); their other names are
// fixed ones in the working directory.  Such a name can be absolute or
// climb out of the directory only when a line starts, after blanks, with
// '/' or "..", or holds "/.." (a name cut after it ends in ".."), so an
// input with any such line is refused before the program runs, whichever
// entry that line is.
bool names_stay_inside(std::string_view ctl);

}  // namespace harness
