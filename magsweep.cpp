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
#include "coeffs/prepared.h"
#include "common/fatal.h"
#include "common/fields.h"
#include "common/text.h"
#include "common/units.h"
#include "programs/ahead.h"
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
  begin_run("magsweep.ctl", f_ctl, nu_debug, ctl, f_coeff, nc_f_coeff);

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
  if (nrjb < 1 || nrjb > nrjb_max) {
    input_error(ctl.nu, "the number of distances is " + std::to_string(nrjb) + "; it must be 1 to " +
                            std::to_string(nrjb_max));
  }
  // One read per distance, a comment group before the first only.
  std::array<float, nrjb_max + 1> rjb{};
  number_entry(ctl, std::array{ff(rjb[1])});
  for (std::int32_t k = 2; k <= nrjb; ++k) read_free(ctl.nu, std::array{ff(rjb[k])});

  std::int32_t npout = 0;
  number_entry(ctl, std::array{ff(npout)});
  if (npout < 0 || npout > npout_max) {
    input_error(ctl.nu, "the number of periods is " + std::to_string(npout) + "; it must be 0 to " +
                            std::to_string(npout_max));
  }
  std::array<float, npout_max + 1> per{};
  std::array<ff_item, npout_max> per_items;
  std::array<std::int32_t, npout_max> per_lines;
  for (std::int32_t i = 1; i <= npout; ++i) per_items[i - 1] = ff(per[i]);
  number_entry(ctl, std::span(per_items.data(), static_cast<std::size_t>(npout)),
               std::span(per_lines.data(), static_cast<std::size_t>(npout)));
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
  for (std::int32_t i = 1; i <= npout; ++i) {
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

  const bool mech_is_n = used(mech, nc_mech) == "N";
  std::span<char> mech1(mech.data(), 1);  // only the first character reaches the equation
  line_builder line;

  // The reference-rock motion does not depend on the period: one table for
  // every period, made when the first result file has its header (where an
  // invalid mechanism code stops the run).
  static std::array<std::array<reference_motion, nrjb_max + 1>, nmag_max + 1> ref;
  auto make_reference_table = [&] {
    for (std::int32_t j = 1; j <= nmag; ++j) {
      for (std::int32_t k = 1; k <= nrjb; ++k) kv_gm_row_reference(t, m[j], rjb[k], mech1, ref[j][k]);
    }
  };
  std::array<period_job, npout_max> jobs;
  const std::size_t njobs = periods_with_files(t, std::span(per).subspan(1, static_cast<std::size_t>(npout)),
                                               mech_is_n, jobs);
  check_result_files(ctl, stem_line, used(f_coeff, nc_f_coeff), used(f_out_stem, nc_f_out_stem),
                     std::span(per).subspan(1, static_cast<std::size_t>(npout)), per_lines,
                     std::span(jobs).first(njobs));
  // The data lines of one result file.
  auto data_lines = [&](std::size_t job) {
    const std::int32_t iper = jobs[job].iper, index_per = jobs[job].index_per;
    period_terms pt;
    sweep_period_terms(t, index_per, v30, mech[0], pt);
    // The distance part of the equation at this period, for every magnitude.
    std::array<distance_terms, nrjb_max + 1> dist;
    for (std::int32_t k = 1; k <= nrjb; ++k) kv_gm_row_distance(t, index_per, rjb[k], dist[k]);
    std::string lines;
    line_builder data;
    std::array<float, nrjb_max + 1> y{}, sigy{};
    for (std::int32_t j = 1; j <= nmag; ++j) {
      for (std::int32_t k = 1; k <= nrjb; ++k) {
        gm_outputs o;
        kv_gm_row_at_distance(t, index_per, pt, ref[j][k], dist[k], m[j], o);
        y[k] = o.y;
        sigy[k] = o.expsiglny;
      }
      if (per[iper] >= 0.0f) {
        for (std::int32_t k = 1; k <= nrjb; ++k) y[k] = y[k] * 981.0f;  // g to cm/s/s
      }
      sweep_data_line(data, m[j], std::span(y).subspan(1, nrjb), std::span(sigy).subspan(1, nrjb));
      lines += data.view();
    }
    return lines;
  };
  // With a valid mechanism nothing can stop the run in the equation, so the
  // table is made now and the files are computed ahead, in parallel; they are
  // still written one after the other, with the messages in their places.
  const bool mech_valid = mechanism_index(mech1) != 0;
  if (mech_valid) make_reference_table();
  bool have_ref = mech_valid;
  ordered_work ahead(mech_valid ? njobs : 0, data_lines);
  const before_stop_scope stop_ahead([&] { ahead.stop(); });

  std::size_t job = 0;
  for (std::int32_t iper = 1; iper <= npout; ++iper) {
    std::int32_t index_per;
    if (!find_index_per(per[iper], t, index_per)) {
      report_missing_period(per[iper]);
      continue;
    }
    if (normal_fault_undefined(t, index_per, per[iper], mech_is_n)) continue;
    write_result_file(used(f_out_stem, nc_f_out_stem), per[iper], header_layout,
                      std::span(rjb).subspan(1, nrjb), line, mech_valid ? &ahead : nullptr, [&] {
                        if (!have_ref) {
                          make_reference_table();
                          have_ref = true;
                        }
                        return data_lines(job);
                      });
    ++job;
  }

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
  std::optional<std::string_view> f_ctl;
  if (const std::optional<int> status = answer_command_line(argc, argv, about, f_ctl)) return *status;
  return run_magsweep(f_ctl);
}
#endif
