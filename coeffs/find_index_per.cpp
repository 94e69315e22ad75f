#include "coeffs/coeffs.h"
#include "common/console.h"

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

bool normal_fault_undefined(const gmpe_coeffs& t, std::int32_t index_per, const float& per, bool is_normal) {
  constexpr float undefined_mark = 999.99f;
  if (!(is_normal && per == 10.0f && t.e_gmpe[index_per][2] == undefined_mark)) return false;
  console_line(" Normal fault motion for T = 10 s is undefined, skipping to next set of predictor variables");
  return true;
}

}  // namespace gmpe
