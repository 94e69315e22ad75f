// The sweep driver: what magsweep and distsweep share.  Both read, after the
// start every program makes (begin_run), the result-file stem, the mechanism
// code and the site velocity; then each its own magnitudes and distances;
// then both the periods.  From there on the run is the same: the coefficient
// file checked and loaded, then one result file per period.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "coeffs/coeffs.h"
#include "common/text.h"
#include "layouts.h"
#include "programs/control.h"

namespace gmpe {

inline constexpr std::int32_t sweep_npout_max = 120;

// What both sweeps read.
struct sweep_start {
  run_start run;
  std::string stem;        // of the result-file names, trimmed
  std::int32_t stem_line;  // the line of the stem
  text<10> mech;           // the mechanism code, upper-cased
  std::int32_t nc_mech;
  float v30 = 0.0f;
  std::array<float, sweep_npout_max> per{};  // the requested periods, in order
  std::array<std::int32_t, sweep_npout_max> per_lines{};  // the line of each
  std::size_t npout = 0;
};

// begin_run, then the stem (read into a field of stem_width characters), the
// mechanism code and the site velocity.
void begin_sweep(std::string_view default_ctl, debug_out use, const std::optional<std::string_view>& f_ctl,
                 std::size_t stem_width, sweep_start& s);
// The periods' entries; then the control file is closed.
void read_sweep_periods(sweep_start& s);

class line_builder;
// The heading line for the values (at most 20 are shown), with its line end.
void write_heading(line_builder& line, const sweep_heading& h, std::span<const float> values);

// What differs between magsweep and distsweep once everything is read.
// Every scenario pairs a magnitude with a distance; each line of a result
// file holds one magnitude (magsweep) or one distance (distsweep) and a
// column group for each of the other.
struct sweep_shape {
  std::span<const float> m, rjb;  // the magnitudes and the distances
  bool line_per_distance;         // distsweep: a line per distance, a column group per magnitude
  bool first_char_of_mech;        // magsweep: only the code's first character reaches the equation
  sweep_heading heading;
  // Called between the coefficient file's stage-1 record and its rows, once
  // it is loaded, and for each requested period that has a coefficient row,
  // in order, before its result file (distsweep's lines in debug.out); each
  // may be empty.
  stage1_hook after_stage1;
  std::function<void(const gmpe_coeffs& t)> loaded;
  std::function<void(const gmpe_coeffs& t, std::int32_t index_per)> row_found;
};

// The rest of the run: the coefficient file checked and loaded, the result
// files (run_sweep), debug.out closed; the run's exit status.
int finish_sweep(const sweep_start& s, const sweep_shape& shape);

// The result files of a sweep, one per requested period, in the order asked:
// a period without a coefficient row gets the two console lines of a missing
// period, normal faulting at 10 s where the row marks it undefined the
// console line normal_fault_message, every other one its result file
// (heading, then a data line per magnitude or distance; accelerations in
// cm/s/s).  Which periods give a file is decided once (classify_scenario),
// before the first file; then the names of those files are checked: none may
// be the control file or the coefficient file (an input error at the stem's
// line), and two different periods may not give one name (an input error at
// the later period's line, naming both; the same period asked for twice
// gives its one file twice).
//
// The reference-rock motion does not depend on the period: one table serves
// every file.  With a valid mechanism code nothing can stop the run in the
// equation, so the files are computed ahead on other threads and written one
// after the other, with the messages in their places (a stop waits for the
// work under way).  With an invalid code, the first result file gets its
// heading and the run stops there (stop_on_mechanism); when there is no
// scenario at all (no distance), the code is never decoded and every file
// gets its heading alone.
void run_sweep(const sweep_start& s, const sweep_shape& shape, const gmpe_coeffs& t);

// Result-file name: stem, then ".pgv" (period < 0), ".pga" (period 0) or ".t"
// and the period with 3 decimals (0.1 gives .t0.100, 10 gives .t10.000), then
// ".out".
std::string result_file_name(std::string_view stem, float per);

}  // namespace gmpe
