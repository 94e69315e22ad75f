// The coefficient file and the coefficient tables.
//
// Layout of a coefficient file: a comment group (its first line, whatever it
// holds, then lines beginning with '!' or '|'); one heading line; the stage-1
// record of 17 numbers; then one free-form row of 31 numbers per period up to
// the end of the file, in the order of coeff_columns below.
// Periods in s (0 peak acceleration, < 0 peak velocity).  At least one row must
// have period 0 (the first such row gives the reference set).  999.99 as e3
// marks normal-fault motion as undefined for the row.
//
// Failures (a file that cannot be read, malformed input) are input errors,
// reported as run_stopped (common/fatal.h: status 2) naming the file and the
// line; nothing is written to the console.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "../kv_gm_sub4y.h"

namespace gmpe {

inline constexpr std::int32_t nper_max = 120;
inline constexpr std::int32_t ncoeff_stage2 = 8;
inline constexpr std::int32_t ncoeff_stage1 = 4;

// Per-row tables hold rows 1 to nper_max; entry 0 is not used.
template <typename T>
using per_row = std::array<T, nper_max + 1>;

struct gmpe_coeffs {
  per_row<float> per_gmpe;
  per_row<e_coeffs> e_gmpe;
  per_row<float> amh_gmpe;
  per_row<c_coeffs> c_gmpe;
  per_row<float> amref_gmpe;
  per_row<float> rref_gmpe;
  per_row<float> h_gmpe;
  per_row<float> blin;
  per_row<float> vref;
  per_row<float> b1, b2, v1, v2;
  per_row<float> a1, pga_low, a2;
  per_row<float> sig1_gmpe, sig2_gmpe_u, sigt_gmpe_u, sig2_gmpe_m, sigt_gmpe_m;
  std::int32_t nper_gmpe;
  std::int32_t indx_pga;
  // Derived by the loader: the first row of each period, by the bits of the
  // period (open addressing; 0 marks an empty slot).  Eight slots or more per
  // row, so that a period is nearly always found at its first slot.
  std::array<std::int16_t, 1024> per_index;
  static_assert(8 * nper_max <= 1024, "the period index has eight slots per row");
  // The reference set: the peak-acceleration row once loaded (per_pga4nl keeps
  // the stage-1 value).
  float per_pga4nl;
  e_coeffs e_pga4nl;
  float amh_pga4nl;
  c_coeffs c_pga4nl;
  float amref_pga4nl;
  float rref_pga4nl;
  float h_pga4nl;
};

// The numbers of a coefficient row, in file order: each its name and where
// the table keeps it: a table of its own (own), or entry k (1-based) of the
// row's e(1..8) or c(1..4).  The loader reads the rows by it, and the table's
// state (predict.h) is written and checked by it.
struct coeff_column {
  std::string_view name;
  per_row<float> gmpe_coeffs::*own = nullptr;
  std::int8_t e = 0, c = 0;
};
inline constexpr std::int32_t ncoeff_columns = 31;
inline constexpr std::array<coeff_column, ncoeff_columns> coeff_columns = {{
    {"per", &gmpe_coeffs::per_gmpe},
    {"e1", nullptr, 1}, {"e2", nullptr, 2}, {"e3", nullptr, 3}, {"e4", nullptr, 4},
    {"e5", nullptr, 5}, {"e6", nullptr, 6}, {"e7", nullptr, 7}, {"e8", nullptr, 8},
    {"amh", &gmpe_coeffs::amh_gmpe},
    {"c1", nullptr, 0, 1}, {"c2", nullptr, 0, 2}, {"c3", nullptr, 0, 3}, {"c4", nullptr, 0, 4},
    {"amref", &gmpe_coeffs::amref_gmpe}, {"rref", &gmpe_coeffs::rref_gmpe}, {"h", &gmpe_coeffs::h_gmpe},
    {"blin", &gmpe_coeffs::blin}, {"vref", &gmpe_coeffs::vref},
    {"b1", &gmpe_coeffs::b1}, {"b2", &gmpe_coeffs::b2}, {"v1", &gmpe_coeffs::v1}, {"v2", &gmpe_coeffs::v2},
    {"a1", &gmpe_coeffs::a1}, {"pga_low", &gmpe_coeffs::pga_low}, {"a2", &gmpe_coeffs::a2},
    {"sig1", &gmpe_coeffs::sig1_gmpe}, {"sig2_u", &gmpe_coeffs::sig2_gmpe_u},
    {"sigt_u", &gmpe_coeffs::sigt_gmpe_u}, {"sig2_m", &gmpe_coeffs::sig2_gmpe_m},
    {"sigt_m", &gmpe_coeffs::sigt_gmpe_m},
}};
// Number col (0-based, coeff_columns) of row 1..nper_max of t.
template <typename Table>  // gmpe_coeffs or const gmpe_coeffs
auto& coeff_at(Table& t, std::int32_t row, std::int32_t col) {
  const coeff_column& k = coeff_columns[static_cast<std::size_t>(col)];
  if (k.e != 0) return (t.e_gmpe[row])[static_cast<std::size_t>(k.e - 1)];
  if (k.c != 0) return (t.c_gmpe[row])[static_cast<std::size_t>(k.c - 1)];
  return (t.*k.own)[row];
}

// Load the whole file into t (rows 1..t.nper_gmpe; the reference set from the
// last row of period 0).  A file that cannot be opened or read, malformed
// input, more than nper_max rows and no row of period 0 are input errors
// naming the file (status 2); the file is closed whatever happens.
void read_gmpe_coeffs(std::string_view f_coeff, gmpe_coeffs& t);
// The same in two steps, for a caller that does something once the stage-1
// record is read and before the rows are (so that it is done even when a row
// is malformed).  read_gmpe_head opens the file on a unit of its own and
// reads the comment group, the heading line and the stage-1 record into t
// (the reference set holds the record as read, every other entry is 0); it
// returns the unit.  read_gmpe_rows reads the rows from there to the end of
// the file and derives the rest, as read_gmpe_coeffs does, then closes the
// unit.  Failures are read_gmpe_coeffs's; each step closes the unit when it
// fails, and a caller that stops between them closes it (unit_scope,
// common/units.h).
std::int32_t read_gmpe_head(std::string_view f_coeff, gmpe_coeffs& t);
void read_gmpe_rows(std::int32_t nu_coeff, gmpe_coeffs& t);

// The slot of per_index where the search for a period starts: equal floats
// (0 and -0 too) have equal slots.
inline std::uint32_t period_slot(float per) {
  if (per == 0.0f) per = 0.0f;
  return (__builtin_bit_cast(std::uint32_t, per) * 2654435761u) >> 22;  // 0 .. 1023
}
static_assert(std::tuple_size_v<decltype(gmpe_coeffs::per_index)> == 1024, "period_slot's range");
// Fill per_index from rows 1..nper_gmpe (done by the loader).
void index_periods(gmpe_coeffs& t);
// What the loader derives from rows 1..nper_gmpe: per_index, indx_pga (the
// last row of period 0) and the reference set from that row (all but
// per_pga4nl).  False, with indx_pga 0 and the reference set left as it was,
// when no row has period 0.
bool derive_from_rows(gmpe_coeffs& t);
// The smallest row 1..nper_gmpe whose period equals per exactly; false if none.
// The search ends whatever per_index holds (at most every slot once).
bool find_index_per(const float& per, const gmpe_coeffs& t, std::int32_t& index_per);

// True when normal faulting (is_normal) is asked for at 10 s and row
// index_per marks normal-fault motion as undefined (999.99 as its e3): the
// item is skipped.
bool normal_fault_skipped(const gmpe_coeffs& t, std::int32_t index_per, const float& per, bool is_normal);

// What becomes of a scenario, decided before any of it is computed.
enum class scenario_status : std::uint8_t {
  ok = 0,
  invalid_mechanism = 1,       // the mechanism is none of U, S, N, R
  period_not_found = 2,        // no coefficient row has exactly the period
  normal_fault_undefined = 3,  // normal faulting at 10 s where the row marks it undefined
};
struct scenario_class {
  scenario_status status;  // the first that applies, in the order above
  std::int32_t index_per;  // the period's row (find_index_per), 0 when no row has it
  std::int32_t mechindex;  // as given: 1 to 4, 0 for an invalid mechanism
};
// The scenario of period per and mechanism mechindex (mechanism_index of its
// code, 0 when invalid).  is_normal: whether normal faulting is asked for,
// which normal_fault_skipped tests; mechindex == mech_normal unless the
// caller tests another text than the one the equation reads (a code of which
// the equation is given only a part).
scenario_class classify_scenario(const gmpe_coeffs& t, const float& per, std::int32_t mechindex,
                                 bool is_normal);
inline scenario_class classify_scenario(const gmpe_coeffs& t, const float& per, std::int32_t mechindex) {
  return classify_scenario(t, per, mechindex, mechindex == mech_normal);
}
// classify_scenario(t, per[i], mechindex[i]) into out[i] for i < n, the
// same results, the period look-up of a block of scenarios at once: the first
// slot of each period's search taken for all, and the search gone on one
// scenario at a time only where that slot holds another period.
void classify_scenarios(const gmpe_coeffs& t, const float* per, const std::int32_t* mechindex, std::size_t n,
                        scenario_class* out);

}  // namespace gmpe
