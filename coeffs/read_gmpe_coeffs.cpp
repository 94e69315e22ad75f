#include <array>
#include <string>

#include "coeffs/coeffs.h"
#include "coeffs/freeform.h"
#include "common/fatal.h"
#include "common/text.h"
#include "common/units.h"

namespace gmpe {

namespace {

// One coefficient row as read, in file order.
struct coeff_row {
  float per;
  e_coeffs e;
  float amh;
  c_coeffs c;
  float amref, rref, h, blin, vref, b1, b2, v1, v2, a1, pga_low, a2;
  float sig1, sig2_u, sigt_u, sig2_m, sigt_m;
};

std::array<ff_item, 31> row_items(coeff_row& w) {
  return {ff(w.per),  ff(w.e[0]),  ff(w.e[1]),   ff(w.e[2]),    ff(w.e[3]), ff(w.e[4]),
          ff(w.e[5]), ff(w.e[6]),  ff(w.e[7]),   ff(w.amh),     ff(w.c[0]), ff(w.c[1]),
          ff(w.c[2]), ff(w.c[3]),  ff(w.amref),  ff(w.rref),    ff(w.h),    ff(w.blin),
          ff(w.vref), ff(w.b1),    ff(w.b2),     ff(w.v1),      ff(w.v2),   ff(w.a1),
          ff(w.pga_low), ff(w.a2), ff(w.sig1),   ff(w.sig2_u),  ff(w.sigt_u), ff(w.sig2_m),
          ff(w.sigt_m)};
}

void store_row(gmpe_coeffs& t, std::int32_t row, const coeff_row& w) {
  t.per_gmpe[row] = w.per;
  t.e_gmpe[row] = w.e;
  t.amh_gmpe[row] = w.amh;
  t.c_gmpe[row] = w.c;
  t.amref_gmpe[row] = w.amref;
  t.rref_gmpe[row] = w.rref;
  t.h_gmpe[row] = w.h;
  t.blin[row] = w.blin;
  t.vref[row] = w.vref;
  t.b1[row] = w.b1;
  t.b2[row] = w.b2;
  t.v1[row] = w.v1;
  t.v2[row] = w.v2;
  t.a1[row] = w.a1;
  t.pga_low[row] = w.pga_low;
  t.a2[row] = w.a2;
  t.sig1_gmpe[row] = w.sig1;
  t.sig2_gmpe_u[row] = w.sig2_u;
  t.sigt_gmpe_u[row] = w.sigt_u;
  t.sig2_gmpe_m[row] = w.sig2_m;
  t.sigt_gmpe_m[row] = w.sigt_m;
}

}  // namespace

void read_gmpe_coeffs(std::string_view f_coeff, gmpe_coeffs& t, const stage1_hook& after_stage1) {
  t = gmpe_coeffs{};  // every table entry, count and the reference set to 0

  std::int32_t nu_coeff;
  get_lun(nu_coeff);
  unit_open_read(nu_coeff, f_coeff);
  const unit_scope closed_at_end(nu_coeff);

  std::array<comment_line, comment_entries> comments;
  std::int32_t ncomments;
  skipcmnt(nu_coeff, comments, ncomments);
  skip(nu_coeff, 1);

  const std::array<ff_item, 17> stage1 = {
      ff(t.per_pga4nl),  ff(t.e_pga4nl[0]), ff(t.e_pga4nl[1]), ff(t.e_pga4nl[2]), ff(t.e_pga4nl[3]),
      ff(t.e_pga4nl[4]), ff(t.e_pga4nl[5]), ff(t.e_pga4nl[6]), ff(t.e_pga4nl[7]), ff(t.amh_pga4nl),
      ff(t.c_pga4nl[0]), ff(t.c_pga4nl[1]), ff(t.c_pga4nl[2]), ff(t.c_pga4nl[3]), ff(t.amref_pga4nl),
      ff(t.rref_pga4nl), ff(t.h_pga4nl)};
  read_free(nu_coeff, stage1);
  if (after_stage1) after_stage1(t);

  std::int32_t nrows = 0;
  for (;;) {
    coeff_row w{};
    const auto items = row_items(w);
    if (!read_free(nu_coeff, items, /*eof_ends=*/true)) break;  // a short last row does not count
    if (nrows == nper_max) {
      input_error(nu_coeff, "more than " + std::to_string(nper_max) +
                                " coefficient rows (the most the tables hold)");
    }
    ++nrows;
    store_row(t, nrows, w);
  }
  t.nper_gmpe = nrows;
  if (!derive_from_rows(t)) {  // told at the end of the file, where the last row was looked for
    input_error(nu_coeff, "the file ends with no coefficient row of period 0 (peak ground acceleration), "
                          "which every prediction needs as its reference set");
  }
  unit_close(nu_coeff);
}

bool derive_from_rows(gmpe_coeffs& t) {
  index_periods(t);
  t.indx_pga = 0;
  for (std::int32_t row = 1; row <= t.nper_gmpe; ++row) {
    if (t.per_gmpe[row] == 0.0f) t.indx_pga = row;  // a later period-0 row replaces an earlier one
  }
  if (t.indx_pga == 0) return false;
  const std::int32_t i = t.indx_pga;
  t.e_pga4nl = t.e_gmpe[i];
  t.c_pga4nl = t.c_gmpe[i];
  t.amh_pga4nl = t.amh_gmpe[i];
  t.amref_pga4nl = t.amref_gmpe[i];
  t.rref_pga4nl = t.rref_gmpe[i];
  t.h_pga4nl = t.h_gmpe[i];
  return true;
}

}  // namespace gmpe
