// Pieces the two sweep programs share.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "coeffs/coeffs.h"
#include "coeffs/prepared.h"
#include "common/fields.h"
#include "programs/ahead.h"
#include "programs/control.h"

namespace gmpe {

// A requested period that gives a result file, and its coefficient row.
struct period_job {
  std::int32_t iper, index_per;
};
// The periods per[1..npout] that give a result file, in order: those with a
// row in t, less normal faulting (is_normal) at 10 s where the row marks it
// undefined.  Says nothing: the messages come when the files are written.
std::size_t periods_with_files(const gmpe_coeffs& t, std::span<const float> per, bool is_normal,
                               std::span<period_job> jobs);

// The period terms of a sweep at row index_per (stages 1 to 3 of
// coeffs/prepared.h): with the total standard deviation of the mechanism
// (row_sigt) and the site term below a1 prepared.
void sweep_period_terms(const gmpe_coeffs& t, std::int32_t index_per, const float& v30, char mech,
                        period_terms& pt);

// Result-file name: stem, then ".pgv" (period < 0), ".pga" (period 0) or ".t"
// and the period with 3 decimals (0.1 gives .t0.100, 10 gives .t10.000), then
// ".out".
std::string result_file_name(std::string_view stem, float per);

// Before the first result file, with the coefficients loaded: the result
// file of each period that gives one (jobs, from periods_with_files over per)
// must not be the control file or the coefficient file (an input error at
// stem_line, the line of the stem), and two different periods must not give
// one name (an input error at the later period's line, per_lines as read,
// naming both).  The same period asked for twice gives its one file twice.
void check_result_files(const control_file& ctl, std::int32_t stem_line, std::string_view f_coeff,
                        std::string_view stem, std::span<const float> per,
                        std::span<const std::int32_t> per_lines, std::span<const period_job> jobs);

// The two console lines for a requested period without a coefficient row.
void report_missing_period(float per);

// Write the result file of a period (stem and period suffix): its heading
// from the layout and values (see sweep_heading), then its data lines.  An
// existing file is emptied first, so that a run stopped or killed part-way
// leaves it whole or visibly short, never new lines followed by old ones.
// With work ahead, the lines are taken from it before the file is opened, so
// the file is written at once and closed.  Without (a sweep has no work ahead
// only when its mechanism code is invalid), the heading is written before
// compute_here is called, which then stops the run where the code is
// decoded: the file keeps its heading.
void write_result_file(std::string_view stem, float per, std::string_view layout,
                       std::span<const float> values, line_builder& line, ordered_work* ahead,
                       const std::function<std::string()>& compute_here);

// Numbers per line of a result file; further numbers go on to a new line.
inline constexpr int max_fields_per_line = 60;

// The heading line of a result file: the layout with its group count set to
// the number of values, each value repeated for the group's three columns;
// ends with a line end.  At most 20 values.
void sweep_heading(line_builder& line, std::string_view layout, std::span<const float> values);

// A data line of 11-character scientific fields: first, then for each k
// y(k), y(k) / sigy(k) and y(k) * sigy(k) (formed in double precision, stored
// as floats), wrapped after every 60 fields; ends with a line end.
void sweep_data_line(line_builder& line, float first, std::span<const float> y,
                     std::span<const float> sigy);

}  // namespace gmpe
