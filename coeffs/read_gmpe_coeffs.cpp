/*
 * Loads a coefficient file into a gmpe_coeffs in two steps that share one open unit.
 * read_gmpe_head clears the table, passes the header, reads a reference set and hands the unit on.
 * read_gmpe_rows stores the rows from 1, sets nper_gmpe and only then calls derive_from_rows,
 * which loops up to that count and replaces the reference set with the period-0 row.
 */
#include <array>
#include <string>

#include "coeffs/coeffs.h"
#include "coeffs/freeform.h"
#include "common/fatal.h"
#include "common/text.h"
#include "common/units.h"

namespace gmpe {

namespace {

// One coefficient row as read, in file order (coeff_columns).
using coeff_row = std::array<float, ncoeff_columns>;

std::array<ff_item, ncoeff_columns> row_items(coeff_row& w) {
  std::array<ff_item, ncoeff_columns> items;
  for (std::size_t col = 0; col < w.size(); ++col) items[col] = ff(w[col]);
  return items;
}

void store_row(gmpe_coeffs& t, std::int32_t row, const coeff_row& w) {
  for (std::int32_t col = 0; col < ncoeff_columns; ++col) coeff_at(t, row, col) = w[static_cast<std::size_t>(col)];
}

}  // namespace

std::int32_t read_gmpe_head(std::string_view f_coeff, gmpe_coeffs& t) {
  t = gmpe_coeffs{};  // every table entry, count and the reference set to 0

  std::int32_t nu_coeff;
  get_lun(nu_coeff);
  unit_open_read(nu_coeff, f_coeff);
  try {
    std::array<comment_line, comment_entries> comments;
    std::int32_t ncomments;
    skipcmnt(nu_coeff, comments, ncomments);
    skip(nu_coeff, 1);

    // The order here is the order of the values in the file.
    const std::array<ff_item, 17> stage1 = {
        ff(t.per_pga4nl),  ff(t.e_pga4nl[0]), ff(t.e_pga4nl[1]), ff(t.e_pga4nl[2]), ff(t.e_pga4nl[3]),
        ff(t.e_pga4nl[4]), ff(t.e_pga4nl[5]), ff(t.e_pga4nl[6]), ff(t.e_pga4nl[7]), ff(t.amh_pga4nl),
        ff(t.c_pga4nl[0]), ff(t.c_pga4nl[1]), ff(t.c_pga4nl[2]), ff(t.c_pga4nl[3]), ff(t.amref_pga4nl),
        ff(t.rref_pga4nl), ff(t.h_pga4nl)};
    read_free(nu_coeff, stage1);
  } catch (...) {
    // The caller gets the unit only on a normal return, so a failed read closes it here.
    unit_close_quietly(nu_coeff);
    throw;
  }
  return nu_coeff;
}

void read_gmpe_rows(std::int32_t nu_coeff, gmpe_coeffs& t) {
  const unit_scope closed_at_end(nu_coeff);
  std::int32_t nrows = 0;
  for (;;) {
    // Zeroed for each row, so a value the file leaves empty becomes 0, not the previous row's
    // number.
    coeff_row w{};
    const auto items = row_items(w);
    if (!read_free(nu_coeff, items, /*eof_ends=*/true)) break;  // a short last row does not count
    // Tested after a further row was read, so a file of exactly nper_max rows passes.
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

void read_gmpe_coeffs(std::string_view f_coeff, gmpe_coeffs& t) { read_gmpe_rows(read_gmpe_head(f_coeff, t), t); }

bool derive_from_rows(gmpe_coeffs& t) {
  index_periods(t);
  t.indx_pga = 0;
  // index_periods keeps the first duplicate instead: with period 0 in rows 3 and 7, per_index
  // leads to 3 and indx_pga is 7.
  for (std::int32_t row = 1; row <= t.nper_gmpe; ++row) {
    if (t.per_gmpe[row] == 0.0f) t.indx_pga = row;  // a later period-0 row replaces an earlier one
  }
  if (t.indx_pga == 0) return false;
  const std::int32_t i = t.indx_pga;
  // per_pga4nl is not replaced and keeps the value from the head.
  t.e_pga4nl = t.e_gmpe[i];
  t.c_pga4nl = t.c_gmpe[i];
  t.amh_pga4nl = t.amh_gmpe[i];
  t.amref_pga4nl = t.amref_gmpe[i];
  t.rref_pga4nl = t.rref_gmpe[i];
  t.h_pga4nl = t.h_gmpe[i];
  return true;
}

}  // namespace gmpe
