// One program (GMPE_FUZZ_PROGRAM: casetab, magsweep or distsweep) in-process on
// an arbitrary control file (and coefficient file), from the prompt to its end.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "harness.h"
#include "programs/command_line.h"

#define GMPE_CAT2(a, b) a##b
#define GMPE_CAT(a, b) GMPE_CAT2(a, b)
#define GMPE_STR2(a) #a
#define GMPE_STR(a) GMPE_STR2(a)

int GMPE_CAT(run_, GMPE_FUZZ_PROGRAM)(const std::optional<std::string_view>& f_ctl);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view ctl;
  std::string coeffs;
  harness::split_program_input(std::string_view(reinterpret_cast<const char*>(data), size), ctl, coeffs);
  // A name that leads out of the scratch directory: not run, and not kept.
  if (!harness::names_stay_inside(ctl)) return -1;
  harness::begin_input();
  harness::write_file(GMPE_STR(GMPE_FUZZ_PROGRAM) ".ctl", ctl);
  harness::write_file("coeffs.txt", coeffs);
  harness::answer_default_at_prompt();
  // As the program's main runs it: a stop writes its message and closes the files.
  gmpe::run_program(GMPE_CAT(run_, GMPE_FUZZ_PROGRAM), std::nullopt);
  return 0;
}
