#include "programs/control.h"

#include <string>

#include "common/units.h"
#include "programs/prompt.h"

namespace gmpe {

void text_entry(control_file& ctl, std::span<char> field, std::int32_t& nc, std::string_view what) {
  skipcmnt(ctl.nu, ctl.cmnts2skip, ctl.nc_cmnts2skip);
  read_text(ctl.nu, field, what);
  trim_c(field, nc);
}

void number_entry(control_file& ctl, std::span<const ff_item> items) {
  skipcmnt(ctl.nu, ctl.cmnts2skip, ctl.nc_cmnts2skip);
  if (!items.empty()) read_free(ctl.nu, items);
}

void begin_run(std::string_view default_ctl, const std::optional<std::string_view>& f_ctl_given,
               std::int32_t& nu_debug, control_file& ctl, text<120>& f_coeff, std::int32_t& nc_f_coeff) {
  get_lun(nu_debug);
  unit_open_write(nu_debug, "debug.out");

  text<80> f_ctl;
  std::int32_t nc_f_ctl;
  if (f_ctl_given)
    given_control_file(default_ctl, *f_ctl_given, f_ctl, nc_f_ctl);
  else
    ask_control_file(default_ctl, f_ctl, nc_f_ctl);
  get_lun(ctl.nu);
  unit_open_read(ctl.nu, used(f_ctl, nc_f_ctl));

  text<80> header4output;  // the title: read and trimmed, not used further
  std::int32_t nc_h4out;
  text_entry(ctl, header4output, nc_h4out, "the title line");

  text<80> buf;
  std::int32_t nc_buf;
  text_entry(ctl, buf, nc_buf, "the coefficient file name");
  set_text(f_coeff, used(buf, nc_buf));
  trim_c(f_coeff, nc_f_coeff);
}

}  // namespace gmpe
