// The layouts of the result files, as data: casetab's columns (label, last
// column, form, and the value each shows) and the sweeps' headings.  The
// programs write their lines from these tables, and the Python package reads
// the files by the same tables (through its extension).
#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "common/elementary.h"
#include "common/fields.h"
#include "kv_gm_sub4y.h"

namespace gmpe {

namespace casetab_layout {

// The values of one scenario line.
struct scenario_values {
  float per, m, rjb, v30;
  std::int32_t imech;
};

// What the result lines of a batch show, one array per quantity, line j's
// value of each at [j]: the scenario's values and what the equation gives (y
// in g, and in cm/s/s for a period >= 0: its "cgs" value; e^fm, e^fd and
// e^fs: exp_f of the equation's fm, fd and fs).
struct line_values {
  const float *per, *m, *rjb, *v30;
  const std::int32_t* imech;
  const float *y, *ycgs, *expsiglny, *exp_fm, *exp_fd, *exp_fs, *pga4nl;
};

// The columns of a result line, in order: the header label and the value,
// each right-aligned to end in the column `last` (1-based), as fixed-point
// numbers of `width` characters with `decimals` decimals, as an integer of
// `width` characters, or as 10-character scientific numbers (sci_width).
enum class field { fixed, integer, sci };
struct column {
  std::string_view label;
  std::size_t last;
  field kind;
  int width, decimals;
  float (*value)(const line_values&, std::size_t j);  // line j's; the integer column: imech
};
inline constexpr column columns[] = {
    {"T", 7, field::fixed, 6, 3, [](const line_values& v, std::size_t j) { return v.per[j]; }},
    {"M", 12, field::fixed, 4, 2, [](const line_values& v, std::size_t j) { return v.m[j]; }},
    {"Rjb", 19, field::fixed, 6, 2, [](const line_values& v, std::size_t j) { return v.rjb[j]; }},
    {"V30", 26, field::fixed, 6, 1, [](const line_values& v, std::size_t j) { return v.v30[j]; }},
    {"imech", 32, field::integer, 2, 0, nullptr},
    {"Y(g)", 43, field::sci, sci_width, 0, [](const line_values& v, std::size_t j) { return v.y[j]; }},
    {"Y(cgs)", 54, field::sci, sci_width, 0, [](const line_values& v, std::size_t j) { return v.ycgs[j]; }},
    {"Y/e^sig_LnY", 66, field::sci, sci_width, 0,
     [](const line_values& v, std::size_t j) { return v.ycgs[j] / v.expsiglny[j]; }},
    {"Y*e^sig_LnY", 78, field::sci, sci_width, 0,
     [](const line_values& v, std::size_t j) { return v.ycgs[j] * v.expsiglny[j]; }},
    {"e^sig_lnY", 89, field::sci, sci_width, 0, [](const line_values& v, std::size_t j) { return v.expsiglny[j]; }},
    {"981*exp(fm)", 101, field::sci, sci_width, 0,
     [](const line_values& v, std::size_t j) { return cm_s2_per_g * v.exp_fm[j]; }},
    {"981*exp(fd)", 113, field::sci, sci_width, 0,
     [](const line_values& v, std::size_t j) { return cm_s2_per_g * v.exp_fd[j]; }},
    {"981*exp(fs)", 125, field::sci, sci_width, 0,
     [](const line_values& v, std::size_t j) { return cm_s2_per_g * v.exp_fs[j]; }},
    {"pga4nl(g)", 136, field::sci, sci_width, 0, [](const line_values& v, std::size_t j) { return v.pga4nl[j]; }},
    {"pga4nl(cgs)", 148, field::sci, sci_width, 0,
     [](const line_values& v, std::size_t j) { return cm_s2_per_g * v.pga4nl[j]; }},
};

// A result line: 148 columns (then the line end).
inline constexpr std::size_t record_width = 148;
static_assert(columns[std::size(columns) - 1].last == record_width);

}  // namespace casetab_layout

// The heading of a result file as columns: the first column's blanks and
// label, then for each value of the other variable a group of three columns,
// each its blanks, its label and the value as a fixed-point number of width
// and decimals.
struct heading_column {
  std::size_t blanks;
  std::string_view label;
  int width, decimals;
};
struct sweep_heading {
  std::size_t first_blanks;
  std::string_view first_label;
  std::array<heading_column, 3> group;  // y, y/sig, y*sig
};

// The headings of magsweep's files (a column group per distance) and of
// distsweep's (a column group per magnitude):
//   "          M     y 10.0 y/sig 10.0 y*sig 10.0     y 20.0 ..."
//   "        rjb      y5.00  y/sig5.00  y*sig5.00      y6.00 ..."
inline constexpr sweep_heading magsweep_heading = {
    10, "M", {{{5, "y", 5, 1}, {1, "y/sig", 5, 1}, {1, "y*sig", 5, 1}}}};
inline constexpr sweep_heading distsweep_heading = {
    8, "rjb", {{{6, "y", 4, 2}, {2, "y/sig", 4, 2}, {2, "y*sig", 4, 2}}}};

// The number fields of a line of a sweep's result file before it goes on in
// the next line.
inline constexpr int sweep_fields_per_line = 60;

}  // namespace gmpe
