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
#include <string_view>

#include "coeffs/coeffs.h"
#include "coeffs/prepared.h"
#include "kv_gm_sub4y.h"

namespace gmpe {

// What became of a scenario.  Any status but ok leaves NaN in every output.
enum class predict_status : std::uint8_t {
  ok = 0,
  invalid_mechanism = 1,       // the mechanism is not one of the letters U, S, N, R
  period_not_found = 2,        // no coefficient row has exactly the period
  normal_fault_undefined = 3,  // normal faulting at 10 s where the row marks it undefined
};

// A coefficient file and what depends on its rows alone, prepared once per
// row (the programs do the same); some 20 KB.
struct prepared_coeffs {
  gmpe_coeffs t;
  std::array<period_constants, nper_max + 1> rows;  // rows 1..t.nper_gmpe
};
// Fill c.rows from the table in c.t (after the table was loaded or copied in).
void prepare_coeffs(prepared_coeffs& c);
// Load a coefficient file with the programs' loader and its rules, writing
// nothing, and prepare it.  A file that cannot be read or is malformed throws
// run_stopped (status exit_input) carrying the programs' message, the file and
// the line; nothing is written and the process goes on.
void load_prepared_coeffs(std::string_view f_coeff, prepared_coeffs& c);

// One scenario.  per: period, s (0 peak acceleration, < 0 peak velocity); it
// must equal a row's period exactly.  m: moment magnitude.  rjb: km, >= 0.
// v30: m/s, > 0.  mech: 'U' unspecified, 'S' strike-slip, 'N' normal, 'R'
// reverse, either case.  The standard deviation is the row's sigt_gmpe_u for
// U and sigt_gmpe_m otherwise.  o receives what kv_gm_sub4y returns (units as
// there), or NaN throughout when the status is not ok.  Never stops, writes or
// allocates.
predict_status predict_scenario(const prepared_coeffs& c, float per, float m, float rjb, float v30,
                                char mech, gm_outputs& o);

// Many scenarios: element i of every input span is scenario i; all have the
// same size n.
struct scenario_spans {
  std::span<const float> per, m, rjb, v30;
  std::span<const char> mech;
};
// The outputs, one span of size n per quantity of gm_outputs.
struct output_spans {
  std::span<float> r, y, expsiglny, pga4nl, fm_pga4nl, fd_pga4nl, fs_pga4nl, bnl, amp_lin, amp_nl,
      amp_total, fm_gmpe, fd_gmpe, fs_gmpe;
};
// How many scenarios had each failure, and the first of each (n when none).
struct predict_summary {
  std::size_t invalid_mechanism = 0, period_not_found = 0, normal_fault_undefined = 0;
  std::size_t first_invalid_mechanism, first_period_not_found, first_normal_fault_undefined;
};
// predict_scenario for each scenario (the same results, element by element).
// Within a call, the period terms of a row are kept while its scenarios have
// the same site velocity and kind of standard deviation, and the reference
// motion while consecutive scenarios have the same magnitude, distance and
// mechanism.  Spans of a size other
// than in.per.size() throw std::invalid_argument.  Safe to call from several
// threads at once on the same c.
predict_summary predict_scenarios(const prepared_coeffs& c, const scenario_spans& in,
                                  const output_spans& out);

}  // namespace gmpe
