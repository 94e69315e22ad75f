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
// and every file the previous input left there removed.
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

}  // namespace harness
