/*
 * Gives the nonlinear slope bnl for a period and a v30, along with the b1 and b2 behind it and two
 * velocities of the chosen model. The period only selects a table row; the slope then comes from
 * that row's two values and v30, by the rule imodel picks. nonlin_b runs the two steps in turn,
 * and since the row does not depend on v30, it can be found once and reused for many velocities.
 */
#include <string>

#include "common/elementary.h"
#include "common/fatal.h"
#include "common/site_amp.h"
#include "common/site_amp_kernels.h"

namespace gmpe {

namespace {

// The nonlinear slopes b1 and b2 at each of the site-table periods.
constexpr float b1[n_site_periods] = {
    -0.64f, -0.63f, -0.62f, -0.61f, -0.64f, -0.64f, -0.64f, -0.64f, -0.6f,  -0.56f,
    -0.53f, -0.53f, -0.52f, -0.52f, -0.52f, -0.51f, -0.51f, -0.5f,  -0.5f,  -0.49f,
    -0.47f, -0.46f, -0.44f, -0.4f,  -0.38f, -0.34f, -0.31f, -0.291f, -0.247f, -0.215f};
constexpr float b2[n_site_periods] = {
    -0.14f, -0.12f, -0.11f, -0.11f, -0.11f, -0.11f, -0.11f, -0.12f, -0.13f, -0.14f,
    -0.18f, -0.19f, -0.19f, -0.16f, -0.14f, -0.11f, -0.1f,  -0.08f, -0.06f, -0.03f,
    0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f,   0.0f};

}  // namespace

void nonlin_b(const std::int32_t& imodel, const float& per, const float& v30, float& bnl,
              float& b1_per, float& b2_per, float& v1_per, float& v2_per) {
  float bb1, bb2;
  nonlin_b_row(per, bb1, bb2);
  nonlin_b_slope(imodel, v30, bb1, bb2, bnl, v1_per, v2_per);
  b1_per = bb1;
  b2_per = bb2;
}

void nonlin_b_row(const float& per, float& b1_per, float& b2_per) {
  float per_interp;
  if (per < 0.0f) {
    per_interp = 0.5f;
  } else if (per == 0.0f) {
    per_interp = 0.0f;
  } else {
    per_interp = per;
  }
  // Only the row is used: a period between two rows takes the lower row.
  std::int32_t ihj;
  float dum;
  // Called for ihj alone, which counts from 1 and stays within 1 to n_site_periods even for
  // periods past the table's ends, so ihj - 1 is a valid row.
  lin_interp(site_periods, b1, n_site_periods, ihj, per_interp, dum);
  b1_per = b1[ihj - 1];
  b2_per = b2[ihj - 1];
}

void nonlin_b_slope(const std::int32_t& imodel, const float& v30, const float& b1_per,
                    const float& b2_per, float& bnl, float& v1_per, float& v2_per) {
  const float bb1 = b1_per;
  const float bb2 = b2_per;
  if (imodel == 1) {
    const float v1hj = 180.0f, bv = 300.0f, v2hj = 520.0f, vahj = 760.0f;
    if (v30 < v1hj) {
      bnl = bb1;
    } else if (v30 < bv) {
      // q runs from 1 at v1hj to 0 at bv, so bnl goes from bb1 to bb2 without a step: at v30 =
      // 240, q = 0.5 and the first row gives -0.14 + 0.25 (-0.5) = -0.265.
      const float q = (v30 - bv) / (v1hj - bv);
      bnl = (bb1 - bb2) * (q * q) + bb2;
    } else if (v30 < v2hj) {
      bnl = bb2;
    } else if (v30 < vahj) {
      // 240 is vahj - v2hj: the slope is bb2 / 2 at 640 and reaches 0 at 760.
      bnl = bb2 - (v30 - v2hj) * (bb2 / 240.0f);
    } else {
      bnl = 0.0f;
    }
    v1_per = v1hj;
    v2_per = v2hj;
  } else if (imodel == 2) {
    const float v1ekw = 170.0f, vaekw = 760.0f;
    if (v30 < vaekw) {
      // The ratio of logarithms is 1 at v1ekw and 0 at vaekw; below v1ekw it exceeds 1, as nothing
      // clamps it. bb2 plays no part.
      bnl = bb1 * log_f(v30 / vaekw) / log_f(v1ekw / vaekw);
    } else {
      bnl = 0.0f;
    }
    v1_per = v1ekw;
    v2_per = 0.0f;
  } else if (imodel == 3 || imodel == 4) {
    using namespace kernels;  // the slope (common/site_amp_kernels.h)
    // Models 3 and 4 differ only below nl_v1, where 4 keeps following the logarithm.
    if (imodel == 4 && v30 < nl_v1) {
      bnl = bb1 * log_f(v30 / nl_va) / log_f(nl_v1 / nl_va);
    } else {
      static const slope_logs logs = slope_logs_of();
      const float l = slope_takes_log(v30) ? log_f(v30 / slope_velocity(v30)) : 0.0f;
      bnl = slope_model3(v30, bb1, bb2, l, logs);
    }
    v1_per = nl_v1;
    v2_per = nl_v2;
  } else {
    stop_run(" imodel " + std::to_string(imodel) + " not valid; quitting!", exit_stop);
  }
}

}  // namespace gmpe
