// The console dialogue of the programs: the prompt for the control file name,
// answered on standard input.
#pragma once
#include <cstdint>
#include <string_view>

#include "common/text.h"

namespace gmpe {

// Write text without a line end and flush, as for a prompt.
void console_prompt(std::string_view s);

// The dialogue that names the control file: prompt, default name on a blank
// answer, the answer trimmed, and a new prompt while no such file exists.  The
// end of standard input at the prompt ends the run with an input error.
void ask_control_file(std::string_view default_name, text<80>& f_ctl, std::int32_t& nc_f_ctl);

}  // namespace gmpe
