#pragma once
// The middle terms of a hazard curve over lanes (hazard.cpp): for deviates of
// one class of Φc's argument (common/normal_n.h), P as exceedance::from_sf
// forms it from Φc of sf_argument, and the terms rate P.  Lane functions
// (common/lanes_base.h), instantiated per target in lanes.cpp; each term the
// double that hazard.h defines, whatever the target.  Internal to the
// library: not installed.
#include <cstdint>

#include "common/lanes_base.h"
#include "common/normal_n.h"
#include "hazard.h"

namespace gmpe::lanes {

namespace {  // (internal linkage, as the kernels')

// out[i] = rate[i] P(eps[i]) for the n <= normal_sf_batch deviates eps of
// class c, Φc by sf (a target's normal_sf_piece).
template <typename Sf>
GMPE_LANE void hazard_terms_of(std::int32_t c, const exceedance& p, const double* eps, const double* rate,
                               double* out, std::int32_t n, Sf sf) {
  for (std::int32_t i = 0; i < n; ++i) out[i] = p.sf_argument(eps[i]);
  sf(c, out, out, n);  // in place, as normal_sf_piece allows
  for (std::int32_t i = 0; i < n; ++i) out[i] = rate[i] * p.from_sf(eps[i], out[i]);
}

}  // namespace

}  // namespace gmpe::lanes
