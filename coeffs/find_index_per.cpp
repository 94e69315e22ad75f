#include <tuple>

#include "coeffs/coeffs.h"

namespace gmpe {

namespace {

constexpr std::uint32_t nslots = std::tuple_size_v<decltype(gmpe_coeffs::per_index)>;

}  // namespace

void index_periods(gmpe_coeffs& t) {
  t.per_index.fill(0);
  const std::int32_t nrows = t.nper_gmpe < nper_max ? t.nper_gmpe : nper_max;
  for (std::int32_t row = 1; row <= nrows; ++row) {
    std::uint32_t s = period_slot(t.per_gmpe[row]);
    // At most nper_max slots are taken, so an empty one is met in fewer than
    // nslots steps; a NaN period equals none and takes a slot of its own.
    for (std::uint32_t probe = 0; probe < nslots; ++probe, s = (s + 1) % nslots) {
      const std::int32_t held = t.per_index[s];
      if (held == 0) {
        t.per_index[s] = static_cast<std::int16_t>(row);
        break;
      }
      if (t.per_gmpe[held] == t.per_gmpe[row]) break;  // an earlier row keeps the period
    }
  }
}

bool find_index_per(const float& per, const gmpe_coeffs& t, std::int32_t& index_per) {
  // Bounded whatever the index holds: at most every slot once, and a slot
  // naming no row of the table ends the search as an empty one does.
  std::uint32_t s = period_slot(per);
  for (std::uint32_t probe = 0; probe < nslots; ++probe, s = (s + 1) % nslots) {
    const std::int32_t row = t.per_index[s];
    if (row < 1 || row > t.nper_gmpe || row > nper_max) return false;
    if (t.per_gmpe[row] == per) {
      index_per = row;
      return true;
    }
  }
  return false;
}

}  // namespace gmpe
