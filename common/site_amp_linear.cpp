
/*
 * Gives the linear site factor as a power of a velocity ratio, with a slope that depends on
 * period. One model gets slope and velocity from polynomials in log period, the other interpolates
 * the slope in a table and takes v30ref as the velocity.
 */
#include "common/elementary.h"
#include "common/site_amp.h"
#include "common/site_amp_kernels.h"

namespace gmpe {

namespace {

// The linear slope at each of the site-table periods.
constexpr float c_hj05[n_site_periods] = {
    -0.36f, -0.34f, -0.33f, -0.31f, -0.29f, -0.25f, -0.23f, -0.23f, -0.25f, -0.26f,
    -0.28f, -0.29f, -0.31f, -0.38f, -0.44f, -0.48f, -0.5f,  -0.55f, -0.6f,  -0.66f,
    -0.69f, -0.69f, -0.7f,  -0.72f, -0.73f, -0.74f, -0.75f, -0.75f, -0.692f, -0.65f};

constexpr std::int32_t nc_bv = 4;
constexpr std::int32_t nc_va = 4;
// Coefficients in ascending powers of log10(t / 0.1); cva yields log10 of va, not va itself.
constexpr float cbv[nc_bv] = {-0.21172f, 0.06619f, -1.35085f, 0.79809f};
constexpr float cva[nc_va] = {3.04586f, 1.69975f, -2.97445f, 1.37668f};

}  // namespace

float cubic(const float& t, const float* c, const std::int32_t& nc) {
  const float x = log10_f(t / 0.1f);
  float sum = 0.0f;
  float xi = 1.0f;  // x to the power i; 1 for i = 0 even when x is 0
  // At t = 0.1 s x is 0, so only c[0] remains: bv = -0.21172.
  for (std::int32_t i = 0; i < nc; ++i) {
    sum = sum + c[i] * xi;
    xi = xi * x;
  }
  return sum;
}

void site_amp_linear(const float& per, const float& v30, const float& v30ref,
                     const std::int32_t& imodel_lin, float& bv, float& va, float& amp_lin) {
  if (imodel_lin == 1) {
    if (per == 0.0f) {
      bv = -0.371f;
      va = 1396.0f;
    } else {
      float t;
      // Tested before the 0.1 s floor, which would otherwise catch the negative period of peak
      // velocity too.
      if (per < 0.0f) {
        t = 0.5f;
      } else if (per < 0.1f) {
        t = 0.1f;
      } else if (per > 2.0f) {
        t = 2.0f;
      } else {
        t = per;
      }
      bv = cubic(t, cbv, nc_bv);
      const float log_va = cubic(t, cva, nc_va);
      va = pow_f(10.0f, log_va);
    }
    // Apart from rounding va cancels in the quotient, leaving (v30 / v30ref)^bv.
    const float ampv30 = pow_f(10.0f, log10_f(v30 / va) * bv);
    const float ampv30ref = pow_f(10.0f, log10_f(v30ref / va) * bv);
    amp_lin = ampv30 / ampv30ref;
    return;
  }

  bv = linear_table_slope(per);
  va = v30ref;
  amp_lin = linear_table_factor(v30, v30ref, bv);
}

float linear_table_slope(const float& per) {
  float t;
  if (per == 0.0f) {
    t = 0.01f;
  } else if (per < 0.0f) {
    t = 0.5f;
  } else if (per > 10.0f) {
    t = 10.0f;
  } else {
    t = per;
  }
  std::int32_t j_unused;
  float bv;
  // Periods between 0 and 0.01 s need no clamp, as lin_interp holds the end values; 0.25 s gives
  // about -0.39.
  lin_interp(site_periods, c_hj05, n_site_periods, j_unused, t, bv);
  return bv;
}

float linear_table_factor(const float& v30, const float& v30ref, const float& bv) {
  // With bv = -0.6, v30 = 380 and v30ref = 760 this is 2^0.6, about 1.52.
  return pow_f(kernels::linear_base, kernels::linear_exponent(log10_f(kernels::linear_ratio(v30, v30ref)), bv));
}

}  // namespace gmpe
