/*
 * Computes once per table row the numbers that do not depend on a scenario.
 */
#include "coeffs/prepared.h"

#include "common/elementary.h"
#include "common/site_amp_kernels.h"

namespace gmpe {

float row_ln_low_ref(const gmpe_coeffs& t, std::int32_t index_per) {
  return log_f(kernels::floor_ratio(t.pga_low[index_per]));
}

void prepare_coeffs(prepared_coeffs& c) {
  // Row 0 and rows past nper_gmpe stay zero, with nothing left over from a longer table.
  c.rows = {};
  for (std::int32_t row = 1; row <= c.t.nper_gmpe; ++row) {
    prepared_coeffs::prepared_row& r = c.rows[static_cast<std::size_t>(row)];
    kv_gm_row_constants(c.t, row, r.pc);
    r.expsiglny = {exp_f(row_sigt(c.t, row, mech_strike_slip)), exp_f(row_sigt(c.t, row, mech_unspecified))};
    r.ln_low_ref = row_ln_low_ref(c.t, row);
  }
}

}  // namespace gmpe
