// One scenario through the equation, with coefficients chosen so that the
// answer can be worked out by hand:
//   m = amh = amref, so fm = e(S) = ln 2 and the magnitude terms vanish;
//   rjb = 3 km, h = 4 km, so r = 5 km; with c = (-1, 0, 0, 0) and rref = 1 km,
//   fd = -ln 5;
//   v30 = v30ref = 760 m/s, so the linear factor is 1, and the nonlinear slope
//   is 0 at 760 m/s, so the nonlinear factor is 1: fs = 0.
// So y = 2 / 5 = 0.4 g, and with the same reference set pga4nl = 0.4 g too;
// sigt = ln 3 gives expsiglny = 3.
// Then casetab's header and result line for the scenario, written by the
// library's line writer: y in cm/s/s is 981 * 0.4 = 392.4, divided and
// multiplied by 3 130.8 and 1177.2; 981 e^fm = 1962, 981 e^fd = 196.2,
// 981 e^fs = 981; strike-slip is casetab's number 0.
#include <gmpe/common/fields.h>
#include <gmpe/kv_gm_sub4y.h>
#include <gmpe/layouts.h>

#include <cstdio>
#include <string>

int main() {
  const float ln2 = 0.69314718f, ln3 = 1.09861229f;
  const gmpe::e_coeffs e = {1.0f, ln2, 1.0f, 1.0f, 0.5f, 0.1f, 0.3f, -0.2f};
  const gmpe::c_coeffs c = {-1.0f, 0.0f, 0.0f, 0.0f};
  const float per = 0.0f, m = 6.5f, rjb = 3.0f, v30 = 760.0f;
  const float amh = 6.5f, amref = 6.5f, rref = 1.0f, h = 4.0f;
  const float v30ref = 760.0f, a1 = 0.03f, pga_low = 0.06f, a2 = 0.09f, sigt = ln3;
  char mech[] = {'s', ' '};

  float r, y, expsiglny, pga4nl, fm_pga4nl, fd_pga4nl, fs_pga4nl, bnl, amp_lin, amp_nl, amp_total,
      fm, fd, fs;
  gmpe::kv_gm_sub4y(per, m, rjb, r, mech, v30, y, expsiglny, e, amh, c, amref, rref, h, v30ref, a1,
                    pga_low, a2, sigt, e, amh, c, amref, rref, h, pga4nl, fm_pga4nl, fd_pga4nl,
                    fs_pga4nl, bnl, amp_lin, amp_nl, amp_total, fm, fd, fs);

  char field[gmpe::sci_width + 1] = {};
  gmpe::put_sci(field, y);
  std::printf("y         =%s\n", field);
  gmpe::put_sci(field, expsiglny);
  std::printf("expsiglny =%s\n", field);
  gmpe::put_sci(field, pga4nl);
  std::printf("pga4nl    =%s\n", field);
  std::printf("r         = %g\n", static_cast<double>(r));

  namespace layout = gmpe::casetab_layout;
  const std::int32_t imech = gmpe::mechanism_number(gmpe::mechanism_index(mech));
  float ycgs, exp_fm, exp_fd, exp_fs;
  layout::derive_values(1, &per, &y, &fm, &fd, &fs, {&ycgs, &exp_fm, &exp_fd, &exp_fs});
  const layout::line_values v{&per, &m, &rjb, &v30, &imech, &y, &ycgs, &expsiglny,
                              &exp_fm, &exp_fd, &exp_fs, &pga4nl};
  std::string line(layout::line_bytes, '\0');
  layout::put_lines(v, 1, line.data());
  std::printf("%s\n%s", layout::header().c_str(), line.c_str());
  return 0;
}
