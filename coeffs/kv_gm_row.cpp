/*
 * Spreads row index_per of the coefficient tables, plus the single reference set shared by all
 * rows, over the argument list of kv_gm_sub4y, whose results land directly in the fields of o.
 */
#include "coeffs/coeffs.h"

namespace gmpe {

void kv_gm_row(const gmpe_coeffs& t, std::int32_t index_per, const float& per, const float& m,
               const float& rjb, std::span<char> mech, const float& v30, const float& sigt,
               gm_outputs& o) {
  // Not checked here: the caller passes a row in 1..nper_gmpe, as find_index_per gives.
  const std::int32_t i = index_per;
  kv_gm_sub4y(per, m, rjb, o.r, mech, v30, o.y, o.expsiglny, t.e_gmpe[i], t.amh_gmpe[i], t.c_gmpe[i],
              t.amref_gmpe[i], t.rref_gmpe[i], t.h_gmpe[i], t.vref[i], t.a1[i], t.pga_low[i], t.a2[i],
              sigt, t.e_pga4nl, t.amh_pga4nl, t.c_pga4nl, t.amref_pga4nl, t.rref_pga4nl, t.h_pga4nl,
              o.pga4nl, o.fm_pga4nl, o.fd_pga4nl, o.fs_pga4nl, o.bnl, o.amp_lin, o.amp_nl, o.amp_total,
              o.fm_gmpe, o.fd_gmpe, o.fs_gmpe);
}

}  // namespace gmpe
