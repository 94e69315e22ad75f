#include "common/text.h"
#include "common/units.h"

namespace gmpe {

void skipcmnt(const std::int32_t& nu, std::span<comment_line> comment, std::int32_t& ncomments) {
  ncomments = 0;
  text<80> buf;
  for (;;) {
    std::string_view line;
    if (!unit_read_line(nu, line)) return;  // end of file ends the group
    set_text(buf, line);                    // judged by its first 80 characters
    std::int32_t nc_buf;
    trim_c(buf, nc_buf);
    const bool is_comment = nc_buf > 0 && (buf[0] == '!' || buf[0] == '|');
    if (!(is_comment || ncomments == 0)) {
      unit_back(nu);  // the next read returns this line again, unchanged
      return;
    }
    ++ncomments;
    // A group longer than the table is counted but not stored past its end.
    if (static_cast<std::size_t>(ncomments) <= comment.size()) {
      set_text(comment[ncomments - 1], used(buf, nc_buf));
    }
  }
}

}  // namespace gmpe
