// The sweep driver: what magsweep and distsweep do once their control file
// is read.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "coeffs/coeffs.h"
#include "programs/control.h"

namespace gmpe {

// One sweep program's run after its control file is read and the coefficient
// file loaded: what differs between magsweep and distsweep.  Every scenario
// pairs a magnitude with a distance; each line of a result file holds one
// magnitude (magsweep) or one distance (distsweep) and a column group for
// each of the other.
struct sweep_run {
  // Where the inputs came from, for the checks of the result-file names.
  const control_file& ctl;
  std::int32_t stem_line;                  // the line of the stem
  std::string_view f_coeff;
  std::span<const std::int32_t> per_lines;  // the line of each requested period
  const gmpe_coeffs& t;
  std::string_view stem;                   // of the result-file names
  std::span<const float> per;              // the requested periods, in order
  std::span<char> mech;                    // the mechanism code as the equation takes it
  bool is_normal;                          // normal faulting asked for
  float v30;
  std::span<const float> m, rjb;           // the magnitudes and the distances
  bool line_per_distance;                  // distsweep: a line per distance, a column group per magnitude
  std::string_view heading_layout;         // the heading, with the column values
  // Called for each requested period that has a coefficient row, in order,
  // before its result file (distsweep's line in debug.out); may be empty.
  std::function<void(std::int32_t index_per)> row_found;
};

// The result files of a sweep, one per requested period, in the order asked:
// a period without a coefficient row gets the two console lines of
// report_missing_period, normal faulting at 10 s where the row marks it
// undefined the console line normal_fault_message, every other one its result
// file (heading, then a data line per magnitude or distance; accelerations in
// cm/s/s).  Which periods give a file is decided once, before the first file;
// then the names of those files are checked: none may be the control file or
// the coefficient file (an input error at the stem's line), and two different
// periods may not give one name (an input error at the later period's line,
// naming both; the same period asked for twice gives its one file twice).
//
// The reference-rock motion does not depend on the period: one table serves
// every file.  With a valid mechanism code nothing can stop the run in the
// equation, so the files are computed ahead on other threads (a stop waits for
// that work) and written one after the other, with the messages in their
// places.  With an invalid code, the first result file gets its heading and
// the run stops where the code is decoded; when there is no scenario at all
// (no distance), the code is never decoded and every file gets its heading
// alone.
void run_sweep(const sweep_run& s);

// Result-file name: stem, then ".pgv" (period < 0), ".pga" (period 0) or ".t"
// and the period with 3 decimals (0.1 gives .t0.100, 10 gives .t10.000), then
// ".out".
std::string result_file_name(std::string_view stem, float per);

}  // namespace gmpe
