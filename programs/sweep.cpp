#include "programs/sweep.h"

#include <array>
#include <vector>

#include "common/console_line.h"
#include "common/fatal.h"
#include "common/fields.h"
#include "common/text.h"
#include "common/units.h"
#include "programs/layout.h"

namespace gmpe {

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

void report_missing_period(float per) {
  console_line(" per not found in gmpe coefficient file, returning for another period");
  console_line(" per = " + free_real(per));
}

void write_result_file(std::string_view stem, float per, std::string_view layout,
                       std::span<const float> values, line_builder& line, ordered_work* ahead,
                       const std::function<std::string()>& compute_here) {
  const std::string ready = ahead != nullptr ? ahead->next() : std::string();
  std::int32_t nu_out;
  get_lun(nu_out);
  unit_open_write(nu_out, result_file_name(stem, per));
  sweep_heading(line, layout, values);
  unit_write(nu_out, line.view());
  unit_write(nu_out, ahead != nullptr ? ready : compute_here());
  unit_close(nu_out);
}

void sweep_heading(line_builder& line, std::string_view layout, std::span<const float> values) {
  std::array<float, 3 * 20> list;
  const std::size_t n = values.size() < 20 ? values.size() : 20;
  for (std::size_t k = 0; k < n; ++k) list[3 * k] = list[3 * k + 1] = list[3 * k + 2] = values[k];
  line.clear();
  write_layout(layout_with_count(layout, static_cast<int>(n)), std::span(list.data(), 3 * n), line);
  line.text("\n");
}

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

std::size_t periods_with_files(const gmpe_coeffs& t, std::span<const float> per, bool is_normal,
                               std::span<period_job> jobs) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < per.size(); ++i) {
    std::int32_t index_per;
    if (find_index_per(per[i], t, index_per) && !normal_fault_skipped(t, index_per, per[i], is_normal)) {
      jobs[n++] = {static_cast<std::int32_t>(i + 1), index_per};
    }
  }
  return n;
}

void sweep_period_terms(const gmpe_coeffs& t, std::int32_t index_per, const float& v30, char mech,
                        period_terms& pt) {
  period_constants pc;
  kv_gm_row_constants(t, index_per, pc);
  kv_gm_period_terms(pc, v30, row_sigt(t, index_per, mech), pt);
  kv_gm_period_low_shaking(pt);
}

}  // namespace gmpe
