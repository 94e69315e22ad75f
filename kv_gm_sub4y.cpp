/*
 * Evaluates one scenario from scratch, passing local structs from stage to stage and keeping
 * nothing between calls. The reference stage supplies the pga4nl that drives the site term in the
 * last stage.
 */
#include "kv_gm_sub4y.h"

#include "kv_gm_stages.h"

namespace gmpe {

std::int32_t mechanism_index(std::span<const char> mech) {
  std::size_t n = mech.size();
  while (n > 0 && mech[n - 1] == ' ') --n;
  // An empty or all-blank code leaves n = 0 and "SS" leaves 2, so both give 0; "N  " leaves 1.
  if (n != 1) return 0;
  switch (mech[0]) {
    case 'U': case 'u': return 1;
    case 'S': case 's': return 2;
    case 'N': case 'n': return 3;
    case 'R': case 'r': return 4;
    default: return 0;
  }
}

void kv_gm_sub4y(const float& per, const float& m, const float& rjb, float& r,
                 std::span<char> mech, const float& v30, float& y, float& expsiglny,
                 const e_coeffs& e_gmpe, const float& amh_gmpe, const c_coeffs& c_gmpe,
                 const float& amref_gmpe, const float& rref_gmpe, const float& h_gmpe,
                 const float& v30ref, const float& a1, const float& pga_low, const float& a2,
                 const float& sigt_gmpe, const e_coeffs& e_pga4nl, const float& amh_pga4nl,
                 const c_coeffs& c_pga4nl, const float& amref_pga4nl, const float& rref_pga4nl,
                 const float& h_pga4nl, float& pga4nl, float& fm_pga4nl, float& fd_pga4nl,
                 float& fs_pga4nl, float& bnl, float& amp_lin, float& amp_nl, float& amp_total,
                 float& fm_gmpe, float& fd_gmpe, float& fs_gmpe) {
  // The stages of a prepared evaluation, in order (kv_gm_stages.h).
  period_constants pc;
  kv_gm_period_constants(per, v30ref, a1, pga_low, a2, pc);
  period_terms pt;
  // Leaves low_ready false, so the last stage computes the nonlinear factor even for pga4nl at or
  // below a1.
  kv_gm_period_terms(pc, v30, sigt_gmpe, pt);
  reference_motion rm;
  // An invalid code stops here, before any output argument is written.
  kv_gm_reference(m, rjb, mech, e_pga4nl, amh_pga4nl, c_pga4nl, amref_pga4nl, rref_pga4nl, h_pga4nl, rm);
  pga4nl = rm.pga4nl;
  fm_pga4nl = rm.fm_pga4nl;
  fd_pga4nl = rm.fd_pga4nl;
  fs_pga4nl = rm.fs_pga4nl;
  distance_terms dt;
  // Uses h_gmpe, so the r returned can differ from rm.r, which comes from h_pga4nl.
  kv_gm_distance(rjb, rref_gmpe, h_gmpe, dt);
  r = dt.r;
  kv_gm_at_distance(pt, rm, dt, m, y, expsiglny, e_gmpe, amh_gmpe, c_gmpe, amref_gmpe, bnl, amp_lin, amp_nl,
                    amp_total, fm_gmpe, fd_gmpe, fs_gmpe);
}

}  // namespace gmpe
