// magsweep in-process on an arbitrary control file (and coefficient file), from
// the prompt to its end.
#include <cstdint>
#include <string>
#include <string_view>

#include "harness.h"

int run_magsweep();

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  harness::enter_scratch();
  harness::clear_scratch();
  std::string_view ctl;
  std::string coeffs;
  harness::split_program_input(std::string_view(reinterpret_cast<const char*>(data), size), ctl, coeffs);
  harness::write_file("magsweep.ctl", ctl);
  harness::write_file("coeffs.txt", coeffs);
  harness::answer_default_at_prompt();
  harness::guarded([] { run_magsweep(); });
  return 0;
}
