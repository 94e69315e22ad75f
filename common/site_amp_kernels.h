#pragma once
// The nonlinear site factor's stages (common/site_amp.h) as element kernels
// (common/kernel.h): the slope of models 3 and 4 at a site velocity, the
// smoothing coefficients between a1 and a2, and the factor's branch at a
// shaking level.  The scalar functions (common/nonlin_b.cpp,
// common/site_amp_nonlinear.cpp) take them at width 1 and the lanes
// (lanes.cpp) in their loops; the logarithms, powers and exponentials around
// them are the callers' own.  Internal to the library: not installed.
#include "common/elementary.h"
#include "common/kernel.h"
#include "common/site_amp.h"

namespace gmpe::kernels {

// The linear site factor of the table model, 10^(log10(v30 / v30ref) bv):
// the ratio whose common logarithm it takes, the base and the exponent of
// the power (linear_table_factor, and the lanes around their log10 and pow).
GMPE_KERNEL float linear_ratio(float v30, float v30ref) { return v30 / v30ref; }
inline constexpr float linear_base = 10.0f;
GMPE_KERNEL float linear_exponent(float log10_ratio, float bv) { return log10_ratio * bv; }

// The ratio of the nonlinear factor's floor to the reference shaking, whose
// logarithm the smoothed factor takes (ln_low_ref).
GMPE_KERNEL float floor_ratio(float pga_low) { return pga_low / pga_ref; }

// The velocities (m/s) of slope models 3 and 4: below nl_v1 the slope is b1
// (model 4: b1 ln(v30 / nl_va) / ln(nl_v1 / nl_va)); from nl_v1 to nl_v2 it
// goes from b1 to b2, and from nl_v2 to nl_va from b2 to 0, linearly in
// ln v30; from nl_va on it is 0.
inline constexpr float nl_v1 = 180.0f, nl_v2 = 300.0f, nl_va = 760.0f;

// The denominators of the slope between nl_v1 and nl_va: ln(nl_v1 / nl_v2)
// and ln(nl_v2 / nl_va), as log_f gives them.
struct slope_logs {
  float v1_v2, v2_va;
};
GMPE_KERNEL slope_logs slope_logs_of() { return {log_f(nl_v1 / nl_v2), log_f(nl_v2 / nl_va)}; }

// The velocity whose ratio to v30 the slope takes the logarithm of: nl_v2
// below it, nl_va from it on.
GMPE_KERNEL float slope_velocity(float v30) { return v30 < nl_v2 ? nl_v2 : nl_va; }
// Whether the slope at v30 takes that logarithm (nl_v1 <= v30 < nl_va).
GMPE_KERNEL bool slope_takes_log(float v30) { return v30 >= nl_v1 && v30 < nl_va; }

// Model 3's slope at v30 from the table row's b1 and b2 and
// l = ln(v30 / slope_velocity(v30)) (any value where slope_takes_log is
// false).
GMPE_KERNEL float slope_model3(float v30, float b1, float b2, float l, const slope_logs& d) {
  const float mid = (b1 - b2) * l / d.v1_v2 + b2;
  const float high = b2 * l / d.v2_va;
  return v30 < nl_v1 ? b1 : v30 < nl_v2 ? mid : v30 < nl_va ? high : 0.0f;
}

// The smoothing coefficients (nonlinear_terms: dy, c, d) from the slope,
// dx = ln(a2 / a1) and ln_a2_low = ln(a2 / pga_low), for a1 != a2.
struct smoothing {
  float dy, c, d;
};
GMPE_KERNEL smoothing smoothing_of(float bnl, float dx, float ln_a2_low) {
  const float dy = bnl * ln_a2_low;
  return {dy, (3.0f * dy - bnl * dx) / (dx * dx), -(2.0f * dy - bnl * dx) / (dx * dx * dx)};
}

// The branch of the nonlinear factor at the shaking pga (g), for the levels
// a1 <= a2 and the floor pga_low.  Between a1 and a2, when a1 != a2
// (factor_smooth), ln amp_nl is smoothed_ln of l = ln(pga / a1); elsewhere
// amp_nl is pow(factor_base, bnl), factor_base being the shaking over pga_ref
// with the shaking held at pga_low below a1 (factor_held), or below pga_low
// when a1 == a2.
GMPE_KERNEL bool factor_held(float pga, float a1, float a2) { return a1 != a2 && pga <= a1; }
GMPE_KERNEL bool factor_smooth(float pga, float a1, float a2) {
  return a1 != a2 && !factor_held(pga, a1, a2) && pga <= a2;
}
GMPE_KERNEL float factor_base(float pga, float a1, float pga_low, float a2) {
  const float p_same = pga >= pga_low ? pga : pga_low;
  const float p = a1 == a2 ? p_same : factor_held(pga, a1, a2) ? pga_low : pga;
  return p / pga_ref;
}
// ln amp_nl between a1 and a2: bnl ln(pga_low / pga_ref) + c l^2 + d l^3,
// l = ln(pga / a1).
GMPE_KERNEL float smoothed_ln(float bnl, float ln_low_ref, float c, float d, float l) {
  return bnl * ln_low_ref + c * (l * l) + d * (l * l * l);
}

}  // namespace gmpe::kernels
