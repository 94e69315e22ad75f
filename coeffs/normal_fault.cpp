/*
 * Detects a normal-fault request at period 10 whose coefficient row holds a mark in place of a
 * value, silently or with a console message.
 */
#include "coeffs/coeffs.h"
#include "common/console_line.h"

namespace gmpe {

bool normal_fault_skipped(const gmpe_coeffs& t, std::int32_t index_per, const float& per, bool is_normal) {
  // Compared exactly: the reader rounds a 999.99 in the file to this same float.
  constexpr float undefined_mark = 999.99f;
  return is_normal && per == 10.0f && t.e_gmpe[index_per][2] == undefined_mark;
}

bool normal_fault_undefined(const gmpe_coeffs& t, std::int32_t index_per, const float& per, bool is_normal) {
  if (!normal_fault_skipped(t, index_per, per, is_normal)) return false;
  console_line(normal_fault_message);
  return true;
}

}  // namespace gmpe
