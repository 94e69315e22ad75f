// The console dialogue of the programs: the prompt for the control file name,
// answered on standard input.
#pragma once
#include <cstdint>
#include <string_view>

#include "common/text.h"

namespace gmpe {

// The dialogue that names the control file: prompt, default name on a blank
// answer, the answer trimmed, and a new prompt while no such file exists.  The
// end of standard input at the prompt, standard input that cannot be read (a
// directory) and an answer longer than unit_max_line end the run with an
// input error.
void ask_control_file(std::string_view default_name, text<80>& f_ctl, std::int32_t& nc_f_ctl);
// The same for a name given on the command line: taken as if typed at the
// prompt (cut to 80 characters, trimmed, the default name when blank), without
// a prompt.  When no such file exists the run ends (status 1) with the line
// " ******* FILE DOES NOT EXIST ******* ".
void given_control_file(std::string_view default_name, std::string_view answer, text<80>& f_ctl,
                        std::int32_t& nc_f_ctl);

}  // namespace gmpe
