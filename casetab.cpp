// casetab: the ground-motion prediction for a list of scenarios.
//
// The control file names the coefficient file and the output file, then lists
// one scenario per line (period, magnitude, distance, site velocity, mechanism
// number) up to a line beginning with STOP.  One 148-column result line is
// written per scenario evaluated.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "coeffs/coeffs.h"
#include "coeffs/freeform.h"
#include "coeffs/prepared.h"
#include "common/fatal.h"
#include "common/fields.h"
#include "common/text.h"
#include "common/units.h"
#include "layouts.h"
#include "predict.h"
#include "programs/ahead.h"
#include "programs/command_line.h"
#include "programs/console.h"
#include "programs/control.h"
#include "programs/process.h"

using namespace gmpe;

namespace {

using casetab_layout::scenario_values;

void write_header(std::int32_t nu_out) { unit_write(nu_out, casetab_layout::header() + "\n"); }

bool is_stop(std::string_view line) {
  if (line.size() < 4 || (line[0] != 'S' && line[0] != 's')) return false;  // a scenario line, mostly
  text<4> buf4;
  set_text(buf4, line.substr(0, 4));
  upstr(buf4);
  return used(buf4, 4) == "STOP";
}

// What a batch of scenario lines gives, line by line: a result line, or the
// console lines that say why there is none.
struct batch_result {
  std::string records;  // the result lines, in order
  // The lines with no result, in order: how many result lines come before
  // each, and how many console lines it has.
  struct no_result {
    std::size_t results_before;
    std::uint8_t console_lines;
  };
  std::vector<no_result> failures;
  std::vector<std::string> messages;  // their console lines, in order
};

// The result lines of a batch, or the console lines that say why a line has
// none, with the coefficient file and what depends on its rows alone (c):
// the library's casetab evaluation (layouts.h).  Only computes: this runs on
// other threads.
batch_result evaluate_batch(const prepared_coeffs& c, const std::vector<scenario_values>& batch) {
  batch_result r;
  thread_local casetab_layout::batch_scratch w;
  const std::size_t nok = casetab_layout::evaluate_lines(c, batch, w, r.records);
  if (nok != batch.size()) {
    std::size_t results_before = 0;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (w.status[i] == predict_status::ok) {
        ++results_before;
        continue;
      }
      const std::size_t n_lines = casetab_layout::no_result_lines(batch[i], w.status[i], r.messages);
      r.failures.push_back({results_before, static_cast<std::uint8_t>(n_lines)});
    }
  }
  return r;
}

// The console lines of the scenario lines with no result, each held until
// the result file has the lines before it: it goes out once the result line
// that follows it has reached the file (the system has taken its bytes), or,
// where no result line follows, once the whole file has (release_all, at the
// end of the lines).  So when a write fails, the console says nothing of a
// scenario line that comes after the last result line in the file; otherwise
// (the STOP line, or a bad line that stops the run) it has the console lines
// of every line before, in their order.  The lines let out together go out
// as one piece of text.  Memory stays bounded whatever the input: past
// max_held bytes of lines waiting (a long run of lines with no result), they
// go out once the file has every line before them (write_batch).
class console_hold {
 public:
  // Hold a console line until `need` bytes of the file have reached it (the
  // needs of the lines added one after another do not decrease).
  void add(std::uint64_t need, std::string_view line) {
    // Lines that wait for the same bytes share a text.
    if (next_ == held_.size() || held_.back().need != need) held_.push_back({need, {}});
    held_.back().text += line;
    held_.back().text += '\n';
    bytes_ += line.size() + 1;
  }
  // The bytes of the lines held.
  std::size_t bytes() const { return bytes_; }
  // Whether a line waits for no more than the first `bytes` of the file.
  bool due_within(std::uint64_t bytes) const { return next_ < held_.size() && held_[next_].need <= bytes; }
  // Let out the lines that the first `written` bytes of the file allow.
  void release(std::uint64_t written) {
    std::string text;
    for (; next_ < held_.size() && held_[next_].need <= written; ++next_) text += held_[next_].text;
    bytes_ -= text.size();
    if (next_ == held_.size()) {
      held_.clear();
      next_ = 0;
    }
    if (!text.empty()) write_stdout(text, false);
  }
  void release_all() { release(UINT64_MAX); }

 private:
  struct held_text {
    std::uint64_t need;
    std::string text;  // lines, each with its line end
  };
  std::vector<held_text> held_;
  std::size_t next_ = 0;  // the first text still held
  std::size_t bytes_ = 0;
};

// Write a batch's result lines, and hold its console lines until the file has
// them in their places (console_hold).  When the batch has a console line
// that its result lines can let out, the file is flushed first (a flush per
// such batch, none per line); so it is when more than max_held bytes of
// console lines wait, which then go out.  False when a write failed (and
// nothing after it is written).
constexpr std::size_t max_held = 1024 * 1024;
bool write_batch(const batch_result& r, std::int32_t nu_out, console_hold& held) {
  constexpr std::uint64_t line_bytes = casetab_layout::line_bytes;
  const std::uint64_t first = unit_bytes_given(nu_out);  // where the batch's first result line goes
  std::size_t message = 0;
  for (const batch_result::no_result& f : r.failures) {
    const std::uint64_t need = first + (f.results_before + 1) * line_bytes;
    for (std::uint8_t k = 0; k < f.console_lines; ++k) held.add(need, r.messages[message++]);
  }
  bool ok = unit_try_write(nu_out, r.records);
  if (ok && held.due_within(unit_bytes_given(nu_out))) ok = unit_try_flush(nu_out);
  held.release(unit_bytes_written(nu_out));
  if (ok && held.bytes() > max_held) {
    // Every line held comes after the last result line given.
    ok = unit_try_flush(nu_out);
    if (ok) held.release_all();
  }
  return ok;
}

}  // namespace

int run_casetab(const std::optional<std::string_view>& f_ctl) {
  run_start run = begin_run("casetab.ctl", debug_out::left_empty, f_ctl);
  control_file& ctl = run.ctl;

  // The coefficient file, and what depends on a coefficient row alone,
  // prepared once per row.
  const auto coeffs = std::make_unique<prepared_coeffs>();
  load_coefficients(run.f_coeff, coeffs->t);
  prepare_coeffs(*coeffs);

  text<200> f_out;
  std::int32_t nc_f_out;
  text_entry(ctl, f_out, nc_f_out, "the output file name");
  refuse_input_as_output(ctl, unit_line(ctl.nu), run.f_coeff, used(f_out, nc_f_out), "output file");
  std::int32_t nu_out;
  get_lun(nu_out);
  unit_open_write(nu_out, used(f_out, nc_f_out));
  write_header(nu_out);

  skipcmnt(ctl.nu, ctl.cmnts2skip, ctl.nc_cmnts2skip);

  // The scenario lines are read here, one by one, and evaluated in batches.
  // With several processors the batches are evaluated on other threads, each
  // of which writes its batch's results once the batch before is written.
  // Whatever stops the run (a bad line, the end of the file, a write that
  // fails) first has every line before it written, as if the lines had been
  // evaluated and written one by one; the console lines wait for the result
  // lines around them (console_hold).
  // Four threads at most evaluate as fast as this one reads the lines (more
  // would only take memory and start with cold caches).
  constexpr std::size_t batch_lines = 8192, evaluating_threads = 4;
  console_hold held;  // before the batches, whose writing uses it
  ordered_batches<std::vector<scenario_values>, batch_result> batches(
      [&c = *coeffs](const std::vector<scenario_values>& batch) { return evaluate_batch(c, batch); },
      [nu_out, &held](const batch_result& r) { return write_batch(r, nu_out, held); },
      std::min(work_ahead(), evaluating_threads));
  std::vector<scenario_values> pending;
  pending.reserve(batch_lines);
  auto submit = [&] {
    if (pending.empty()) return;
    // A copy is handed over, and the lines are read into the same buffer
    // batch after batch, which stays in this processor's cache.
    batches.add(pending);
    pending.clear();
    if (batches.failed()) unit_write_failure(nu_out);
  };
  auto finish = [&] {
    submit();
    batches.finish();
    if (batches.failed()) unit_write_failure(nu_out);
    // The console lines after the last result line, once the file is whole.
    if (!unit_try_flush(nu_out)) unit_write_failure(nu_out);
    held.release_all();
  };

  // The five values of a scenario line keep their values from the line before
  // when a slash ends a line early.
  float per = 0.0f, m = 0.0f, rjb = 0.0f, v30 = 0.0f;
  std::int32_t imech = 0;
  const std::array<ff_item, 5> scenario = {ff(per), ff(m), ff(rjb), ff(v30), ff(imech)};
  constexpr std::size_t line_width = 80;  // a scenario line counts by its first 80 characters

  // A stop on the way (a bad line, the end of the file) first has the lines
  // before it written; a write that fails then is the stop instead.
  try {
    for (;;) {
      const std::string_view buf =
          trimmed(read_line(ctl.nu, "a scenario line or the STOP line").substr(0, line_width));
      // The end line: its first four characters, trimmed, are STOP in any case
      // (so "STOPPED" and "stop here" end the list, "ST OP" does not).
      if (is_stop(buf)) break;

      read_free_line(ctl.nu, buf, scenario);
      pending.push_back({per, m, rjb, v30, imech});
      if (pending.size() == batch_lines) submit();
    }
  } catch (const run_stopped&) {
    finish();
    throw;
  }
  finish();

  unit_close(ctl.nu);
  unit_close(nu_out);
  unit_close(run.nu_debug);
  return finish_run();
}

#ifndef GMPE_NO_MAIN
int main(int argc, char** argv) {
  const program_about about{
      "casetab", "casetab.ctl",
      "Evaluates the ground-motion prediction equation for a list of scenarios\n"
      "read from a control file: one result line per scenario, in one file.",
      GMPE_VERSION};
  return program_main(argc, argv, about, run_casetab);
}
#endif
