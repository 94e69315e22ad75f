
#include "common/elementary.h"
#include "common/site_amp.h"
#include "common/site_amp_kernels.h"

namespace gmpe {

// ln amp_nl is smoothed between a1 and a2 by a cubic in L = ln(pga_g / a1)
// whose value and slope match the low branch at a1 and the high branch at a2.
void site_amp_nonlinear_terms(const float& per, const float& v30, const std::int32_t& imodel_nl,
                              const float& a1, const float& pga_g_low, const float& a2,
                              nonlinear_terms& nt) {
  float b1_per, b2_per, v1_per, v2_per;
  nonlin_b(imodel_nl, per, v30, nt.bnl, b1_per, b2_per, v1_per, v2_per);
  if (a1 == a2) {
    nt.dx = nt.dy = nt.c = nt.d = 0.0f;  // not used: no smoothing
    return;
  }
  site_amp_nonlinear_smoothing(nt.bnl, log_f(a2 / a1), log_f(a2 / pga_g_low), nt);
}

void site_amp_nonlinear_smoothing(const float& bnl, const float& dx, const float& ln_a2_low,
                                  nonlinear_terms& nt) {
  const kernels::smoothing s = kernels::smoothing_of(bnl, dx, ln_a2_low);
  nt = {bnl, dx, s.dy, s.c, s.d};
}

float site_amp_nonlinear_factor(const nonlinear_terms& nt, const float& pga_g, const float& a1,
                                const float& pga_g_low, const float& a2) {
  using namespace kernels;  // the branches (common/site_amp_kernels.h)
  if (!factor_smooth(pga_g, a1, a2)) return pow_f(factor_base(pga_g, a1, pga_g_low, a2), nt.bnl);
  const float l = log_f(pga_g / a1);
  return exp_f(smoothed_ln(nt.bnl, log_f(kernels::floor_ratio(pga_g_low)), nt.c, nt.d, l));
}

void site_amp_nonlinear(const float& per, const float& v30, const float& /*v30ref*/,
                        const float& pga_g, const std::int32_t& imodel_nl, const float& a1,
                        const float& pga_g_low, const float& a2, float& bnl, float& amp_nl) {
  nonlinear_terms nt;
  site_amp_nonlinear_terms(per, v30, imodel_nl, a1, pga_g_low, a2, nt);
  bnl = nt.bnl;
  amp_nl = site_amp_nonlinear_factor(nt, pga_g, a1, pga_g_low, a2);
}

}  // namespace gmpe
