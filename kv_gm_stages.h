// kv_gm_sub4y in stages, with the arguments of kv_gm_sub4y: what a stage
// computes is kept and handed to the next, so that a program that evaluates
// many scenarios computes each part once for all the scenarios that share it.
// kv_gm_sub4y is these stages in order (without the low-shaking one), and so
// gives the same bits.  For a row of the coefficient table, and for which
// loop of the programs each stage is made, see coeffs/prepared.h.
#pragma once
#include <cstdint>
#include <span>

#include "common/site_amp.h"
#include "kv_gm_sub4y.h"

namespace gmpe {

// What depends on the period's site coefficients alone.
struct period_constants {
  float v30ref, a1, pga_low, a2;
  float bv;             // linear slope at the period
  float b1, b2;         // the nonlinear table row of the period
  float dx, ln_a2_low;  // ln(a2 / a1) and ln(a2 / pga_low), when a1 != a2
};
void kv_gm_period_constants(const float& per, const float& v30ref, const float& a1,
                            const float& pga_low, const float& a2, period_constants& pc);

// What depends on the period and the site velocity: the linear site factor,
// the nonlinear slope and smoothing coefficients, and exp(sigt_gmpe).
struct period_terms {
  float a1, pga_low, a2;
  float amp_lin;
  nonlinear_terms nl;
  float expsiglny;
  // Below a1 the nonlinear factor, and so the whole site term, does not depend
  // on the shaking: kv_gm_period_low_shaking keeps it here.
  bool low_ready;  // set by kv_gm_period_terms (false) and kv_gm_period_low_shaking
  float amp_nl_low, amp_total_low, fs_low;
};
void kv_gm_period_terms(const period_constants& pc, const float& v30, const float& sigt_gmpe,
                        period_terms& pt);
// The site term below a1 (when a1 != a2), taken from pt by kv_gm_at_distance
// for pga4nl <= a1.
void kv_gm_period_low_shaking(period_terms& pt);

// The reference-rock part of a scenario (it does not depend on the period):
// the mechanism decoded (an invalid code stops here, as in kv_gm_sub4y), then
// pga4nl and its terms.
struct reference_motion {
  float r, pga4nl, fm_pga4nl, fd_pga4nl, fs_pga4nl;
  std::int32_t mechindex;  // 1 to 4 for U, S, N, R
};
void kv_gm_reference(const float& m, const float& rjb, std::span<char> mech, const e_coeffs& e_pga4nl,
                     const float& amh_pga4nl, const c_coeffs& c_pga4nl, const float& amref_pga4nl,
                     const float& rref_pga4nl, const float& h_pga4nl, reference_motion& rm);

// The distance part at the period (it does not depend on the magnitude):
// r = sqrt(rjb^2 + h_gmpe^2) (km), L = ln(r / rref_gmpe) and r - rref_gmpe.
struct distance_terms {
  float r, l, dr;
};
void kv_gm_distance(const float& rjb, const float& rref_gmpe, const float& h_gmpe, distance_terms& dt);

// The motion at the period from the stages before (outputs as for
// kv_gm_sub4y; r is dt.r, pga4nl and its terms are in rm).  The mechanism is
// the one the reference part decoded: it never stops the run.
void kv_gm_at_distance(const period_terms& pt, const reference_motion& rm, const distance_terms& dt,
                       const float& m, float& y, float& expsiglny, const e_coeffs& e_gmpe,
                       const float& amh_gmpe, const c_coeffs& c_gmpe, const float& amref_gmpe,
                       float& bnl, float& amp_lin, float& amp_nl, float& amp_total, float& fm_gmpe,
                       float& fd_gmpe, float& fs_gmpe);

}  // namespace gmpe
