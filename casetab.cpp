// casetab: the ground-motion prediction for a list of scenarios.
//
// The control file names the coefficient file and the output file, then lists
// one scenario per line (period, magnitude, distance, site velocity, mechanism
// number) up to a line beginning with STOP.  One 148-column result line is
// written per scenario evaluated.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coeffs/coeffs.h"
#include "coeffs/freeform.h"
#include "coeffs/prepared.h"
#include "common/console_line.h"
#include "common/fatal.h"
#include "common/fields.h"
#include "common/text.h"
#include "common/units.h"
#include "programs/ahead.h"
#include "programs/command_line.h"
#include "programs/control.h"
#include "programs/process.h"

using namespace gmpe;

namespace {

// Header labels and the column in which each ends.
struct label {
  const char* text;
  std::size_t last_column;
};
constexpr label header_labels[] = {
    {"T", 7},           {"M", 12},           {"Rjb", 19},         {"V30", 26},
    {"imech", 32},      {"Y(g)", 43},        {"Y(cgs)", 54},      {"Y/e^sig_LnY", 66},
    {"Y*e^sig_LnY", 78}, {"e^sig_lnY", 89},  {"981*exp(fm)", 101}, {"981*exp(fd)", 113},
    {"981*exp(fs)", 125}, {"pga4nl(g)", 136}, {"pga4nl(cgs)", 148}};

void write_header(std::int32_t nu_out, line_builder& line) {
  line.clear();
  for (const label& l : header_labels) {
    line.to_column(l.last_column - std::char_traits<char>::length(l.text) + 1);
    line.text(l.text);
  }
  line.text("\n");
  unit_write(nu_out, line.view());
}

// A result line: 148 columns and the line end.
constexpr std::size_t record_width = 148;
constexpr auto blank_record = [] {
  std::array<char, record_width + 1> r{};
  for (std::size_t i = 0; i < record_width; ++i) r[i] = ' ';
  r[record_width] = '\n';
  return r;
}();

bool mech_of(std::int32_t imech, char& mech) {
  switch (imech) {
    case -1: mech = 'U'; return true;
    case 0: mech = 'S'; return true;
    case 1: mech = 'N'; return true;
    case 2: mech = 'R'; return true;
    default: return false;
  }
}

bool is_stop(std::string_view line) {
  if (line.size() < 4) return false;
  text<4> buf4;
  set_text(buf4, line.substr(0, 4));
  upstr(buf4);
  return used(buf4, 4) == "STOP";
}

// The coefficient file, and what depends on a coefficient row alone,
// prepared once per row.
gmpe_coeffs t;
std::array<period_constants, nper_max + 1> row_constants;

// The values of one scenario line.
struct scenario_values {
  float per, m, rjb, v30;
  std::int32_t imech;
};

// What a batch of scenario lines gives, line by line: a result line, or the
// console lines that say why there is none.
struct batch_result {
  std::string records;                // the result lines, in order
  std::vector<std::uint8_t> console;  // per scenario: 0 for a result line, else its number of console lines
  std::vector<std::string> messages;  // those console lines, in order
};

// The result line of one scenario, or its console lines.  Only computes:
// this runs on other threads.
void evaluate(const scenario_values& s, batch_result& r) {
  const float per = s.per, m = s.m, rjb = s.rjb, v30 = s.v30;
  const std::int32_t imech = s.imech;
  char mech[1];
  if (!mech_of(imech, mech[0])) {
    r.messages.push_back(" ERROR, imech = " + std::to_string(imech) + " not valid; go to next record");
    r.console.push_back(1);
    return;
  }
  std::int32_t index_per;
  if (!find_index_per(per, t, index_per)) {
    constexpr std::string_view not_found = " per not found in gmpe coefficient file, go to next record";
    r.messages.emplace_back(not_found);
    r.messages.push_back(" per = " + free_real(per));
    r.console.push_back(2);
    return;
  }
  if (normal_fault_skipped(t, index_per, per, mech[0] == 'N')) {
    r.messages.emplace_back(normal_fault_message);
    r.console.push_back(1);
    return;
  }
  period_terms pt;
  kv_gm_period_terms(row_constants[index_per], v30, row_sigt(t, index_per, mech[0]), pt);
  gm_outputs o;
  kv_gm_row_scenario(t, index_per, pt, m, rjb, mech, o);

  const float yg = o.y;
  const float ycgs = per >= 0.0f ? 981.0f * yg : o.y;

  // The data line: each value right-aligned in its columns (1-based, as in the header).
  char rec[record_width + 1];
  std::memcpy(rec, blank_record.data(), sizeof rec);
  put_fixed(rec + 1, 6, 3, per);        //   2-7
  put_fixed(rec + 8, 4, 2, m);          //   9-12
  put_fixed(rec + 13, 6, 2, rjb);       //  14-19
  put_fixed(rec + 20, 6, 1, v30);       //  21-26
  put_int(rec + 30, 2, imech);          //  31-32
  put_sci(rec + 33, yg);                //  34-43
  put_sci(rec + 44, ycgs);              //  45-54
  put_sci(rec + 56, ycgs / o.expsiglny);  //  57-66
  put_sci(rec + 68, ycgs * o.expsiglny);  //  69-78
  put_sci(rec + 79, o.expsiglny);       //  80-89
  put_sci(rec + 91, 981.0f * std::exp(o.fm_gmpe));   //  92-101
  put_sci(rec + 103, 981.0f * std::exp(o.fd_gmpe));  // 104-113
  put_sci(rec + 115, 981.0f * std::exp(o.fs_gmpe));  // 116-125
  put_sci(rec + 126, o.pga4nl);         // 127-136
  put_sci(rec + 138, 981.0f * o.pga4nl);  // 139-148
  r.records.append(rec, sizeof rec);
  r.console.push_back(0);
}

batch_result evaluate_batch(const std::vector<scenario_values>& batch) {
  batch_result r;
  r.records.reserve(batch.size() * (record_width + 1));
  r.console.reserve(batch.size());
  for (const scenario_values& s : batch) evaluate(s, r);
  return r;
}

// Write a batch's results in the order of its lines, as if each line had been
// evaluated and written on its own: the result lines before a line's console
// messages are written (the lines between two messages in one piece) before
// the messages are, so that when a write fails, no message of a later line
// has appeared.  False when a write failed (and nothing after it is written).
bool write_batch(const batch_result& r, std::int32_t nu_out) {
  const std::string_view records(r.records);
  std::size_t first = 0, end = 0, message = 0;  // records[first, end) still to be written
  for (const std::uint8_t n : r.console) {
    if (n == 0) {
      end += record_width + 1;
      continue;
    }
    if (!unit_try_write(nu_out, records.substr(first, end - first))) return false;
    first = end;
    for (std::uint8_t k = 0; k < n; ++k) console_line(r.messages[message++]);
  }
  return unit_try_write(nu_out, records.substr(first, end - first));
}

}  // namespace

int run_casetab(const std::optional<std::string_view>& f_ctl) {
  std::int32_t nu_debug;
  control_file ctl;
  text<120> f_coeff;
  std::int32_t nc_f_coeff;
  begin_run("casetab.ctl", f_ctl, nu_debug, ctl, f_coeff, nc_f_coeff);

  read_gmpe_coeffs(used(f_coeff, nc_f_coeff), t);
  for (std::int32_t row = 1; row <= t.nper_gmpe; ++row) kv_gm_row_constants(t, row, row_constants[row]);

  text<200> f_out;
  std::int32_t nc_f_out;
  text_entry(ctl, f_out, nc_f_out, "the output file name");
  refuse_input_as_output(ctl, unit_line(ctl.nu), used(f_coeff, nc_f_coeff), used(f_out, nc_f_out),
                         "output file");
  std::int32_t nu_out;
  get_lun(nu_out);
  unit_open_write(nu_out, used(f_out, nc_f_out));
  line_builder line;
  write_header(nu_out, line);

  skipcmnt(ctl.nu, ctl.cmnts2skip, ctl.nc_cmnts2skip);

  // The scenario lines are read here, one by one, and evaluated in batches.
  // With several processors the batches are evaluated on other threads and
  // their results written by one more thread, in the order of the lines.
  // Whatever stops the run (a bad line, the end of the file, a write that
  // fails) first has every line before it written, as if the lines had been
  // evaluated and written one by one.
  constexpr std::size_t batch_lines = 1024;
  ordered_batches<std::vector<scenario_values>, batch_result> batches(
      evaluate_batch, [nu_out](const batch_result& r) { return write_batch(r, nu_out); });
  std::vector<scenario_values> pending;
  pending.reserve(batch_lines);
  auto submit = [&] {
    if (pending.empty()) return;
    batches.add(std::move(pending));
    pending = {};
    pending.reserve(batch_lines);
    if (batches.failed()) unit_write_failure(nu_out);
  };
  auto finish = [&] {
    submit();
    batches.finish();
    if (batches.failed()) unit_write_failure(nu_out);
  };
  const before_stop_scope finish_first(finish);

  // The five values of a scenario line keep their values from the line before
  // when a slash ends a line early.
  float per = 0.0f, m = 0.0f, rjb = 0.0f, v30 = 0.0f;
  std::int32_t imech = 0;
  const std::array<ff_item, 5> scenario = {ff(per), ff(m), ff(rjb), ff(v30), ff(imech)};
  constexpr std::size_t line_width = 80;  // a scenario line counts by its first 80 characters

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
  finish();

  unit_close(ctl.nu);
  unit_close(nu_out);
  unit_close(nu_debug);
  return finish_run();
}

#ifndef GMPE_NO_MAIN
int main(int argc, char** argv) {
  const program_about about{
      "casetab", "casetab.ctl",
      "Evaluates the ground-motion prediction equation for a list of scenarios\n"
      "read from a control file: one result line per scenario, in one file.",
      GMPE_VERSION};
  std::optional<std::string_view> f_ctl;
  if (const std::optional<int> status = answer_command_line(argc, argv, about, f_ctl)) return *status;
  return run_casetab(f_ctl);
}
#endif
