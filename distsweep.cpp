// distsweep: predicted ground motion against distance.
//
// For one mechanism and site velocity, up to 20 magnitudes and a geometric
// series of up to 600 distances, one result file per requested period: a
// heading naming the magnitudes, then per distance the median y and y divided
// and multiplied by exp(sigma) for each magnitude.  Accelerations are written
// in cm/s/s.  debug.out receives the stage-1 record, the row count and the row
// found for each period.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "coeffs/coeffs.h"
#include "coeffs/freeform.h"
#include "common/elementary.h"
#include "common/fatal.h"
#include "common/fields.h"
#include "common/units.h"
#include "programs/command_line.h"
#include "programs/control.h"
#include "programs/sweep.h"

using namespace gmpe;

namespace {

constexpr std::int32_t nmag_max = 20;
constexpr std::int32_t nrjb_max = 600;

}  // namespace

int run_distsweep(const std::optional<std::string_view>& f_ctl) {
  sweep_start s;
  begin_sweep("distsweep.ctl", debug_out::written, f_ctl, 120, s);
  control_file& ctl = s.run.ctl;
  const std::int32_t nu_debug = s.run.nu_debug;

  std::int32_t nmag = 0;
  number_entry(ctl, std::array{ff(nmag)});
  check_count(ctl.nu, "magnitudes", nmag, 1, nmag_max);
  // One read per magnitude; no comment group between them.
  std::array<float, nmag_max + 1> m{};
  number_entry(ctl, std::array{ff(m[1])});
  for (std::int32_t j = 2; j <= nmag; ++j) read_free(ctl.nu, std::array{ff(m[j])});

  float rjbstart = 0.0f, rjbstop = 0.0f;
  std::int32_t nrjb = 0;
  number_entry(ctl, std::array{ff(rjbstart), ff(rjbstop), ff(nrjb)});
  check_count(ctl.nu, "distances", nrjb, 0, nrjb_max);
  // The logarithms of the series have no value for these.
  if (nrjb >= 1 && rjbstart < 0.0f) {
    input_error(ctl.nu, "rjbstart is " + free_real(rjbstart) + "; it must be 0 or more");
  }
  if (nrjb > 1 && rjbstart > 0.0f && rjbstop <= 0.0f) {
    input_error(ctl.nu, "rjbstop is " + free_real(rjbstop) +
                            "; with rjbstart above 0 and more than one distance it must be above 0");
  }

  read_sweep_periods(s);

  // Distance series: geometric from rjbstart to rjbstop in nrjb points, each
  // formula in double precision with the named values stored as floats.
  float drjb = 0.0f;
  if (nrjb != 1 && rjbstart != 0.0f) {
    const float ratio = static_cast<float>(static_cast<double>(rjbstop) / static_cast<double>(rjbstart));
    drjb = static_cast<float>(log10_d(ratio) / static_cast<double>(nrjb - 1));
  }
  std::array<float, nrjb_max + 1> rjb{};
  for (std::int32_t id = 1; id <= nrjb; ++id) {
    if (rjbstart == 0.0f) {
      rjb[id] = 0.0f;
    } else {
      const float expo = static_cast<float>(log10_d(rjbstart) + (id - 1) * static_cast<double>(drjb));
      rjb[id] = static_cast<float>(exp10_d(expo));
    }
  }

  line_builder line;
  return finish_sweep(
      s, {.m = std::span(m).subspan(1, static_cast<std::size_t>(nmag)),
          .rjb = std::span(rjb).subspan(1, static_cast<std::size_t>(nrjb)),
          .line_per_distance = true,
          .first_char_of_mech = false,
          .heading = distsweep_heading,
          // The stage-1 record, the number of rows and the row found for
          // each period, in debug.out.
          .after_stage1 =
              [&](const gmpe_coeffs& t) {
                const std::array<float, 17> stage1 = {
                    t.per_pga4nl,  t.e_pga4nl[0], t.e_pga4nl[1], t.e_pga4nl[2], t.e_pga4nl[3], t.e_pga4nl[4],
                    t.e_pga4nl[5], t.e_pga4nl[6], t.e_pga4nl[7], t.amh_pga4nl,  t.c_pga4nl[0], t.c_pga4nl[1],
                    t.c_pga4nl[2], t.c_pga4nl[3], t.amref_pga4nl, t.rref_pga4nl, t.h_pga4nl};
                line.clear();
                line.text("\n pga4nl coefficients:\n");
                for (std::size_t i = 0; i < stage1.size(); ++i) {
                  line.sci11(stage1[i]);
                  if (i == 15) line.text("\n");
                }
                line.text("\n");
                unit_write(nu_debug, line.view());
              },
          .loaded =
              [&](const gmpe_coeffs& t) {
                line.clear();
                line.text(" nper_gmpe =  ");
                line.integer(5, t.nper_gmpe);
                line.text("\n");
                unit_write(nu_debug, line.view());
              },
          .row_found =
              [&](const gmpe_coeffs& t, std::int32_t index_per) {
                line.clear();
                line.text(" index_per, per_gmpe(index_per) =  ");
                line.integer(5, index_per);
                line.blanks(1);
                line.sci(t.per_gmpe[index_per]);
                line.text("\n");
                unit_write(nu_debug, line.view());
              }});
}

#ifndef GMPE_NO_MAIN
int main(int argc, char** argv) {
  const program_about about{
      "distsweep", "distsweep.ctl",
      "Tabulates the ground-motion prediction against a geometric series of\n"
      "distances for up to 20 magnitudes: one result file per period.",
      GMPE_VERSION};
  return program_main(argc, argv, about, run_distsweep);
}
#endif
