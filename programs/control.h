// Reading a control file entry by entry: every entry is preceded by a comment
// group; text entries are the whole next line, trimmed; numeric entries are
// one free-form read.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "coeffs/freeform.h"
#include "common/text.h"

namespace gmpe {

struct control_file {
  std::int32_t nu = -1;
  std::array<comment_line, comment_entries> cmnts2skip;  // contents not used
  std::int32_t nc_cmnts2skip = 0;
};

// Pass a comment group, then read the next line into field and trim it.
void text_entry(control_file& ctl, std::span<char> field, std::int32_t& nc, std::string_view what);
// Pass a comment group, then one free-form read.
void number_entry(control_file& ctl, std::span<const ff_item> items);

// How every program starts: "debug.out" created in the working directory, the
// control file asked for (or taken from f_ctl_given, the name given on the
// command line) and opened, its title line and the coefficient file name read
// (the name has at most 80 characters).
void begin_run(std::string_view default_ctl, const std::optional<std::string_view>& f_ctl_given,
               std::int32_t& nu_debug, control_file& ctl, text<120>& f_coeff, std::int32_t& nc_f_coeff);

}  // namespace gmpe
