#pragma once
// The magnitude and distance terms of the equation (kv_gm_sub4y.h) as element
// kernels (common/kernel.h): kv_gm_sub4y.cpp takes them at width 1, for the
// reference set and for the period's set, and the lanes (lanes.cpp) in their
// loops.  Internal to the library: not installed.
#include <cstdint>

#include "common/kernel.h"
#include "kv_gm_sub4y.h"

namespace gmpe::kernels {

// The magnitude-and-mechanism term of a mechanism S, N or R whose e is
// exactly 0: the row gives no term for it.
inline constexpr float unavailable_mark = 9.99f;

// fm: e_mech + dm e5 + dm^2 e6 below the hinge magnitude amh, e_mech + dm e7
// + dm^2 e8 at and above it (dm = m - amh), e_mech being e(mechindex); or
// unavailable_mark.
GMPE_KERNEL float magnitude_term(std::int32_t mechindex, float m, float e_mech, float e5, float e6, float e7,
                                 float e8, float amh) {
  const float dm = m - amh;
  const float below = dm * e5 + (dm * dm) * e6;
  const float above = dm * e7 + (dm * dm) * e8;
  const float fm_mscale = m < amh ? below : above;
  const bool unavailable = mechindex != mech_unspecified && e_mech == 0.0f;
  return unavailable ? unavailable_mark : fm_mscale + e_mech;
}

// The total site factor of the reference motion (reference rock): its site
// term is log_f of it.
inline constexpr float reference_amp_total = 1.0f;

// fd: c1 L + c2 dmr L + c3 dr + c4 dmr dr (dmr = m - amref) from
// L = ln(r / rref) and dr = r - rref.
GMPE_KERNEL float distance_term(float l, float dr, float m, float c1, float c2, float c3, float c4, float amref) {
  const float dmr = m - amref;
  return c1 * l + c2 * dmr * l + c3 * dr + c4 * dmr * dr;
}

}  // namespace gmpe::kernels
