// Free-form reading: lists of reals and integers read from arbitrary bytes
// until the end of the file, and reads confined to one line.
#include <array>
#include <cstdint>
#include <string_view>

#include "coeffs/freeform.h"
#include "common/text.h"
#include "common/units.h"
#include "harness.h"

using namespace gmpe;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  harness::begin_input();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const unsigned shape = size > 0 ? data[0] : 0;
  harness::write_file("list.txt", bytes.substr(size > 0 ? 1 : 0));
  harness::guarded([&] {
    std::int32_t nu;
    get_lun(nu);
    unit_open_read(nu, "list.txt");
    const unit_scope closed(nu);  // a stop on the way leaves it open otherwise
    float r[8] = {};
    std::int32_t i[8] = {};
    std::array<ff_item, 8> items;
    const std::size_t n = 1 + shape % 8;
    for (std::size_t k = 0; k < n; ++k) items[k] = (shape >> (k % 8)) & 1 ? ff(i[k]) : ff(r[k]);
    const std::span<const ff_item> list(items.data(), n);
    if (shape & 0x80) {
      std::string_view line;
      while (unit_read_line(nu, line)) read_free_line(nu, line, list);
    } else {
      while (read_free(nu, list, /*eof_ends=*/true)) {
      }
    }
    unit_close(nu);
  });
  return 0;
}
