/*
 * Flags a normal mechanism at period 10 whose row holds 999.99 in e_gmpe[2].
 */
#include "coeffs/coeffs.h"

namespace gmpe {

bool normal_fault_skipped(const gmpe_coeffs& t, std::int32_t index_per, const float& per, bool is_normal) {
  constexpr float undefined_mark = 999.99f;
  return is_normal && per == 10.0f && t.e_gmpe[index_per][2] == undefined_mark;
}

}  // namespace gmpe
