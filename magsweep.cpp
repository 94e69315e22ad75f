// magsweep: predicted ground motion against magnitude.
//
// For one mechanism and site velocity, a magnitude range and up to 20
// distances, one result file per requested period: a header naming the
// distances, then per magnitude the median y and y divided and multiplied by
// exp(sigma) at each distance.  Accelerations are written in cm/s/s.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "coeffs/freeform.h"
#include "common/fatal.h"
#include "common/units.h"
#include "programs/command_line.h"
#include "programs/control.h"
#include "programs/sweep.h"

using namespace gmpe;

namespace {

constexpr std::int32_t nrjb_max = 20;
constexpr std::int32_t nmag_max = 200;
constexpr std::size_t f_out_max = 80;

}  // namespace

int run_magsweep(const std::optional<std::string_view>& f_ctl) {
  sweep_start s;
  begin_sweep("magsweep.ctl", debug_out::left_empty, f_ctl, 80, s);
  control_file& ctl = s.run.ctl;

  float mstart = 0.0f, dmag = 0.0f, mstop = 0.0f;
  number_entry(ctl, std::array{ff(mstart), ff(dmag), ff(mstop)});
  const std::int32_t mag_line = unit_line(ctl.nu);

  std::int32_t nrjb = 0;
  number_entry(ctl, std::array{ff(nrjb)});
  check_count(ctl.nu, "distances", nrjb, 1, nrjb_max);
  // One read per distance, a comment group before the first only.
  std::array<float, nrjb_max + 1> rjb{};
  number_entry(ctl, std::array{ff(rjb[1])});
  for (std::int32_t k = 2; k <= nrjb; ++k) read_free(ctl.nu, std::array{ff(rjb[k])});

  read_sweep_periods(s);

  // Magnitudes: the sweep ends at the last step that does not pass mstop by
  // more than a tenth of a step.  A step of 0 gives mstart alone.  The 1.1 is
  // the float nearest it, taken exactly: mstart 0, dmag 1, mstop 0.9 gives
  // 0.9f + 1.1f = 2 exactly, so two magnitudes, 0 and 1 (the double 1.1 would
  // fall short of 2 and give one).
  std::int32_t nmag = 1;
  if (dmag != 0.0f) {
    const double q = (static_cast<double>(mstop) - static_cast<double>(mstart)) / static_cast<double>(dmag) +
                     static_cast<double>(1.1f);
    if (q >= nmag_max + 1) {
      input_error_line(ctl.name, mag_line,
                       "the magnitude range gives more than " + std::to_string(nmag_max) + " magnitudes");
    }
    if (q >= 1.0) nmag = static_cast<std::int32_t>(q);
  }
  std::array<float, nmag_max + 1> m{};
  for (std::int32_t j = 1; j <= nmag; ++j) {
    m[j] = static_cast<float>(static_cast<double>(mstart) + (j - 1) * static_cast<double>(dmag));
  }

  // Every result-file name must fit before any file is written.
  for (std::size_t i = 0; i < s.npout; ++i) {
    const std::string name = result_file_name(s.stem, s.per[i]);
    if (name.size() > f_out_max) {
      input_error_line(ctl.name, s.stem_line,
                       "result file name " + quote_input(name) + " is longer than " +
                           std::to_string(f_out_max) + " characters");
    }
  }

  return finish_sweep(s, {.m = std::span(m).subspan(1, static_cast<std::size_t>(nmag)),
                          .rjb = std::span(rjb).subspan(1, static_cast<std::size_t>(nrjb)),
                          .line_per_distance = false,
                          .first_char_of_mech = true,
                          .heading = magsweep_heading,
                          .after_stage1 = {},
                          .loaded = {},
                          .row_found = {}});
}

#ifndef GMPE_NO_MAIN
int main(int argc, char** argv) {
  const program_about about{
      "magsweep", "magsweep.ctl",
      "Tabulates the ground-motion prediction against magnitude for up to 20\n"
      "distances: one result file per period.",
      GMPE_VERSION};
  return program_main(argc, argv, about, run_magsweep);
}
#endif
