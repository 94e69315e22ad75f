#include <cstdint>
#include <cstring>

#include "common/text.h"

namespace gmpe {

void trim_c(std::span<char> cstr, std::int32_t& nchar) {
  const std::size_t nend = cstr.size();
  std::size_t last = nend;
  // Trailing blanks eight at a time, then one at a time.
  constexpr std::uint64_t eight_blanks = 0x2020202020202020ull;
  while (last >= 8) {
    std::uint64_t w;
    std::memcpy(&w, cstr.data() + last - 8, 8);
    if (w != eight_blanks) break;
    last -= 8;
  }
  while (last > 0 && cstr[last - 1] == ' ') --last;
  if (last == 0) {
    nchar = 0;
    return;
  }
  std::size_t first = 0;
  while (cstr[first] == ' ') ++first;
  const std::size_t n = last - first;
  std::memmove(cstr.data(), cstr.data() + first, n);  // ranges may overlap
  if (n < nend) std::memset(cstr.data() + n, ' ', nend - n);
  nchar = static_cast<std::int32_t>(n);
}

}  // namespace gmpe
