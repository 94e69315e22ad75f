/*
 * Bisects a table sorted in either direction for the 1-based row below x; 0 or n means x lies
 * outside.
 */
#include "common/site_amp.h"

namespace gmpe {

void locate(const float* xx, const std::int32_t& n, const float& x, std::int32_t& j) {
  std::int32_t jl = 0;
  std::int32_t ju = n + 1;
  const bool ascending = xx[n - 1] >= xx[0];
  while (ju - jl > 1) {
    const std::int32_t jm = (ju + jl) / 2;  // both >= 0: division rounds down
    if ((x >= xx[jm - 1]) == ascending) {
      jl = jm;
    } else {
      ju = jm;
    }
  }
  // An x equal to the last entry gives n - 1, so that row j + 1 still exists.
  if (x == xx[0]) {
    j = 1;
  } else if (x == xx[n - 1]) {
    j = n - 1;
  } else {
    j = jl;
  }
}

}  // namespace gmpe
