/*
 * Shifts ASCII a to z in place: 97 becomes 65.
 */
#include "common/text.h"

namespace gmpe {

void upstr(std::span<char> text) {
  for (char& ch : text) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  }
}

}  // namespace gmpe
