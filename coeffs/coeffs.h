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
// Console output and stops, as the programs need them: read_gmpe_coeffs writes
// the console line " f_coeff  = <name>" to standard output before it reads;
// normal_fault_undefined and coeff_file_check write their messages; and every
// stop (a file that cannot be read, malformed input, coeff_file_check on a
// missing file) writes its message line and ends the process.  load_gmpe_coeffs
// is the loader without the console line.
// A library user who must be neither printed to nor exited uses predict.h
// (load_prepared_coeffs, predict_scenario, predict_scenarios: nothing written,
// failures returned), or keeps a gmpe::stop_throw_scope (common/fatal.h) around
// the call: a stop then throws gmpe::run_stopped (message, file, line) and
// writes nothing.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <span>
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
  // period (open addressing; 0 marks an empty slot).
  std::array<std::int16_t, 256> per_index;
  static_assert(nper_max < 256, "the period index needs an empty slot");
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
// first row of period 0).  Writes the console line " f_coeff  = <name>".  A
// file that cannot be opened or read, malformed input, more than nper_max rows
// and no row of period 0 are input errors naming the file (status 2).
void read_gmpe_coeffs(std::string_view f_coeff, gmpe_coeffs& t, const stage1_hook& after_stage1 = {});
// The same without the console line: it writes nothing (the Python binding
// loads files so, inside a stop_throw_scope, to have input errors as
// exceptions).
void load_gmpe_coeffs(std::string_view f_coeff, gmpe_coeffs& t, const stage1_hook& after_stage1 = {});

// Fill per_index from rows 1..nper_gmpe (done by the loader).
void index_periods(gmpe_coeffs& t);
// The smallest row 1..nper_gmpe whose period equals per exactly; false if none.
bool find_index_per(const float& per, const gmpe_coeffs& t, std::int32_t& index_per);

// True when normal faulting (is_normal) is asked for at 10 s and row index_per
// marks normal-fault motion as undefined (999.99 as its e3); then the console
// says so, and the caller skips the item.
bool normal_fault_undefined(const gmpe_coeffs& t, std::int32_t index_per, const float& per, bool is_normal);
inline constexpr std::string_view normal_fault_message =
    " Normal fault motion for T = 10 s is undefined, skipping to next set of predictor variables";
// The same test without the console line.
bool normal_fault_skipped(const gmpe_coeffs& t, std::int32_t index_per, const float& per, bool is_normal);

// Ends the run (status 1) with " ******* COEFF FILE <name> DOES NOT EXIST ******* "
// and " QUITTING!!!!" when no file of that name exists.
void coeff_file_check(std::string_view f_coeff);

// Everything kv_gm_sub4y returns for one scenario.
struct gm_outputs {
  float r, y, expsiglny, pga4nl, fm_pga4nl, fd_pga4nl, fs_pga4nl, bnl, amp_lin, amp_nl, amp_total,
      fm_gmpe, fd_gmpe, fs_gmpe;
};

// The total standard deviation of row index_per for the mechanism code mech
// (an upper-case letter): sigt_gmpe_u for U, sigt_gmpe_m otherwise.
inline float row_sigt(const gmpe_coeffs& t, std::int32_t index_per, char mech) {
  return mech == 'U' ? t.sigt_gmpe_u[index_per] : t.sigt_gmpe_m[index_per];
}

// kv_gm_sub4y with the coefficients of row index_per and the reference set of
// t.  index_per is a row 1..t.nper_gmpe (as find_index_per gives it); per, m
// (magnitude), rjb (km), mech and v30 (m/s) are as for kv_gm_sub4y; sigt is
// the row's total standard deviation for the mechanism (row_sigt).  Stops as
// kv_gm_sub4y does.
void kv_gm_row(const gmpe_coeffs& t, std::int32_t index_per, const float& per, const float& m,
               const float& rjb, std::span<char> mech, const float& v30, const float& sigt,
               gm_outputs& o);

}  // namespace gmpe
