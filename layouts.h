// The layouts of the result files, as data: casetab's columns (label, name,
// last column, form, and the value each shows), casetab's numbers for the
// mechanisms, and the sweeps' headings; and casetab's line writer.  The
// programs write their lines from these tables, and the Python package
// reads the files by the same tables (through its extension).
//
//   gmpe::casetab_layout::line_values v{...};        // one array per quantity
//   std::string lines(n * gmpe::casetab_layout::line_bytes, ' ');
//   gmpe::casetab_layout::put_lines(v, n, lines.data());
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "common/fields.h"
#include "kv_gm_sub4y.h"
#include "predict.h"

namespace gmpe {

// casetab's numbers for the mechanisms: -1 U, 0 S, 1 N, 2 R.  The mechanism
// index (kv_gm_sub4y.h: 1 to 4) of a number, 0 for any other number; and the
// number of an index 1 to 4.
constexpr std::int32_t mechanism_of_number(std::int64_t imech) {
  return imech >= -1 && imech <= 2 ? static_cast<std::int32_t>(imech) + 2 : 0;
}
constexpr std::int32_t mechanism_number(std::int32_t mechindex) { return mechindex - 2; }

namespace casetab_layout {

// The values of one scenario line.
struct scenario_values {
  float per, m, rjb, v30;
  std::int32_t imech;
};

// What the result lines of a batch show, one array per quantity, line j's
// value of each at [j]: the scenario's values (period s, magnitude, rjb km,
// v30 m/s, casetab's mechanism number) and what the equation gives (y in g,
// or cm/s for peak velocity; ycgs: y in cm/s/s for a period >= 0, y itself
// for peak velocity; e^fm, e^fd and e^fs: exp_f of the equation's fm, fd and
// fs; expsiglny and pga4nl as kv_gm_sub4y gives them).  derive_values makes
// ycgs and the exponentials.
struct line_values {
  const float *per, *m, *rjb, *v30;
  const std::int32_t* imech;
  const float *y, *ycgs, *expsiglny, *exp_fm, *exp_fd, *exp_fs, *pga4nl;
};

// The columns of a result line, in order: the header label, the name the
// Python package gives the column, and the value, each right-aligned to end
// in the column `last` (1-based), as fixed-point numbers of `width`
// characters with `decimals` decimals, as an integer of `width` characters,
// or as 10-character scientific numbers (sci_width).
enum class field { fixed, integer, sci };
struct column {
  std::string_view label;
  std::string_view name;
  std::size_t last;
  field kind;
  int width, decimals;
  float (*value)(const line_values&, std::size_t j);  // line j's; the integer column: imech
};
inline constexpr column columns[] = {
    {"T", "period_s", 7, field::fixed, 6, 3, [](const line_values& v, std::size_t j) { return v.per[j]; }},
    {"M", "magnitude", 12, field::fixed, 4, 2, [](const line_values& v, std::size_t j) { return v.m[j]; }},
    {"Rjb", "rjb_km", 19, field::fixed, 6, 2, [](const line_values& v, std::size_t j) { return v.rjb[j]; }},
    {"V30", "v30_m_s", 26, field::fixed, 6, 1, [](const line_values& v, std::size_t j) { return v.v30[j]; }},
    {"imech", "imech", 32, field::integer, 2, 0, nullptr},
    {"Y(g)", "y_g", 43, field::sci, sci_width, 0, [](const line_values& v, std::size_t j) { return v.y[j]; }},
    {"Y(cgs)", "y_cgs", 54, field::sci, sci_width, 0,
     [](const line_values& v, std::size_t j) { return v.ycgs[j]; }},
    {"Y/e^sig_LnY", "y_over_sigma_cgs", 66, field::sci, sci_width, 0,
     [](const line_values& v, std::size_t j) { return v.ycgs[j] / v.expsiglny[j]; }},
    {"Y*e^sig_LnY", "y_times_sigma_cgs", 78, field::sci, sci_width, 0,
     [](const line_values& v, std::size_t j) { return v.ycgs[j] * v.expsiglny[j]; }},
    {"e^sig_lnY", "exp_sigma_ln_y", 89, field::sci, sci_width, 0,
     [](const line_values& v, std::size_t j) { return v.expsiglny[j]; }},
    {"981*exp(fm)", "exp_fm_cgs", 101, field::sci, sci_width, 0,
     [](const line_values& v, std::size_t j) { return cm_s2_per_g * v.exp_fm[j]; }},
    {"981*exp(fd)", "exp_fd_cgs", 113, field::sci, sci_width, 0,
     [](const line_values& v, std::size_t j) { return cm_s2_per_g * v.exp_fd[j]; }},
    {"981*exp(fs)", "exp_fs_cgs", 125, field::sci, sci_width, 0,
     [](const line_values& v, std::size_t j) { return cm_s2_per_g * v.exp_fs[j]; }},
    {"pga4nl(g)", "pga4nl_g", 136, field::sci, sci_width, 0,
     [](const line_values& v, std::size_t j) { return v.pga4nl[j]; }},
    {"pga4nl(cgs)", "pga4nl_cgs", 148, field::sci, sci_width, 0,
     [](const line_values& v, std::size_t j) { return cm_s2_per_g * v.pga4nl[j]; }},
};

// A result line: 148 columns, then the line end ('\n'): line_bytes in all.
inline constexpr std::size_t record_width = 148;
inline constexpr std::size_t line_bytes = record_width + 1;
static_assert(columns[std::size(columns) - 1].last == record_width);

// The header line, without its line end: each column's label ending in its
// column `last`, blanks before it (record_width characters).
std::string header();

// The values casetab's lines show that the equation does not give, for the
// n scenarios 0 .. n - 1 of per (s), y, fm, fd and fs (kv_gm_sub4y's
// outputs): ycgs[j] = 981 y[j] for per[j] >= 0 and y[j] for peak velocity,
// and the exponentials exp_fm[j], exp_fd[j], exp_fs[j] of fm, fd and fs,
// formed over the lanes with the bits of exp_f.  A GMPE_SIMD that names no
// target is a stop (run_stopped, exit_input); nothing else stops, writes or
// allocates.
struct derived_values {
  float *ycgs, *exp_fm, *exp_fd, *exp_fs;
};
void derive_values(std::size_t n, const float* per, const float* y, const float* fm, const float* fd,
                   const float* fs, const derived_values& out);

// The result lines 0 .. n - 1 of v into out[0 .. n * line_bytes): each line
// its columns and its line end, every character not in a field a blank.
// Numbers too wide for their field are asterisks (common/fields.h).  Never
// stops, writes elsewhere or allocates.
void put_lines(const line_values& v, std::size_t n, char* out);

// casetab's evaluation of a batch of scenario lines, for the program and for
// any caller that wants its lines (the web page): predict_scenarios over
// the scenarios s with the coefficient file c, each scenario's status into
// w.status, and the result lines of the scenarios found ok, in order, into
// records (resized to line_bytes for each).  Returns how many there are.
// The working arrays w can be kept from one batch to the next.  A GMPE_SIMD
// that names no target is a stop (run_stopped, exit_input); nothing else
// stops or writes.
struct batch_scratch {
  // Of every scenario, then of those with a result, one after another:
  std::vector<float> per, m, rjb, v30;
  std::vector<std::int32_t> imech;
  // Of every scenario:
  std::vector<char> mech;
  std::vector<predict_status> status;
  // Of the scenarios with a result: what predict_scenarios gives, and what
  // is derived from it.
  std::vector<float> y, expsiglny, pga4nl, fm, fd, fs;
  std::vector<float> exp_fm, exp_fd, exp_fs, ycgs;
};
std::size_t evaluate_lines(const prepared_coeffs& c, std::span<const scenario_values> s, batch_scratch& w,
                           std::string& records);

// The console lines casetab writes in place of a result line, for a
// scenario whose status is not ok, appended to lines; returns how many.
std::size_t no_result_lines(const scenario_values& s, predict_status status, std::vector<std::string>& lines);

}  // namespace casetab_layout

// The console line for a scenario or period skipped because normal faulting
// is asked for at 10 s where the coefficient row marks it undefined.
inline constexpr std::string_view normal_fault_message =
    " Normal fault motion for T = 10 s is undefined, skipping to next set of predictor variables";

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
