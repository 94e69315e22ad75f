/*
 * Trims by moving two indexes without copying; an all-blank s leaves both at 0.
 */
#include "common/text.h"

namespace gmpe {

std::string_view trimmed(std::string_view s) {
  std::size_t first = 0, last = s.size();
  while (last > 0 && s[last - 1] == ' ') --last;
  while (first < last && s[first] == ' ') ++first;
  return s.substr(first, last - first);
}

}  // namespace gmpe
