#include <limits>

#include "common/site_amp.h"

namespace gmpe {

void lin_interp(const float* x, const float* y, const std::int32_t& n, std::int32_t& j,
                const float& x_intrp, float& y_intrp) {
  if (x_intrp <= x[0]) {
    j = 1;
    y_intrp = y[0];
    return;
  }
  if (x_intrp >= x[n - 1]) {
    j = n;
    y_intrp = y[n - 1];
    return;
  }
  locate(x, n, x_intrp, j);
  if (j < 1 || j >= n) {  // x_intrp is NaN: no interval holds it
    j = 1;
    y_intrp = std::numeric_limits<float>::quiet_NaN();
    return;
  }
  // x(j) = x[j - 1], x(j + 1) = x[j]
  const float slope = (y[j] - y[j - 1]) / (x[j] - x[j - 1]);
  y_intrp = (x_intrp - x[j - 1]) * slope + y[j - 1];
}

}  // namespace gmpe
