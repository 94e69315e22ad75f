// Predictions for scenarios as a caller has them: the period looked up in the
// coefficient file, the mechanism decoded, the standard deviation chosen, and
// every failure returned to the caller instead of written or ending the run.
// One scenario, or many at once in spans.  The results are the same floats
// the programs compute and print: casetab evaluates its lines with the same
// stages (coeffs/prepared.h: the row constants once per row, the period terms,
// then the reference motion, the distance terms and the scenario).  The
// Python package gmpe is built on these routines.
//
//   gmpe::prepared_coeffs c;
//   gmpe::load_prepared_coeffs("coeffs.txt", c);   // throws gmpe::run_stopped on a bad file
//   gmpe::gm_outputs o;
//   if (gmpe::predict_scenario(c, 0.2f, 6.5f, 10.0f, 760.0f, 'R', o) == gmpe::predict_status::ok) ...
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "coeffs/coeffs.h"
#include "coeffs/prepared.h"
#include "kv_gm_sub4y.h"
#include "outputs.h"

namespace gmpe {

// What became of a scenario (classify_scenario).  Any status but ok leaves
// NaN in every output.
using predict_status = scenario_status;

// Load a coefficient file with the programs' loader and its rules, writing
// nothing, and prepare it.  A file that cannot be read or is malformed throws
// run_stopped (status exit_input) carrying the programs' message, the file and
// the line; nothing is written and the process goes on.
void load_prepared_coeffs(std::string_view f_coeff, prepared_coeffs& c);

// The table as bytes, to be rebuilt in another process (the Python package
// pickles its tables so): a tag line ("gmpe_coeffs 2"), the number of rows,
// then each row's numbers in file order (coeff_columns, coeffs/coeffs.h), as
// 32-bit little-endian integers (row count) and floats.  Nothing derived from the rows is in it.
std::string coeffs_state(const prepared_coeffs& c);
// The table of such bytes, taken as untrusted input: checked as the loader
// checks a file (1 to nper_max rows, finite numbers, a row of period 0), then
// every derived part made from the rows alone as the loader makes it (the
// period index, the reference set from the last row of period 0, the
// prepared rows; per_pga4nl, which the loader keeps from the stage-1
// record, is that row's period).  Bytes that are no such state throw run_stopped (status
// exit_input, no file, no line) saying what is wrong, and leave c empty
// (no rows).  Writes nothing.
void coeffs_from_state(std::string_view state, prepared_coeffs& c);

// One scenario.  per: period, s (0 peak acceleration, < 0 peak velocity); it
// must equal a row's period exactly.  m: moment magnitude.  rjb: km, >= 0.
// v30: m/s, > 0.  mech: 'U' unspecified, 'S' strike-slip, 'N' normal, 'R'
// reverse, either case.  The standard deviation is the row's (row_sigt).  o
// receives what kv_gm_sub4y returns (units as there) with ln_y and the row's
// deviations (gm_outputs, outputs.h), or NaN throughout when the status is
// not ok.
// Never stops, writes or allocates.
predict_status predict_scenario(const prepared_coeffs& c, float per, float m, float rjb, float v30,
                                char mech, gm_outputs& o);

// Many scenarios: element i of every input span is scenario i; all have the
// same size n.
struct scenario_spans {
  std::span<const float> per, m, rjb, v30;
  std::span<const char> mech;
};
// The outputs, one span of size n for each entry of output_fields (an empty
// span for an output not asked for, which is then not stored).
using output_spans = std::array<std::span<float>, n_outputs>;
// How many scenarios had each failure, and the first of each (n when none).
struct predict_summary {
  std::size_t invalid_mechanism = 0, period_not_found = 0, normal_fault_undefined = 0;
  std::size_t first_invalid_mechanism, first_period_not_found, first_normal_fault_undefined;
};
// predict_scenario for each scenario (the same results, element by element),
// and, when status is not empty (it then has size n), the status of each.
// The scenarios are classified a block at once and those found ok evaluated
// over the lanes of the target in use (lanes.h).  Input spans of a size other than in.per.size(), and output
// spans of a size other than that or 0, throw std::invalid_argument; a
// GMPE_SIMD that names no target is a stop (run_stopped, lanes.h).  Safe to
// call from several threads at once on the same c.
// With outputs_of = ok_scenarios, the outputs of the scenarios found ok are
// stored one after another from element 0 (the k-th such scenario at element
// k), those of the others not at all: the rest of each output span is left
// as it was (casetab's lines with a result).
enum class output_places : std::uint8_t { every_scenario, ok_scenarios };
predict_summary predict_scenarios(const prepared_coeffs& c, const scenario_spans& in,
                                  const output_spans& out, std::span<predict_status> status = {},
                                  output_places outputs_of = output_places::every_scenario);

// A grid of scenarios, as the sweeps evaluate them: every magnitude m[j]
// with every distance rjb[k] (scenario j * rjb.size() + k), one site velocity
// and one mechanism, at the rows of many periods.
// - grid_reference: the reference-rock motion pga4nl of each scenario
//   (kv_gm_row_reference), which does not depend on the period: made once for
//   all the periods.
// - grid_motion: the median motion y of each scenario at row index_per
//   (kv_gm_at_distance, from the reference motions), and the return value,
//   the row's exp(sigma) for the mechanism (expsiglny).
// mechindex is 1..4 (an empty grid takes any: its expsiglny is then the
// row's for S, N and R unless mechindex is 1); sizes other than m.size() * rjb.size(), a mechanism
// index out of range or a row not in the table throw std::invalid_argument.
// Never stop or write; safe to call from several threads at once on the same
// table.
void grid_reference(const gmpe_coeffs& t, std::span<const float> m, std::span<const float> rjb,
                    std::int32_t mechindex, std::span<float> pga4nl);
float grid_motion(const gmpe_coeffs& t, std::int32_t index_per, float v30, std::int32_t mechindex,
                  std::span<const float> m, std::span<const float> rjb, std::span<const float> pga4nl,
                  std::span<float> y);

}  // namespace gmpe
