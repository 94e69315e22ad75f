// The ground-motion prediction equation for one scenario.
//
//   ln y = fm + fd + fs
//   fm   magnitude-and-mechanism term: e(mech) + dm e5 + dm^2 e6 below the hinge
//        magnitude amh, dm e7 + dm^2 e8 at and above it, dm = m - amh;
//        9.99 when the e of S, N or R asked for is exactly 0 (an unavailable term)
//   fd   distance term: c1 L + c2 dmr L + c3 dr + c4 dmr dr with r = sqrt(rjb^2 + h^2),
//        L = ln(r / rref), dmr = m - amref, dr = r - rref
//   fs   site term: ln of the linear times the nonlinear site factor, the latter
//        driven by pga4nl, the peak acceleration the same event gives on
//        reference rock (the equation with the reference set and fs = 0)
//
// Units: periods s (0 peak acceleration, < 0 peak velocity), distances km,
// velocities m/s, y in g (cm/s for peak velocity), pga4nl in g.  r and the
// reference distances must be > 0; v30 and v30ref > 0.
//
// Failures: an invalid mechanism code is reported by throwing run_stopped
// (common/fatal.h) with the line " mech = <code> not a valid value; QUITTING"
// and status 1; the equation writes nothing and ends nothing.  A caller that
// has checked the code (mechanism_index) never meets it.
//
// The equation in stages: what a stage computes is kept and handed to the
// next, so that a program that evaluates many scenarios computes each part
// once for all the scenarios that share it.  kv_gm_sub4y is these stages in
// order (without the low-shaking one), and so gives the same bits.  For rows
// of the coefficient table, and for which loop of the programs each stage is
// made, see coeffs/prepared.h.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/site_amp.h"

namespace gmpe {

using e_coeffs = std::array<float, 8>;  // e(1..4) mechanism terms U, S, N, R; e(5..8) magnitude terms
using c_coeffs = std::array<float, 4>;  // c(1..4) distance terms

// The mechanisms, by the index the equation selects e(1) to e(4) with.
inline constexpr std::int32_t mech_unspecified = 1;  // "U"
inline constexpr std::int32_t mech_strike_slip = 2;  // "S"
inline constexpr std::int32_t mech_normal = 3;       // "N"
inline constexpr std::int32_t mech_reverse = 4;      // "R"
inline constexpr std::int32_t n_mechanisms = 4;

// The mechanism of a code as kv_gm_sub4y reads it: 1 to 4 for U, S, N, R in
// either case, trailing blanks ignored; 0 for a code on which it would stop.
std::int32_t mechanism_index(std::span<const char> mech);
// The upper-case letter of a mechanism index 1 to 4 ('U', 'S', 'N', 'R'),
// and its name ("unspecified", "strike-slip", "normal", "reverse").
char mechanism_letter(std::int32_t mechindex);
std::string_view mechanism_name(std::int32_t mechindex);

// The invalid-mechanism stop of kv_gm_sub4y for a code that mechanism_index
// rejects: throws run_stopped (status 1) with " mech = <first character> not
// a valid value; QUITTING".
[[noreturn]] void stop_on_mechanism(std::span<const char> mech);

// kv_gm_sub4y: the median ground motion of one scenario and its spread.
//
// Inputs (all finite; a quantity outside its range gives a meaningless, not
// an unsafe, result):
//   per         period, s: 0 peak acceleration, < 0 peak velocity, > 0 the
//               spectral value at that period (it selects the rows of the
//               built-in site-slope tables; 0.01 to 10 s is tabulated, the
//               end rows are held beyond)
//   m           moment magnitude (the coefficients are meant for about 4 to 8.5)
//   rjb         distance to the surface projection of the fault, km, >= 0
//   mech        mechanism code, a text field: "U" unspecified, "S" strike-slip,
//               "N" normal, "R" reverse; any case, trailing blanks ignored; it
//               is upper-cased in place
//   v30         site velocity, m/s, > 0
//   e_gmpe, amh_gmpe, c_gmpe, amref_gmpe, rref_gmpe (km, > 0), h_gmpe (km)
//               the period's magnitude, mechanism and distance coefficients;
//               rjb and h_gmpe must not both be 0
//   v30ref      reference site velocity, m/s, > 0 (linear site factor 1 there)
//   a1, pga_low, a2
//               shaking levels of the nonlinear site factor, g, > 0, a1 <= a2:
//               the factor is held at its pga_low value below a1 and smoothed
//               between a1 and a2
//   sigt_gmpe   total standard deviation of ln y at the period
//   e_pga4nl ... h_pga4nl
//               the reference set (the peak-acceleration coefficients), as for
//               the period's set; rjb and h_pga4nl must not both be 0
// Outputs:
//   y           median motion: g, or cm/s for peak velocity
//   expsiglny   exp(sigt_gmpe)
//   r           distance to the fault, km: sqrt(rjb^2 + h_gmpe^2)
//   pga4nl      peak acceleration on reference rock, g; fm_pga4nl, fd_pga4nl,
//               fs_pga4nl (0) its terms
//   bnl         nonlinear slope; amp_lin, amp_nl, amp_total the linear,
//               nonlinear and total site factors (amp_total = amp_lin amp_nl)
//   fm_gmpe, fd_gmpe, fs_gmpe
//               the three terms of ln y (fs_gmpe = ln amp_total)
// Stops: any other mechanism code is stop_on_mechanism.  Nothing else
// stops, allocates or writes.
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

// Accelerations (y in g) as the programs write them, in cm/s/s.
inline constexpr float cm_s2_per_g = 981.0f;

// The stages.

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
