// Site amplification of the ground-motion equation and the table look-ups behind it.
//
// Notation (shared by the sources of this group):
//   per        period, s; 0 = peak ground acceleration, < 0 = peak ground velocity
//   v30        site velocity, m/s;  v30ref  reference site velocity, m/s
//   bv, va     slope and velocity of the linear site factor
//   pga_g      peak acceleration on reference rock, g
//   a1 < a2    shaking levels between which the nonlinear factor is smoothed, g
//   pga_g_low  low-shaking floor of the nonlinear factor, g
//   bnl        nonlinear slope;  amp_lin, amp_nl, amp_total  the site factors
//
// Tables are passed as pointers to their first entry; row numbers are 1-based,
// so x(k) is x[k - 1].  Every routine is pure: no state, no allocation, no I/O.
//
// Failures: an invalid nonlinear model number in nonlin_b is reported as
// run_stopped (common/fatal.h: status 1).  The equation always asks for a
// valid model.
#pragma once
#include <cstdint>

namespace gmpe {

// The nonlinear site factor's reference shaking level, g: the factor is a
// power of pga / pga_ref.
inline constexpr float pga_ref = 0.1f;

// The periods (s, ascending) at which the built-in site tables give the linear
// slope (site_amp_linear's table model) and the nonlinear slopes (nonlin_b).
inline constexpr std::int32_t n_site_periods = 30;
inline constexpr float site_periods[n_site_periods] = {
    0.01f, 0.02f, 0.03f, 0.04f, 0.05f, 0.06f, 0.075f, 0.09f, 0.1f, 0.12f,
    0.15f, 0.17f, 0.2f,  0.24f, 0.3f,  0.36f, 0.4f,   0.46f, 0.5f, 0.6f,
    0.75f, 0.85f, 1.0f,  1.5f,  2.0f,  3.0f,  4.0f,   5.0f,  7.5f, 10.0f};

// Linear interpolation in the ascending table x(1..n), y(1..n).  Outside the
// table the end values are held.  j receives the row used: the lower row of the
// interval, or 1 or n at the ends.  n >= 1.  A NaN x_intrp gives NaN, with
// j = 1 (never a row outside the table).
void lin_interp(const float* x, const float* y, const std::int32_t& n, std::int32_t& j,
                const float& x_intrp, float& y_intrp);

// Bisection in the monotonic (ascending or descending) table xx(1..n): j is the
// bracketing row, 0 to n.  x equal to xx(1) gives 1, equal to xx(n) gives n - 1.
void locate(const float* xx, const std::int32_t& n, const float& x, std::int32_t& j);

// Sum of c(i) * x^i for i = 0 .. nc - 1 with x = log10(t / 0.1); t > 0 s.
float cubic(const float& t, const float* c, const std::int32_t& nc);

// Linear site factor.  imodel_lin 1: polynomial model; any other value: the
// built-in table of slopes with va = v30ref.  Velocities must be > 0.
void site_amp_linear(const float& per, const float& v30, const float& v30ref,
                     const std::int32_t& imodel_lin, float& bv, float& va, float& amp_lin);

// The table model in two steps: the slope at the period (the first row's value
// at or below 0.01 s and for peak acceleration, 0.5 s for peak velocity, the
// last row's at or above 10 s), then the factor for a site velocity.
float linear_table_slope(const float& per);
float linear_table_factor(const float& v30, const float& v30ref, const float& bv);

// Total site factor: the linear factor times, when nonlin_corr is 'Y', the
// nonlinear factor of model imodel_nl (else bnl = 0 and amp_nonlin = 1).
void site_amp_correction(const float& per, const float& v30, const float& v30ref,
                         const std::int32_t& imodel_lin, float& bv, float& va,
                         const char& nonlin_corr, const std::int32_t& imodel_nl,
                         const float& pga_g, const float& a1, const float& pga_g_low,
                         const float& a2, float& bnl, float& amp_lin, float& amp_nonlin,
                         float& amp_total);

// Nonlinear site factor for the reference-rock shaking pga_g (g).  Shaking
// levels and velocities must be > 0.  v30ref is not used.
void site_amp_nonlinear(const float& per, const float& v30, const float& v30ref,
                        const float& pga_g, const std::int32_t& imodel_nl, const float& a1,
                        const float& pga_g_low, const float& a2, float& bnl, float& amp_nl);

// The parts of the nonlinear factor that do not depend on the shaking level:
// the slope and the smoothing coefficients between a1 and a2.
struct nonlinear_terms {
  float bnl, dx, dy, c, d;
};
// The smoothing coefficients from the slope, dx = ln(a2 / a1) and
// ln_a2_low = ln(a2 / pga_g_low) (for a1 != a2).
void site_amp_nonlinear_smoothing(const float& bnl, const float& dx, const float& ln_a2_low,
                                  nonlinear_terms& nt);
void site_amp_nonlinear_terms(const float& per, const float& v30, const std::int32_t& imodel_nl,
                              const float& a1, const float& pga_g_low, const float& a2,
                              nonlinear_terms& nt);
// The nonlinear factor at shaking level pga_g from prepared terms.
float site_amp_nonlinear_factor(const nonlinear_terms& nt, const float& pga_g, const float& a1,
                                const float& pga_g_low, const float& a2);

// Nonlinear slope of slope model imodel (1 to 4) at period per and velocity v30.
// The table row is chosen, not interpolated.  Any other model number stops
// (status 1) with " imodel <n> not valid; quitting!".
void nonlin_b(const std::int32_t& imodel, const float& per, const float& v30, float& bnl,
              float& b1_per, float& b2_per, float& v1_per, float& v2_per);
// nonlin_b in two steps: the table row of the period (not interpolated), then
// the slope of the model for a site velocity (with the invalid-model stop).
void nonlin_b_row(const float& per, float& b1_per, float& b2_per);
void nonlin_b_slope(const std::int32_t& imodel, const float& v30, const float& b1_per,
                    const float& b2_per, float& bnl, float& v1_per, float& v2_per);

}  // namespace gmpe
