#include "coeffs/coeffs.h"

namespace gmpe {

bool find_index_per(const float& per, const gmpe_coeffs& t, std::int32_t& index_per) {
  for (std::int32_t row = 1; row <= t.nper_gmpe; ++row) {
    if (t.per_gmpe[row] == per) {
      index_per = row;
      return true;
    }
  }
  return false;
}

}  // namespace gmpe
