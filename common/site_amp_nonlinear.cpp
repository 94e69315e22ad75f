#include <cmath>

#include "common/site_amp.h"

namespace gmpe {

// ln amp_nl is smoothed between a1 and a2 by a cubic in L = ln(pga_g / a1)
// whose value and slope match the low branch at a1 and the high branch at a2.
void site_amp_nonlinear(const float& per, const float& v30, const float& /*v30ref*/,
                        const float& pga_g, const std::int32_t& imodel_nl, const float& a1,
                        const float& pga_g_low, const float& a2, float& bnl, float& amp_nl) {
  constexpr float pga_ref = 0.1f;  // reference shaking level, g
  float b1_per, b2_per, v1_per, v2_per;
  nonlin_b(imodel_nl, per, v30, bnl, b1_per, b2_per, v1_per, v2_per);

  if (a1 == a2) {
    const float p = pga_g >= pga_g_low ? pga_g : pga_g_low;
    amp_nl = std::pow(p / pga_ref, bnl);
    return;
  }

  const float dx = std::log(a2 / a1);
  const float dy = bnl * std::log(a2 / pga_g_low);
  const float c = (3.0f * dy - bnl * dx) / (dx * dx);
  const float d = -(2.0f * dy - bnl * dx) / (dx * dx * dx);

  if (pga_g <= a1) {
    amp_nl = std::pow(pga_g_low / pga_ref, bnl);
  } else if (pga_g <= a2) {
    const float l = std::log(pga_g / a1);
    const float alnamp = bnl * std::log(pga_g_low / pga_ref) + c * (l * l) + d * (l * l * l);
    amp_nl = std::exp(alnamp);
  } else {
    amp_nl = std::pow(pga_g / pga_ref, bnl);
  }
}

}  // namespace gmpe
