#include "programs/sweep.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "coeffs/prepared.h"
#include "common/fatal.h"
#include "common/fields.h"
#include "common/text.h"
#include "common/units.h"
#include "lanes.h"
#include "predict.h"
#include "programs/ahead.h"
#include "programs/console.h"
#include "programs/process.h"

namespace gmpe {

namespace {

// A requested period that gives a result file, and its coefficient row.
struct period_job {
  std::int32_t iper, index_per;  // iper: 1 for per[0]
};


void check_result_files(const control_file& ctl, std::int32_t stem_line, std::string_view f_coeff,
                        std::string_view stem, std::span<const float> per,
                        std::span<const std::int32_t> per_lines, std::span<const period_job> jobs) {
  std::vector<std::string> names;
  names.reserve(jobs.size());
  for (const period_job& job : jobs) {
    const float p = per[static_cast<std::size_t>(job.iper - 1)];
    names.push_back(result_file_name(stem, p));
    refuse_input_as_output(ctl, stem_line, f_coeff, names.back(), "result file");
  }
  for (std::size_t b = 1; b < jobs.size(); ++b) {
    const std::size_t ib = static_cast<std::size_t>(jobs[b].iper - 1);
    for (std::size_t a = 0; a < b; ++a) {
      const std::size_t ia = static_cast<std::size_t>(jobs[a].iper - 1);
      if (names[a] != names[b] || per[ia] == per[ib]) continue;
      input_error_line(ctl.name, per_lines[ib],
                       "the period " + free_real(per[ib]) + " gives the result file " + quote_input(names[b]) +
                           ", as the period " + free_real(per[ia]) + " of line " +
                           std::to_string(per_lines[ia]) + " does");
    }
  }
}

// Before a period's console line: what the run wrote before it is in its
// files (the result files are closed; debug.out may hold the lines of the
// periods before in its buffer), and a write that fails stops the run here,
// so that the console says nothing of a period after the last one the files
// have.
void files_before_console(std::int32_t nu_debug) {
  if (!unit_try_flush(nu_debug)) unit_write_failure(nu_debug);
}

// The two console lines for a requested period without a coefficient row.
void report_missing_period(float per) {
  console_line(" per not found in gmpe coefficient file, returning for another period");
  console_line(" per = " + free_real(per));
}

constexpr int max_fields_per_line = sweep_fields_per_line;

// The numbers of a data line: first, then for each k y(k), y(k) / sigy(k)
// and y(k) * sigy(k) (formed in double precision, stored as floats), into
// out[0 .. 1 + 3 * y.size()).
void sweep_line_values(float first, std::span<const float> y, float sigy, float* out) {
  out[0] = first;
  for (std::size_t k = 0; k < y.size(); ++k) {
    out[1 + 3 * k] = y[k];
    out[2 + 3 * k] = static_cast<float>(static_cast<double>(y[k]) / static_cast<double>(sigy));
    out[3 + 3 * k] = static_cast<float>(static_cast<double>(y[k]) * static_cast<double>(sigy));
  }
}

// Data lines of 11-character scientific fields (a blank, then put_sci's 10
// characters), nfields to a line, wrapped after every 60 fields, each line
// ending with a line end: the lines of values, appended to lines.  The fields
// of all the lines are formed over lanes at once (lanes::sci_fields).
void sweep_data_lines(std::span<const float> values, std::size_t nfields, std::string& lines) {
  constexpr std::size_t width = sci_width + 1;
  constexpr auto per_line = static_cast<std::size_t>(max_fields_per_line);
  const std::size_t n = values.size();
  const std::unique_ptr<char[]> fields(new char[n * width]);  // each field's blank, then its characters
  for (std::size_t i = 0; i < n; ++i) fields[i * width] = ' ';
  lanes::sci_fields(values.data(), n, fields.get() + 1, width);
  const std::size_t nlines = nfields == 0 ? 0 : n / nfields;
  lines.reserve(lines.size() + n * width + nlines * ((nfields - 1) / per_line + 1));
  for (std::size_t l = 0; l < nlines; ++l) {
    const char* line = fields.get() + l * nfields * width;
    for (std::size_t start = 0; start < nfields; start += per_line) {
      if (start > 0) lines += '\n';
      lines.append(line + start * width, std::min(per_line, nfields - start) * width);
    }
    lines += '\n';
  }
}

// A result file: emptied when it exists, its heading, its data lines, closed.
// An existing file is emptied first, so that a run stopped or killed part-way
// leaves it whole or visibly short, never new lines followed by old ones.
void write_result_file(std::string_view name, std::string_view heading, std::string_view lines) {
  std::int32_t nu_out;
  get_lun(nu_out);
  unit_open_write(nu_out, name);
  unit_write(nu_out, heading);
  unit_write(nu_out, lines);
  unit_close(nu_out);
}

}  // namespace

void write_heading(line_builder& line, const sweep_heading& h, std::span<const float> values) {
  line.clear();
  line.blanks(h.first_blanks);
  line.text(h.first_label);
  for (const float v : values.first(values.size() < 20 ? values.size() : 20)) {
    for (const heading_column& c : h.group) {
      line.blanks(c.blanks);
      line.text(c.label);
      line.fixed(c.width, c.decimals, v);
    }
  }
  line.text("\n");
}

std::string result_file_name(std::string_view stem, float per) {
  std::string name(stem);
  if (per < 0.0f) {
    name += ".pgv";
  } else if (per == 0.0f) {
    name += ".pga";
  } else {
    // The layouts are 5 characters with 3 decimals below 10 s and 6 from 10 s
    // up; a period that needs more (100 s and up) keeps all its digits rather
    // than turning the name into asterisks.
    name += ".t";
    name += fixed_text(per, 3);
  }
  name += ".out";
  return name;
}

void begin_sweep(std::string_view default_ctl, debug_out use, const std::optional<std::string_view>& f_ctl,
                 std::size_t stem_width, sweep_start& s) {
  s.run = begin_run(default_ctl, use, f_ctl);
  control_file& ctl = s.run.ctl;
  text<120> f_out_stem;
  std::int32_t nc_f_out_stem;
  text_entry(ctl, std::span(f_out_stem).first(stem_width), nc_f_out_stem, "the result file stem");
  s.stem = used(f_out_stem, nc_f_out_stem);
  s.stem_line = unit_line(ctl.nu);

  text_entry(ctl, s.mech, s.nc_mech, "the mechanism code");
  upstr(s.mech);

  number_entry(ctl, std::array{ff(s.v30)});
}

void read_sweep_periods(sweep_start& s) {
  s.npout = period_entries(s.run.ctl, s.per, s.per_lines);
  unit_close(s.run.ctl.nu);
}

int finish_sweep(const sweep_start& s, const sweep_shape& shape) {
  coeff_file_check(s.run.f_coeff);
  static gmpe_coeffs t;
  load_coefficients(s.run.f_coeff, t, shape.after_stage1);
  if (shape.loaded) shape.loaded(t);
  run_sweep(s, shape, t);
  unit_close(s.run.nu_debug);
  return finish_run();
}

void run_sweep(const sweep_start& s, const sweep_shape& shape, const gmpe_coeffs& t) {
  const std::span<const float> per = std::span(s.per).first(s.npout);
  const std::span<const float> m = shape.m, rjb = shape.rjb;
  const std::size_t npout = per.size(), nmag = m.size(), nrjb = rjb.size();
  // The code as the equation reads it, and what normal faulting is compared
  // with: the whole code (magsweep gives the equation its first character
  // alone, so "NX" is read as normal faulting but not skipped as such).
  text<10> code = s.mech;
  const std::span<char> mech = shape.first_char_of_mech ? std::span(code).first(1) : std::span(code);
  const std::int32_t mechindex = mechanism_index(mech);
  const bool is_normal = mechanism_index(used(s.mech, s.nc_mech)) == mech_normal;

  std::vector<scenario_class> plans(npout);
  std::vector<period_job> jobs;
  for (std::size_t i = 0; i < npout; ++i) {
    plans[i] = classify_scenario(t, per[i], mechindex, is_normal);
    const scenario_class& p = plans[i];
    if (p.index_per != 0 && p.status != scenario_status::normal_fault_undefined) {
      jobs.push_back({static_cast<std::int32_t>(i + 1), p.index_per});
    }
  }
  check_result_files(s.run.ctl, s.stem_line, s.run.f_coeff, s.stem, per, std::span(s.per_lines).first(npout),
                     jobs);

  // The reference motion of every scenario, [magnitude][distance].
  const bool mech_valid = mechindex != 0;
  std::vector<float> pga4nl(nmag * nrjb);
  if (mech_valid) grid_reference(t, m, rjb, mechindex, pga4nl);
  const bool stops_at_first_file = !mech_valid && !pga4nl.empty();

  // The data lines of one result file.  Only computes: this runs on other threads.
  const bool by_distance = shape.line_per_distance;
  const std::size_t nlines = by_distance ? nrjb : nmag, ncols = by_distance ? nmag : nrjb;
  auto data_lines = [&](std::size_t job) {
    const std::int32_t index_per = jobs[job].index_per;
    const float p = per[static_cast<std::size_t>(jobs[job].iper - 1)];
    // Every scenario of the file, [magnitude][distance].
    std::vector<float> all_y(nmag * nrjb);
    const float expsiglny = grid_motion(t, index_per, s.v30, mechindex, m, rjb, pga4nl, all_y);
    std::string lines;
    // The numbers of every line, then their fields.
    const std::size_t nfields = 1 + 3 * ncols;
    std::vector<float> values(nlines * nfields);
    std::vector<float> y(ncols);
    for (std::size_t l = 0; l < nlines; ++l) {
      for (std::size_t c = 0; c < ncols; ++c) y[c] = by_distance ? all_y[c * nrjb + l] : all_y[l * nrjb + c];
      if (p >= 0.0f) {
        for (float& v : y) v = v * cm_s2_per_g;
      }
      sweep_line_values(by_distance ? rjb[l] : m[l], y, expsiglny, values.data() + l * nfields);
    }
    sweep_data_lines(values, nfields, lines);
    return lines;
  };
  // A stop on the way ends this scope, and with it the work under way.
  ordered_work ahead(stops_at_first_file ? 0 : jobs.size(), data_lines);

  line_builder heading;
  write_heading(heading, shape.heading, by_distance ? m : rjb);
  for (std::size_t i = 0; i < npout; ++i) {
    const scenario_class& p = plans[i];
    if (p.index_per == 0) {
      files_before_console(s.run.nu_debug);
      report_missing_period(per[i]);
      continue;
    }
    if (shape.row_found) shape.row_found(t, p.index_per);
    if (p.status == scenario_status::normal_fault_undefined) {
      files_before_console(s.run.nu_debug);
      console_line(normal_fault_message);
      continue;
    }
    const std::string name = result_file_name(s.stem, per[i]);
    if (stops_at_first_file) {
      std::int32_t nu_out;
      get_lun(nu_out);
      unit_open_write(nu_out, name);
      unit_write(nu_out, heading.view());
      stop_on_mechanism(mech);  // the file keeps its heading
    }
    // The lines are taken before the file is opened, so that it is written at once.
    const std::string lines = ahead.next();
    write_result_file(name, heading.view(), lines);
  }
}

}  // namespace gmpe
