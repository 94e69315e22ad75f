#include <cstring>

#include "coeffs/coeffs.h"

namespace gmpe {

namespace {

// Slot of a period: equal floats (0 and -0 too) have equal slots.
std::uint32_t period_slot(float per) {
  if (per == 0.0f) per = 0.0f;
  std::uint32_t bits;
  std::memcpy(&bits, &per, sizeof bits);
  return (bits * 2654435761u) >> 24;  // 0 .. 255
}

}  // namespace

void index_periods(gmpe_coeffs& t) {
  t.per_index.fill(0);
  for (std::int32_t row = 1; row <= t.nper_gmpe; ++row) {
    std::uint32_t s = period_slot(t.per_gmpe[row]);
    while (t.per_index[s] != 0) {
      if (t.per_gmpe[t.per_index[s]] == t.per_gmpe[row]) break;  // an earlier row keeps the period
      s = (s + 1) & 255u;
    }
    if (t.per_index[s] == 0) t.per_index[s] = static_cast<std::int16_t>(row);
  }
}

bool find_index_per(const float& per, const gmpe_coeffs& t, std::int32_t& index_per) {
  // nper_gmpe is at most 120, so the 256 slots always hold an empty one.
  for (std::uint32_t s = period_slot(per);; s = (s + 1) & 255u) {
    const std::int32_t row = t.per_index[s];
    if (row == 0) return false;
    if (t.per_gmpe[row] == per) {
      index_per = row;
      return true;
    }
  }
}

}  // namespace gmpe
