#include "coeffs/prepared.h"

#include "common/elementary.h"
#include "common/site_amp_kernels.h"

namespace gmpe {

namespace {

// What a row adds to the equation's outputs: ln y before its exponential, as
// kv_gm_at_distance sums it, and the standard deviations: sigt, the total
// one the equation took, and the row's between- and within-event ones.
void row_additions(const gmpe_coeffs& t, std::int32_t index_per, std::int32_t mechindex, const float& sigt,
                   gm_outputs& o) {
  o.ln_y = o.fm_gmpe + o.fd_gmpe + o.fs_gmpe;
  o.sigma = sigt;
  o.tau = row_sig2(t, index_per, mechindex);
  o.phi = t.sig1_gmpe[index_per];
}

}  // namespace

float row_ln_low_ref(const gmpe_coeffs& t, std::int32_t index_per) {
  return log_f(kernels::floor_ratio(t.pga_low[index_per]));
}

void kv_gm_row(const gmpe_coeffs& t, std::int32_t index_per, const float& per, const float& m,
               const float& rjb, std::span<char> mech, const float& v30, const float& sigt,
               gm_outputs& o) {
  const std::int32_t i = index_per;
  kv_gm_sub4y(per, m, rjb, o.r, mech, v30, o.y, o.expsiglny, t.e_gmpe[i], t.amh_gmpe[i], t.c_gmpe[i],
              t.amref_gmpe[i], t.rref_gmpe[i], t.h_gmpe[i], t.vref[i], t.a1[i], t.pga_low[i], t.a2[i],
              sigt, t.e_pga4nl, t.amh_pga4nl, t.c_pga4nl, t.amref_pga4nl, t.rref_pga4nl, t.h_pga4nl,
              o.pga4nl, o.fm_pga4nl, o.fd_pga4nl, o.fs_pga4nl, o.bnl, o.amp_lin, o.amp_nl, o.amp_total,
              o.fm_gmpe, o.fd_gmpe, o.fs_gmpe);
  row_additions(t, i, mechanism_index(mech), sigt, o);
}

void kv_gm_row_constants(const gmpe_coeffs& t, std::int32_t index_per, period_constants& pc) {
  const std::int32_t i = index_per;
  kv_gm_period_constants(t.per_gmpe[i], t.vref[i], t.a1[i], t.pga_low[i], t.a2[i], pc);
}

void kv_gm_row_reference(const gmpe_coeffs& t, const float& m, const float& rjb, std::span<char> mech,
                         reference_motion& rm) {
  kv_gm_reference(m, rjb, mech, t.e_pga4nl, t.amh_pga4nl, t.c_pga4nl, t.amref_pga4nl, t.rref_pga4nl,
                  t.h_pga4nl, rm);
}

void kv_gm_row_distance(const gmpe_coeffs& t, std::int32_t index_per, const float& rjb, distance_terms& dt) {
  kv_gm_distance(rjb, t.rref_gmpe[index_per], t.h_gmpe[index_per], dt);
}

void kv_gm_row_at_distance(const gmpe_coeffs& t, std::int32_t index_per, const period_terms& pt,
                           const reference_motion& rm, const distance_terms& dt, const float& m,
                           gm_outputs& o) {
  const std::int32_t i = index_per;
  o.r = dt.r;
  o.pga4nl = rm.pga4nl;
  o.fm_pga4nl = rm.fm_pga4nl;
  o.fd_pga4nl = rm.fd_pga4nl;
  o.fs_pga4nl = rm.fs_pga4nl;
  kv_gm_at_distance(pt, rm, dt, m, o.y, o.expsiglny, t.e_gmpe[i], t.amh_gmpe[i], t.c_gmpe[i],
                    t.amref_gmpe[i], o.bnl, o.amp_lin, o.amp_nl, o.amp_total, o.fm_gmpe, o.fd_gmpe,
                    o.fs_gmpe);
  row_additions(t, i, rm.mechindex, row_sigt(t, i, rm.mechindex), o);
}

void kv_gm_row_scenario(const gmpe_coeffs& t, std::int32_t index_per, const period_terms& pt,
                        const float& m, const float& rjb, std::span<char> mech, gm_outputs& o) {
  reference_motion rm;
  kv_gm_row_reference(t, m, rjb, mech, rm);
  distance_terms dt;
  kv_gm_row_distance(t, index_per, rjb, dt);
  kv_gm_row_at_distance(t, index_per, pt, rm, dt, m, o);
}

void prepare_coeffs(prepared_coeffs& c) {
  c.rows = {};
  for (std::int32_t row = 1; row <= c.t.nper_gmpe; ++row) {
    prepared_coeffs::prepared_row& r = c.rows[static_cast<std::size_t>(row)];
    kv_gm_row_constants(c.t, row, r.pc);
    r.expsiglny = {exp_f(row_sigt(c.t, row, mech_strike_slip)), exp_f(row_sigt(c.t, row, mech_unspecified))};
    r.ln_low_ref = row_ln_low_ref(c.t, row);
  }
}

}  // namespace gmpe
