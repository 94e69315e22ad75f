// The coefficient file and the coefficient tables.
//
// Layout of a coefficient file: a comment group (its first line, whatever it
// holds, then lines beginning with '!' or '|'); one heading line; the stage-1
// record of 17 numbers; then one free-form row of 31 numbers per period up to
// the end of the file:
//   per  e1..e8  amh  c1..c4  amref  rref  h  blin  vref  b1 b2 v1 v2
//   a1  pga_low  a2  sig1  sig2_u  sigt_u  sig2_m  sigt_m
// Periods in s (0 peak acceleration, < 0 peak velocity).  At least one row must
// have period 0 (the first such row gives the reference set).  999.99 as e3
// marks normal-fault motion as undefined for the row.
//
// Failures (a file that cannot be read, malformed input) are input errors,
// reported as run_stopped (common/fatal.h: status 2) naming the file and the
// line; nothing is written to the console.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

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

// Called between the stage-1 record and the first row, with the reference set
// holding the stage-1 values as read.
using stage1_hook = std::function<void(const gmpe_coeffs&)>;

// Load the whole file into t (rows 1..t.nper_gmpe; the reference set from the
// last row of period 0).  A file that cannot be opened or read, malformed
// input, more than nper_max rows and no row of period 0 are input errors
// naming the file (status 2); the file is closed whatever happens.
void read_gmpe_coeffs(std::string_view f_coeff, gmpe_coeffs& t, const stage1_hook& after_stage1 = {});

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
// code, 0 when invalid).  is_normal: normal faulting is asked for; that is
// mechindex == mech_normal, except where a program compares another text
// than the one the equation reads (magsweep compares its whole code).
scenario_class classify_scenario(const gmpe_coeffs& t, const float& per, std::int32_t mechindex,
                                 bool is_normal);
inline scenario_class classify_scenario(const gmpe_coeffs& t, const float& per, std::int32_t mechindex) {
  return classify_scenario(t, per, mechindex, mechindex == mech_normal);
}

}  // namespace gmpe
