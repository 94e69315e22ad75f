/*
 * Overwrites the whole field with blanks, adding no terminating null.
 */
#include <cstring>

#include "common/text.h"

namespace gmpe {

void blank_fill(std::span<char> field) { std::memset(field.data(), ' ', field.size()); }

}  // namespace gmpe
