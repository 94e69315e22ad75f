/*
 * Blanks the field before copying, so s must not view the field itself.
 */
#include <cstring>

#include "common/text.h"

namespace gmpe {

void set_text(std::span<char> field, std::string_view s) {
  blank_fill(field);
  std::memcpy(field.data(), s.data(), s.size() < field.size() ? s.size() : field.size());
}

}  // namespace gmpe
