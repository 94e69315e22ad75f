// The line reader and the comment convention: comment groups, text lines and
// steps back, in an order the input chooses, until the end of the file.  Every
// step consumes a line or ends the loop, so an input runs as many steps as it
// has lines and no more.
#include <array>
#include <cstdint>
#include <string_view>

#include "common/text.h"
#include "common/units.h"
#include "harness.h"

using namespace gmpe;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  harness::begin_input();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const unsigned steps = size > 0 ? data[0] : 0;
  harness::write_file("lines.txt", bytes.substr(size > 0 ? 1 : 0));
  harness::guarded([&] {
    std::int32_t nu;
    get_lun(nu);
    unit_open_read(nu, "lines.txt");
    const unit_scope closed(nu);  // a stop on the way leaves it open otherwise
    static std::array<comment_line, comment_entries> table;
    std::int32_t n;
    text<80> field;
    std::int32_t nc;
    for (unsigned k = 0;; ++k) {
      const unsigned op = (steps >> (2 * (k % 4))) & 3u;
      std::string_view line;
      if (op == 0) {
        skipcmnt(nu, table, n);
        if (n == 0) break;  // the group met the end of the file at once
      } else if (op == 1) {
        if (!unit_read_line(nu, line)) break;
        set_text(field, line);
        trim_c(field, nc);
        upstr(field);
      } else if (op == 2) {
        if (!unit_read_line(nu, line)) break;
        unit_back(nu);
        if (!unit_read_line(nu, line)) break;
      } else {
        skip(nu, 1);  // the end of the file stops the run here
      }
    }
    unit_close(nu);
  });
  return 0;
}
