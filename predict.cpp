// The Python binding (python/src) evaluates every scenario through
// predict_scenarios: keep these routines and the stages they call
// (kv_gm_row_constants, kv_gm_period_terms from period_constants,
// kv_gm_row_scenario).
#include "predict.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "common/fatal.h"

namespace gmpe {

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

void fill_nan(gm_outputs& o) {
  o.r = o.y = o.expsiglny = o.pga4nl = o.fm_pga4nl = o.fd_pga4nl = o.fs_pga4nl = o.bnl = o.amp_lin =
      o.amp_nl = o.amp_total = o.fm_gmpe = o.fd_gmpe = o.fs_gmpe = nan;
}

// The period terms last prepared, kept for the next scenario of the same row,
// site velocity and kind of standard deviation.
struct terms_cache {
  std::int32_t row = 0;  // 0: nothing kept
  std::uint32_t v30_bits = 0;
  bool sigma_u = false;
  period_terms pt;
};

std::uint32_t bits_of(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// The steps of casetab's evaluation of one line, with the failures returned.
predict_status predict_one(const prepared_coeffs& c, float per, float m, float rjb, float v30, char mech,
                           terms_cache& cache, gm_outputs& o) {
  char code[1] = {mech};
  const std::int32_t mechindex = mechanism_index(code);
  if (mechindex == 0) {
    fill_nan(o);
    return predict_status::invalid_mechanism;
  }
  const gmpe_coeffs& t = c.t;
  std::int32_t index_per;
  if (!find_index_per(per, t, index_per)) {
    fill_nan(o);
    return predict_status::period_not_found;
  }
  if (normal_fault_skipped(t, index_per, per, mechindex == 3)) {
    fill_nan(o);
    return predict_status::normal_fault_undefined;
  }
  const bool sigma_u = mechindex == 1;
  // v30 is compared by its bits: the cache never mixes 0 and -0, or NaNs.
  if (cache.row != index_per || cache.v30_bits != bits_of(v30) || cache.sigma_u != sigma_u) {
    const float sigt = sigma_u ? t.sigt_gmpe_u[index_per] : t.sigt_gmpe_m[index_per];
    kv_gm_period_terms(c.rows[index_per], v30, sigt, cache.pt);
    cache.row = index_per;
    cache.v30_bits = bits_of(v30);
    cache.sigma_u = sigma_u;
  }
  kv_gm_row_scenario(t, index_per, cache.pt, m, rjb, code, o);
  return predict_status::ok;
}

}  // namespace

void prepare_coeffs(prepared_coeffs& c) {
  c.rows = {};
  for (std::int32_t row = 1; row <= c.t.nper_gmpe; ++row) kv_gm_row_constants(c.t, row, c.rows[row]);
}

void load_prepared_coeffs(std::string_view f_coeff, prepared_coeffs& c) {
  const stop_throw_scope throw_stops;
  load_gmpe_coeffs(f_coeff, c.t);
  prepare_coeffs(c);
}

predict_status predict_scenario(const prepared_coeffs& c, float per, float m, float rjb, float v30,
                                char mech, gm_outputs& o) {
  terms_cache cache;
  return predict_one(c, per, m, rjb, v30, mech, cache, o);
}

predict_summary predict_scenarios(const prepared_coeffs& c, const scenario_spans& in,
                                  const output_spans& out) {
  const std::size_t n = in.per.size();
  for (const std::size_t size : {in.m.size(), in.rjb.size(), in.v30.size(), in.mech.size()}) {
    if (size != n) throw std::invalid_argument("predict_scenarios: input spans of different sizes");
  }
  for (const std::size_t size :
       {out.r.size(), out.y.size(), out.expsiglny.size(), out.pga4nl.size(), out.fm_pga4nl.size(),
        out.fd_pga4nl.size(), out.fs_pga4nl.size(), out.bnl.size(), out.amp_lin.size(), out.amp_nl.size(),
        out.amp_total.size(), out.fm_gmpe.size(), out.fd_gmpe.size(), out.fs_gmpe.size()}) {
    if (size != n) throw std::invalid_argument("predict_scenarios: an output span of another size than the inputs");
  }
  predict_summary s;
  s.first_invalid_mechanism = s.first_period_not_found = s.first_normal_fault_undefined = n;
  terms_cache cache;
  for (std::size_t i = 0; i < n; ++i) {
    gm_outputs o;
    switch (predict_one(c, in.per[i], in.m[i], in.rjb[i], in.v30[i], in.mech[i], cache, o)) {
      case predict_status::ok:
        break;
      case predict_status::invalid_mechanism:
        if (s.invalid_mechanism++ == 0) s.first_invalid_mechanism = i;
        break;
      case predict_status::period_not_found:
        if (s.period_not_found++ == 0) s.first_period_not_found = i;
        break;
      case predict_status::normal_fault_undefined:
        if (s.normal_fault_undefined++ == 0) s.first_normal_fault_undefined = i;
        break;
    }
    out.r[i] = o.r;
    out.y[i] = o.y;
    out.expsiglny[i] = o.expsiglny;
    out.pga4nl[i] = o.pga4nl;
    out.fm_pga4nl[i] = o.fm_pga4nl;
    out.fd_pga4nl[i] = o.fd_pga4nl;
    out.fs_pga4nl[i] = o.fs_pga4nl;
    out.bnl[i] = o.bnl;
    out.amp_lin[i] = o.amp_lin;
    out.amp_nl[i] = o.amp_nl;
    out.amp_total[i] = o.amp_total;
    out.fm_gmpe[i] = o.fm_gmpe;
    out.fd_gmpe[i] = o.fd_gmpe;
    out.fs_gmpe[i] = o.fs_gmpe;
  }
  return s;
}

}  // namespace gmpe
