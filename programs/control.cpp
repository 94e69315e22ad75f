/*
 * Reads a control file entry by entry and keeps a run from overwriting its own inputs. begin_run
 * opens debug.out and the control file, reads the title and the coefficient file name, and empties
 * debug.out after both inputs have been compared with it. Later entries come from the same unit
 * through text_entry, number_entry and period_entries, so the calls must follow the order of the
 * entries in the file.
 */
#include "programs/control.h"

#include <array>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "common/units.h"
#include "programs/console.h"
#include "programs/process.h"
#include "programs/prompt.h"

namespace gmpe {

void text_entry(control_file& ctl, std::span<char> field, std::int32_t& nc, std::string_view what) {
  skipcmnt(ctl.nu, ctl.cmnts2skip, ctl.nc_cmnts2skip);
  read_text(ctl.nu, field, what);
  trim_c(field, nc);
}

void number_entry(control_file& ctl, std::span<const ff_item> items, std::span<std::int32_t> item_lines) {
  skipcmnt(ctl.nu, ctl.cmnts2skip, ctl.nc_cmnts2skip);
  // With no items, as for a period count of 0, the comment group is still passed but no read is
  // made.
  if (!items.empty()) read_free(ctl.nu, items, false, item_lines);
}

run_start begin_run(std::string_view default_ctl, debug_out use,
                    const std::optional<std::string_view>& f_ctl_given) {
  start_run();
  run_start run;
  std::int32_t& nu_debug = run.nu_debug;
  control_file& ctl = run.ctl;
  // Not emptied yet: it may be the control file or the coefficient file.
  get_lun(nu_debug);
  unit_open_write(nu_debug, "debug.out", write_as::kept);
  const file_id debug_id = unit_file_id(nu_debug);

  text<80> f_ctl;
  std::int32_t nc_f_ctl;
  if (f_ctl_given)
    given_control_file(default_ctl, *f_ctl_given, f_ctl, nc_f_ctl);
  else
    ask_control_file(default_ctl, f_ctl, nc_f_ctl);
  get_lun(ctl.nu);
  unit_open_read(ctl.nu, used(f_ctl, nc_f_ctl));
  ctl.name = used(f_ctl, nc_f_ctl);
  ctl.id = unit_file_id(ctl.nu);
  if (same_file(ctl.id, debug_id)) {
    input_error_file(ctl.name, "the control file is debug.out, which the run writes");
  }

  text<80> header4output;  // the title: read and trimmed, not used further
  std::int32_t nc_h4out;
  text_entry(ctl, header4output, nc_h4out, "the title line");

  text<80> f_coeff;
  std::int32_t nc_f_coeff;
  text_entry(ctl, f_coeff, nc_f_coeff, "the coefficient file name");
  run.f_coeff = used(f_coeff, nc_f_coeff);
  // The coefficient file is not open yet, so its identity is taken from its name; emptying
  // debug.out first would destroy the coefficients if the two were one file.
  if (same_file(file_id_of(run.f_coeff), debug_id)) {
    input_error(ctl.nu, "the coefficient file " + quote_input(run.f_coeff) + " is debug.out, which the run writes");
  }
  // Emptied only under the lock, so that lines another run is writing are not lost. A run that
  // leaves the file empty gives the lock back at once; if it does not get the lock, it goes on
  // without touching the file.
  if (unit_try_lock(nu_debug)) {
    unit_empty(nu_debug);
    if (use == debug_out::left_empty) unit_unlock(nu_debug);
  } else if (use == debug_out::written) {
    stop_run(" error: cannot write debug.out: another run is writing it", exit_io);
  }
  return run;
}

void load_coefficients(std::string_view f_coeff, gmpe_coeffs& t, const stage1_hook& after_stage1) {
  console_line(" f_coeff  = " + std::string(f_coeff));
  const std::int32_t nu_coeff = read_gmpe_head(f_coeff, t);
  const unit_scope closed_if_stopped(nu_coeff);
  // The hook is empty by default, and calling an empty std::function throws.
  if (after_stage1) after_stage1(t);
  read_gmpe_rows(nu_coeff, t);
}

void coeff_file_check(std::string_view f_coeff) {
  if (file_exists(f_coeff)) return;
  console_line(" ******* COEFF FILE " + std::string(f_coeff) + " DOES NOT EXIST ******* ");
  stop_run(" QUITTING!!!!", exit_stop);
}

void refuse_input_as_output(const control_file& ctl, std::int32_t line, std::string_view f_coeff,
                            std::string_view name, std::string_view what) {
  const file_id id = file_id_of(name);
  // The control file is compared first, so it is the one named if both inputs are the same file.
  const char* which = same_file(id, ctl.id)                  ? "control"
                      : same_file(id, file_id_of(f_coeff)) ? "coefficient"
                                                           : nullptr;
  if (which == nullptr) return;
  input_error_line(ctl.name, line,
                   "the " + std::string(what) + " " + quote_input(name) + " is the " + which + " file");
}

void check_count(std::int32_t nu, std::string_view what, std::int32_t n, std::int32_t lo, std::int32_t hi) {
  if (n < lo || n > hi) {
    input_error(nu, "the number of " + std::string(what) + " is " + std::to_string(n) + "; it must be " +
                        std::to_string(lo) + " to " + std::to_string(hi));
  }
}

std::size_t period_entries(control_file& ctl, std::span<float> per, std::span<std::int32_t> per_lines) {
  std::int32_t npout = 0;
  number_entry(ctl, std::array{ff(npout)});
  // Checked before the cast below: -1 would become a huge std::size_t, and a count above
  // per.size() would index past the end of per.
  check_count(ctl.nu, "periods", npout, 0, static_cast<std::int32_t>(per.size()));
  const std::size_t n = static_cast<std::size_t>(npout);
  std::vector<ff_item> items(n);
  for (std::size_t i = 0; i < n; ++i) items[i] = ff(per[i]);
  // per_lines must hold at least n elements, as first(n) requires; entries of per and per_lines
  // from n on keep their old values.
  number_entry(ctl, items, per_lines.first(n));
  return n;
}

}  // namespace gmpe
