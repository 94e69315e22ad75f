// Pieces the two sweep programs share.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fields.h"

namespace gmpe {

// Result-file name: stem, then ".pgv" (period < 0), ".pga" (period 0) or ".t"
// and the period with 3 decimals (0.1 gives .t0.100, 10 gives .t10.000), then
// ".out".
std::string result_file_name(std::string_view stem, float per);

// The two console lines for a requested period without a coefficient row.
void report_missing_period(float per);

// Create the result file of a period (stem and period suffix) and write its
// heading from the layout and values (see sweep_heading); returns its unit.
std::int32_t open_result_file(std::string_view stem, float per, std::string_view layout,
                              std::span<const float> values, line_builder& line);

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
