#include "programs/sweep.h"

#include <array>
#include <cstdlib>
#include <vector>

#include "coeffs/prepared.h"
#include "common/console_line.h"
#include "common/fatal.h"
#include "common/fields.h"
#include "common/text.h"
#include "common/units.h"
#include "programs/ahead.h"
#include "programs/layout.h"

namespace gmpe {

namespace {

// A requested period that gives a result file, and its coefficient row.
struct period_job {
  std::int32_t iper, index_per;  // iper: 1 for per[0]
};

// What becomes of a requested period: decided once, for the files and for
// the loop that writes them.
struct period_plan {
  bool has_row;         // a coefficient row has the period
  std::int32_t index_per;
  bool normal_skipped;  // normal faulting at 10 s, undefined in the row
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

// The two console lines for a requested period without a coefficient row.
void report_missing_period(float per) {
  console_line(" per not found in gmpe coefficient file, returning for another period");
  console_line(" per = " + free_real(per));
}

// Numbers per line of a result file; further numbers go on to a new line.
constexpr int max_fields_per_line = 60;

// The heading line of a result file: the layout with its group count set to
// the number of values, each value repeated for the group's three columns;
// ends with a line end.  At most 20 values.
void sweep_heading(line_builder& line, std::string_view layout, std::span<const float> values) {
  std::array<float, 3 * 20> list;
  const std::size_t n = values.size() < 20 ? values.size() : 20;
  for (std::size_t k = 0; k < n; ++k) list[3 * k] = list[3 * k + 1] = list[3 * k + 2] = values[k];
  line.clear();
  write_layout(layout_with_count(layout, static_cast<int>(n)), std::span(list.data(), 3 * n), line);
  line.text("\n");
}

// A data line of 11-character scientific fields: first, then for each k
// y(k), y(k) / sigy(k) and y(k) * sigy(k) (formed in double precision, stored
// as floats), wrapped after every 60 fields; ends with a line end.
void sweep_data_line(line_builder& line, float first, std::span<const float> y,
                     std::span<const float> sigy) {
  // 11 characters a field, a line end before the 61st, 121st, ... field and
  // one at the end: the whole line is reserved at once.
  constexpr std::size_t width = sci_width + 1;
  const std::size_t nfields = 1 + 3 * y.size();
  line.clear();
  char* p = line.room(width * nfields + (nfields - 1) / max_fields_per_line + 1);
  int fields = 0;
  auto field = [&](float v) {
    if (fields == max_fields_per_line) {
      *p++ = '\n';
      fields = 0;
    }
    *p = ' ';
    put_sci(p + 1, v);
    p += width;
    ++fields;
  };
  field(first);
  for (std::size_t k = 0; k < y.size(); ++k) {
    field(y[k]);
    field(static_cast<float>(static_cast<double>(y[k]) / static_cast<double>(sigy[k])));
    field(static_cast<float>(static_cast<double>(y[k]) * static_cast<double>(sigy[k])));
  }
  *p = '\n';
}

// The period terms of a sweep at row index_per (stages 1 to 3 of
// coeffs/prepared.h): with the total standard deviation of the mechanism
// (row_sigt) and the site term below a1 prepared.
void sweep_period_terms(const gmpe_coeffs& t, std::int32_t index_per, const float& v30, char mech,
                        period_terms& pt) {
  period_constants pc;
  kv_gm_row_constants(t, index_per, pc);
  kv_gm_period_terms(pc, v30, row_sigt(t, index_per, mech), pt);
  kv_gm_period_low_shaking(pt);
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

// The stop for an invalid mechanism code, where the reference motion decodes it.
[[noreturn]] void stop_on_mechanism(const gmpe_coeffs& t, std::span<char> mech) {
  reference_motion rm;
  kv_gm_row_reference(t, 0.0f, 0.0f, mech, rm);  // stops: the code is invalid
  std::abort();  // not reached
}

}  // namespace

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

void run_sweep(const sweep_run& s) {
  const gmpe_coeffs& t = s.t;
  const std::size_t npout = s.per.size(), nmag = s.m.size(), nrjb = s.rjb.size();

  std::vector<period_plan> plans(npout);
  std::vector<period_job> jobs;
  for (std::size_t i = 0; i < npout; ++i) {
    period_plan& p = plans[i];
    p.has_row = find_index_per(s.per[i], t, p.index_per);
    p.normal_skipped = p.has_row && normal_fault_skipped(t, p.index_per, s.per[i], s.is_normal);
    if (p.has_row && !p.normal_skipped) jobs.push_back({static_cast<std::int32_t>(i + 1), p.index_per});
  }
  check_result_files(s.ctl, s.stem_line, s.f_coeff, s.stem, s.per, s.per_lines, jobs);

  // The reference motion of every scenario, [magnitude][distance].
  const bool mech_valid = mechanism_index(s.mech) != 0;
  std::vector<reference_motion> ref(nmag * nrjb);
  if (mech_valid) {
    for (std::size_t j = 0; j < nmag; ++j) {
      for (std::size_t k = 0; k < nrjb; ++k) {
        kv_gm_row_reference(t, s.m[j], s.rjb[k], s.mech, ref[j * nrjb + k]);
      }
    }
  }
  const bool stops_at_first_file = !mech_valid && !ref.empty();

  // The data lines of one result file.  Only computes: this runs on other threads.
  const std::size_t nlines = s.line_per_distance ? nrjb : nmag, ncols = s.line_per_distance ? nmag : nrjb;
  auto data_lines = [&](std::size_t job) {
    const std::int32_t index_per = jobs[job].index_per;
    const float per = s.per[static_cast<std::size_t>(jobs[job].iper - 1)];
    period_terms pt;
    sweep_period_terms(t, index_per, s.v30, s.mech[0], pt);
    // The distance part of the equation at this period, for every magnitude.
    std::vector<distance_terms> dist(nrjb);
    for (std::size_t k = 0; k < nrjb; ++k) kv_gm_row_distance(t, index_per, s.rjb[k], dist[k]);
    std::string lines;
    line_builder data;
    std::vector<float> y(ncols), sigy(ncols);
    for (std::size_t l = 0; l < nlines; ++l) {
      for (std::size_t c = 0; c < ncols; ++c) {
        const std::size_t j = s.line_per_distance ? c : l, k = s.line_per_distance ? l : c;
        gm_outputs o;
        kv_gm_row_at_distance(t, index_per, pt, ref[j * nrjb + k], dist[k], s.m[j], o);
        y[c] = o.y;
        sigy[c] = o.expsiglny;
      }
      if (per >= 0.0f) {
        for (float& v : y) v = v * cm_s2_per_g;
      }
      sweep_data_line(data, s.line_per_distance ? s.rjb[l] : s.m[l], y, sigy);
      lines += data.view();
    }
    return lines;
  };
  ordered_work ahead(stops_at_first_file ? 0 : jobs.size(), data_lines);
  const before_stop_scope stop_ahead([&] { ahead.stop(); });

  line_builder heading;
  sweep_heading(heading, s.heading_layout, s.line_per_distance ? s.m : s.rjb);
  for (std::size_t i = 0; i < npout; ++i) {
    const period_plan& p = plans[i];
    if (!p.has_row) {
      report_missing_period(s.per[i]);
      continue;
    }
    if (s.row_found) s.row_found(p.index_per);
    if (p.normal_skipped) {
      console_line(normal_fault_message);
      continue;
    }
    const std::string name = result_file_name(s.stem, s.per[i]);
    if (stops_at_first_file) {
      std::int32_t nu_out;
      get_lun(nu_out);
      unit_open_write(nu_out, name);
      unit_write(nu_out, heading.view());
      stop_on_mechanism(t, s.mech);  // the file keeps its heading
    }
    // The lines are taken before the file is opened, so that it is written at once.
    const std::string lines = ahead.next();
    write_result_file(name, heading.view(), lines);
  }
}

}  // namespace gmpe
