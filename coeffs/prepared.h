// The equation for rows of the coefficient table: kv_gm_sub4y with the
// coefficients of a row, and the same in prepared stages, as the programs and
// predict.h evaluate many scenarios, each part computed once for all the
// scenarios that share it.  The stages, in order, give the bits of kv_gm_row
// (the stages themselves, with kv_gm_sub4y's arguments, are in
// kv_gm_sub4y.h; those for a row are defined beside them, in
// kv_gm_sub4y.cpp, so that a scenario's coefficients go from here down
// through the stages).  index_per is a row 1..t.nper_gmpe; per, m, rjb, mech,
// v30 and sigt are as for kv_gm_row.
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "../common/elementary.h"
#include "../kv_gm_sub4y.h"
#include "../outputs.h"
#include "coeffs.h"

namespace gmpe {

// The total standard deviation of row index_per for the mechanism mechindex:
// sigt_gmpe_u for U, sigt_gmpe_m otherwise.
inline float row_sigt(const gmpe_coeffs& t, std::int32_t index_per, std::int32_t mechindex) {
  return mechindex == mech_unspecified ? t.sigt_gmpe_u[index_per] : t.sigt_gmpe_m[index_per];
}
float row_sigt(const gmpe_coeffs& t, std::int32_t index_per, char mech) = delete;  // a letter is not an index
// The between-event standard deviation of the row for the mechanism:
// sig2_gmpe_u for U, sig2_gmpe_m otherwise.
inline float row_sig2(const gmpe_coeffs& t, std::int32_t index_per, std::int32_t mechindex) {
  return mechindex == mech_unspecified ? t.sig2_gmpe_u[index_per] : t.sig2_gmpe_m[index_per];
}
float row_sig2(const gmpe_coeffs& t, std::int32_t index_per, char mech) = delete;
// log_f(pga_low / pga_ref) of the row: the logarithm the nonlinear site factor
// takes of its floor between a1 and a2.
float row_ln_low_ref(const gmpe_coeffs& t, std::int32_t index_per);

// kv_gm_sub4y with the coefficients of row index_per and the reference set of
// t; sigt is the row's total standard deviation for the mechanism (row_sigt).
// o.ln_y is as kv_gm_row_at_distance gives it, o.sigma is sigt, and o.tau,
// o.phi are the row's.  Stops as kv_gm_sub4y does.
void kv_gm_row(const gmpe_coeffs& t, std::int32_t index_per, const float& per, const float& m,
               const float& rjb, std::span<char> mech, const float& v30, const float& sigt,
               gm_outputs& o);

// 1. What depends on the coefficient row alone (the linear slope, the
//    nonlinear table row, the logarithms of the shaking levels): casetab makes
//    it once for every row when the file is loaded, a sweep once per result
//    file.
void kv_gm_row_constants(const gmpe_coeffs& t, std::int32_t index_per, period_constants& pc);

// 2. kv_gm_period_terms(pc, v30, sigt, pt) (kv_gm_sub4y.h): the site factors'
//    terms at the site velocity, and exp(sigt): a sweep once per result file,
//    casetab once per scenario line (each line has its own site velocity).
//
// 3. kv_gm_period_low_shaking(pt) (kv_gm_sub4y.h): the whole site term below
//    a1: a sweep once per result file, for its many scenarios.

// 4. The reference-rock motion (pga4nl) with the reference set of t; it does
//    not depend on the period: a sweep makes it once per magnitude and
//    distance, for every result file.  An invalid mechanism code stops the
//    run here.
void kv_gm_row_reference(const gmpe_coeffs& t, const float& m, const float& rjb, std::span<char> mech,
                         reference_motion& rm);

// 5. The distance part at row index_per; it does not depend on the magnitude:
//    a sweep makes it once per distance of a result file.
void kv_gm_row_distance(const gmpe_coeffs& t, std::int32_t index_per, const float& rjb, distance_terms& dt);

// 6. The scenario from the stages before: every number of a result file, and
// o.ln_y (fm_gmpe + fd_gmpe + fs_gmpe, the sum whose exponential is y, the
// same floats added in the same order) and the row's deviations for the
// mechanism rm decoded (o.sigma, o.tau, o.phi; see gm_outputs).
void kv_gm_row_at_distance(const gmpe_coeffs& t, std::int32_t index_per, const period_terms& pt,
                           const reference_motion& rm, const distance_terms& dt, const float& m,
                           gm_outputs& o);

// 4 to 6 for one scenario: casetab's scenario line, from the terms of 1 and 2.
// Stops as kv_gm_row does.
void kv_gm_row_scenario(const gmpe_coeffs& t, std::int32_t index_per, const period_terms& pt,
                        const float& m, const float& rjb, std::span<char> mech, gm_outputs& o);

// A coefficient file and what depends on its rows alone, as casetab and
// predict.h keep it: the file's table t, and for each row the numbers made
// from it once (stage 1, and the row's exponentials and logarithms that do
// not depend on a scenario).  Each number is held once: the file's own in t,
// the derived ones in rows.  Some 23 KB.
struct prepared_coeffs {
  gmpe_coeffs t;
  struct prepared_row {
    period_constants pc;  // kv_gm_row_constants
    // exp(row_sigt): [0] for S, N and R, [1] for U (the period terms'
    // expsiglny, the same for every site velocity).
    std::array<float, 2> expsiglny;
    // log_f(pga_low / 0.1): the logarithm the nonlinear site factor takes of
    // its floor between a1 and a2 (row_ln_low_ref).
    float ln_low_ref;
  };
  std::array<prepared_row, nper_max + 1> rows;  // rows 1..t.nper_gmpe
};
// Fill c.rows from the table in c.t (after the table was loaded or copied in).
void prepare_coeffs(prepared_coeffs& c);

}  // namespace gmpe
