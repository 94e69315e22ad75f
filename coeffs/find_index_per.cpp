#include "coeffs/coeffs.h"

namespace gmpe {

bool find_index_per(const float& per, const gmpe_coeffs& t, std::int32_t& index_per) {
  // Blocks of eight rows compared without a branch each, then the first match.
  std::int32_t row = 1;
  for (; row + 7 <= t.nper_gmpe; row += 8) {
    unsigned hit = 0;
    for (int k = 0; k < 8; ++k) hit |= static_cast<unsigned>(t.per_gmpe[row + k] == per) << k;
    if (hit != 0) {
      index_per = row + __builtin_ctz(hit);
      return true;
    }
  }
  for (; row <= t.nper_gmpe; ++row) {
    if (t.per_gmpe[row] == per) {
      index_per = row;
      return true;
    }
  }
  return false;
}

}  // namespace gmpe
