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

using casetab_layout::line_values;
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

// The console lines of a scenario that classify_scenario did not find ok,
// after results_before result lines of the batch.
void report_failure(const scenario_values& s, scenario_status status, std::size_t results_before,
                    batch_result& r) {
  switch (status) {
    case scenario_status::ok:
      return;
    case scenario_status::invalid_mechanism:
      r.messages.push_back(" ERROR, imech = " + std::to_string(s.imech) + " not valid; go to next record");
      r.failures.push_back({results_before, 1});
      return;
    case scenario_status::period_not_found:
      r.messages.emplace_back(" per not found in gmpe coefficient file, go to next record");
      r.messages.push_back(" per = " + free_real(s.per));
      r.failures.push_back({results_before, 2});
      return;
    case scenario_status::normal_fault_undefined:
      r.messages.emplace_back(normal_fault_message);
      r.failures.push_back({results_before, 1});
      return;
  }
}

// The working arrays of evaluate_batch, kept by each thread from one batch to
// the next: the scenarios of the batch as predict_scenarios takes them, what
// it gives for each, and the lines with a result, side by side.
struct batch_scratch {
  // Of every line, then of the lines with a result, one after another:
  std::vector<float> per, m, rjb, v30;
  std::vector<std::int32_t> imech;
  // Of every line:
  std::vector<char> mech;
  std::vector<predict_status> status;
  // Of the lines with a result, one after another: what predict_scenarios
  // gives, and what is derived from it.
  std::vector<float> y, expsiglny, pga4nl, fm, fd, fs;
  std::vector<float> exp_fm, exp_fd, exp_fs, ycgs;
};

// The result lines of a batch, or the console lines that say why a line has
// none, with the coefficient file and what depends on its rows alone (c).
// The library evaluates the whole batch (predict_scenarios: a status for
// each line, the outputs of those found ok); then every line is written in
// order.  Only computes: this runs on other threads.
batch_result evaluate_batch(const prepared_coeffs& c, const std::vector<scenario_values>& batch) {
  const std::size_t n = batch.size();
  batch_result r;
  thread_local batch_scratch w;
  for (std::vector<float>* v : {&w.per, &w.m, &w.rjb, &w.v30, &w.y, &w.expsiglny, &w.pga4nl, &w.fm, &w.fd, &w.fs}) {
    v->resize(n);
  }
  w.mech.resize(n);
  w.imech.resize(n);
  w.status.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const scenario_values& s = batch[i];
    w.per[i] = s.per;
    w.m[i] = s.m;
    w.rjb[i] = s.rjb;
    w.v30[i] = s.v30;
    w.imech[i] = s.imech;
    // The mechanism's letter, or a code that is none (casetab's numbers,
    // layouts.h).
    const std::int32_t mechindex = mechanism_of_number(s.imech);
    w.mech[i] = mechindex != 0 ? mechanism_letter(mechindex) : '?';
  }
  output_spans out{};
  out[output_index("y")] = w.y;
  out[output_index("expsiglny")] = w.expsiglny;
  out[output_index("pga4nl")] = w.pga4nl;
  out[output_index("fm")] = w.fm;
  out[output_index("fd")] = w.fd;
  out[output_index("fs")] = w.fs;
  const predict_summary summary =
      predict_scenarios(c, {w.per, w.m, w.rjb, w.v30, w.mech}, out, w.status, output_places::ok_scenarios);

  // The other values of the lines with a result, side by side (moved down
  // in place over the lines without one, when there are such lines).
  std::size_t nok = n;
  if (summary.invalid_mechanism + summary.period_not_found + summary.normal_fault_undefined != 0) {
    nok = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (w.status[i] != predict_status::ok) {
        report_failure(batch[i], w.status[i], nok, r);
        continue;
      }
      w.imech[nok] = w.imech[i];
      w.per[nok] = w.per[i];
      w.m[nok] = w.m[i];
      w.rjb[nok] = w.rjb[i];
      w.v30[nok] = w.v30[i];
      ++nok;
    }
  }

  // e^fm, e^fd and e^fs of each over the lanes too (each exp_f's bits).
  for (std::vector<float>* v : {&w.exp_fm, &w.exp_fd, &w.exp_fs, &w.ycgs}) v->resize(nok);
  casetab_layout::derive_values(nok, w.per.data(), w.y.data(), w.fm.data(), w.fd.data(), w.fs.data(),
                                {w.ycgs.data(), w.exp_fm.data(), w.exp_fd.data(), w.exp_fs.data()});
  const line_values v{w.per.data(),    w.m.data(),      w.rjb.data(),    w.v30.data(),
                      w.imech.data(),  w.y.data(),      w.ycgs.data(),   w.expsiglny.data(),
                      w.exp_fm.data(), w.exp_fd.data(), w.exp_fs.data(), w.pga4nl.data()};
  r.records.resize(nok * casetab_layout::line_bytes);
  casetab_layout::put_lines(v, nok, r.records.data());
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
