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

#include "coeffs/coeffs.h"
#include "coeffs/freeform.h"
#include "common/fatal.h"
#include "common/fields.h"
#include "common/text.h"
#include "common/units.h"
#include "programs/command_line.h"
#include "programs/control.h"
#include "programs/process.h"
#include "programs/sweep.h"

using namespace gmpe;

namespace {

constexpr std::int32_t nrjb_max = 20;
constexpr std::int32_t npout_max = 120;
constexpr std::int32_t nmag_max = 200;
constexpr std::size_t f_out_max = 80;

constexpr const char* header_layout =
    "(10x,'M',zz(5x,'y',f5.1, 1x,'y/sig',f5.1, 1x,'y*sig',f5.1))";

}  // namespace

int run_magsweep(const std::optional<std::string_view>& f_ctl) {
  std::int32_t nu_debug;
  control_file ctl;
  text<120> f_coeff;
  std::int32_t nc_f_coeff;
  begin_run("magsweep.ctl", debug_out::left_empty, f_ctl, nu_debug, ctl, f_coeff, nc_f_coeff);

  text<80> f_out_stem;
  std::int32_t nc_f_out_stem;
  text_entry(ctl, f_out_stem, nc_f_out_stem, "the result file stem");
  const std::int32_t stem_line = unit_line(ctl.nu);

  text<10> mech;
  std::int32_t nc_mech;
  text_entry(ctl, mech, nc_mech, "the mechanism code");
  upstr(mech);

  float v30 = 0.0f;
  number_entry(ctl, std::array{ff(v30)});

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

  std::array<float, npout_max> per{};
  std::array<std::int32_t, npout_max> per_lines{};
  const std::size_t npout = period_entries(ctl, per, per_lines);
  unit_close(ctl.nu);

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
  for (std::size_t i = 0; i < npout; ++i) {
    const std::string name = result_file_name(used(f_out_stem, nc_f_out_stem), per[i]);
    if (name.size() > f_out_max) {
      input_error_line(ctl.name, stem_line,
                       "result file name " + quote_input(name) + " is longer than " +
                           std::to_string(f_out_max) + " characters");
    }
  }

  coeff_file_check(used(f_coeff, nc_f_coeff));
  static gmpe_coeffs t;
  read_gmpe_coeffs(used(f_coeff, nc_f_coeff), t);

  run_sweep({.ctl = ctl,
             .stem_line = stem_line,
             .f_coeff = used(f_coeff, nc_f_coeff),
             .per_lines = std::span(per_lines).first(npout),
             .t = t,
             .stem = used(f_out_stem, nc_f_out_stem),
             .per = std::span(per).first(npout),
             .mech = std::span(mech.data(), 1),  // only the first character reaches the equation
             .is_normal = used(mech, nc_mech) == "N",
             .v30 = v30,
             .m = std::span(m).subspan(1, static_cast<std::size_t>(nmag)),
             .rjb = std::span(rjb).subspan(1, static_cast<std::size_t>(nrjb)),
             .line_per_distance = false,
             .heading_layout = header_layout,
             .row_found = {}});

  unit_close(nu_debug);
  return finish_run();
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
