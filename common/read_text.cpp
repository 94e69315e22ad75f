/*
 * Copies the line's view into the field before another read can invalidate it.
 */
#include "common/text.h"

namespace gmpe {

void read_text(std::int32_t nu, std::span<char> field, std::string_view what) {
  set_text(field, read_line(nu, what));
}

}  // namespace gmpe
