/*
 * Multiplies the linear site factor by an optional nonlinear one; both paths set bnl and
 * amp_nonlin.
 */
#include "common/site_amp.h"

namespace gmpe {

void site_amp_correction(const float& per, const float& v30, const float& v30ref,
                         const std::int32_t& imodel_lin, float& bv, float& va,
                         const char& nonlin_corr, const std::int32_t& imodel_nl,
                         const float& pga_g, const float& a1, const float& pga_g_low,
                         const float& a2, float& bnl, float& amp_lin, float& amp_nonlin,
                         float& amp_total) {
  site_amp_linear(per, v30, v30ref, imodel_lin, bv, va, amp_lin);
  // Only a capital 'Y' turns the nonlinear part on; otherwise imodel_nl is not looked at, so an
  // invalid number does not stop the run.
  if (nonlin_corr == 'Y') {
    site_amp_nonlinear(per, v30, v30ref, pga_g, imodel_nl, a1, pga_g_low, a2, bnl, amp_nonlin);
  } else {
    bnl = 0.0f;
    amp_nonlin = 1.0f;
  }
  amp_total = amp_lin * amp_nonlin;
}

}  // namespace gmpe
