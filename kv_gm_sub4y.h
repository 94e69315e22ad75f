// The ground-motion prediction equation for one scenario.
//
//   ln y = fm + fd + fs
//   fm   magnitude-and-mechanism term: e(mech) + dm e5 + dm^2 e6 below the hinge
//        magnitude amh, dm e7 + dm^2 e8 at and above it, dm = m - amh;
//        9.99 when a given mechanism's e is exactly 0 (an unavailable term)
//   fd   distance term: c1 L + c2 dmr L + c3 dr + c4 dmr dr with r = sqrt(rjb^2 + h^2),
//        L = ln(r / rref), dmr = m - amref, dr = r - rref
//   fs   site term: ln of the linear times the nonlinear site factor, the latter
//        driven by pga4nl, the peak acceleration the same event gives on
//        reference rock (the equation with the reference set and fs = 0)
//
// Units: periods s (0 peak acceleration, < 0 peak velocity), distances km,
// velocities m/s, y in g (cm/s for peak velocity), pga4nl in g.  r and the
// reference distances must be > 0; v30 and v30ref > 0.
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "common/site_amp.h"

namespace gmpe {

using e_coeffs = std::array<float, 8>;  // e(1..4) mechanism terms U, S, N, R; e(5..8) magnitude terms
using c_coeffs = std::array<float, 4>;  // c(1..4) distance terms

// mech: mechanism code "U", "S", "N" or "R" (trailing blanks ignored, any case;
// upper-cased in place).  Any other text writes " mech = <first char> not a
// valid value; QUITTING" and ends the run (status 1) before any output is set
// except r.
void kv_gm_sub4y(const float& per, const float& m, const float& rjb, float& r,
                 std::span<char> mech, const float& v30, float& y, float& expsiglny,
                 const e_coeffs& e_gmpe, const float& amh_gmpe, const c_coeffs& c_gmpe,
                 const float& amref_gmpe, const float& rref_gmpe, const float& h_gmpe,
                 const float& v30ref, const float& a1, const float& pga_low, const float& a2,
                 const float& sigt_gmpe, const e_coeffs& e_pga4nl, const float& amh_pga4nl,
                 const c_coeffs& c_pga4nl, const float& amref_pga4nl, const float& rref_pga4nl,
                 const float& h_pga4nl, float& pga4nl, float& fm_pga4nl, float& fd_pga4nl,
                 float& fs_pga4nl, float& bnl, float& amp_lin, float& amp_nl, float& amp_total,
                 float& fm_gmpe, float& fd_gmpe, float& fs_gmpe);

// The terms of the equation that depend only on the period's coefficients
// and the site velocity: the linear site factor, the nonlinear slope and
// smoothing coefficients, and exp(sigt_gmpe).  A sweep prepares them once per
// period; kv_gm_sub4y is kv_gm_period_terms followed by kv_gm_scenario.
struct period_terms {
  float per, v30, v30ref, a1, pga_low, a2;
  float blin, va, amp_lin;
  nonlinear_terms nl;
  float expsiglny;
};
void kv_gm_period_terms(const float& per, const float& v30, const float& v30ref, const float& a1,
                        const float& pga_low, const float& a2, const float& sigt_gmpe,
                        period_terms& pt);
// The same in two steps: what depends on the period's coefficients alone (a
// program may keep it for every coefficient row), then the site velocity and
// the standard deviation.
struct period_constants {
  float per, v30ref, a1, pga_low, a2;
  float bv;              // linear slope at the period
  float b1, b2;          // the nonlinear table row of the period
  float dx, ln_a2_low;   // ln(a2 / a1) and ln(a2 / pga_low), when a1 != a2
};
void kv_gm_period_constants(const float& per, const float& v30ref, const float& a1,
                            const float& pga_low, const float& a2, period_constants& pc);
void kv_gm_period_terms(const period_constants& pc, const float& v30, const float& sigt_gmpe,
                        period_terms& pt);
// The reference-rock part of a scenario (it does not depend on the period):
// the mechanism decoded (an invalid code stops here), then pga4nl and its terms.
struct reference_motion {
  float r, pga4nl, fm_pga4nl, fd_pga4nl, fs_pga4nl;
};
void kv_gm_reference(const float& m, const float& rjb, std::span<char> mech, const e_coeffs& e_pga4nl,
                     const float& amh_pga4nl, const c_coeffs& c_pga4nl, const float& amref_pga4nl,
                     const float& rref_pga4nl, const float& h_pga4nl, reference_motion& rm);
// The motion at the period from prepared period terms and the reference motion.
void kv_gm_at_period(const period_terms& pt, const reference_motion& rm, const float& m,
                     const float& rjb, float& r, std::span<char> mech, float& y, float& expsiglny,
                     const e_coeffs& e_gmpe, const float& amh_gmpe, const c_coeffs& c_gmpe,
                     const float& amref_gmpe, const float& rref_gmpe, const float& h_gmpe,
                     float& bnl, float& amp_lin, float& amp_nl, float& amp_total, float& fm_gmpe,
                     float& fd_gmpe, float& fs_gmpe);

// The equation for one scenario with prepared period terms (kv_gm_reference
// then kv_gm_at_period); the arguments and outputs are those of kv_gm_sub4y.
void kv_gm_scenario(const period_terms& pt, const float& m, const float& rjb, float& r,
                    std::span<char> mech, float& y, float& expsiglny, const e_coeffs& e_gmpe,
                    const float& amh_gmpe, const c_coeffs& c_gmpe, const float& amref_gmpe,
                    const float& rref_gmpe, const float& h_gmpe, const e_coeffs& e_pga4nl,
                    const float& amh_pga4nl, const c_coeffs& c_pga4nl, const float& amref_pga4nl,
                    const float& rref_pga4nl, const float& h_pga4nl, float& pga4nl, float& fm_pga4nl,
                    float& fd_pga4nl, float& fs_pga4nl, float& bnl, float& amp_lin, float& amp_nl,
                    float& amp_total, float& fm_gmpe, float& fd_gmpe, float& fs_gmpe);

}  // namespace gmpe
