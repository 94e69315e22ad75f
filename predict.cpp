#include "predict.h"

#include <array>
#include <limits>
#include <stdexcept>
#include <vector>

#include "coeffs/prepared.h"
#include "lanes.h"

namespace gmpe {

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

void fill_nan(gm_outputs& o) {
  for (const output_field& f : output_fields) o.*f.member = nan;
}

// The mechanism index of every one-character code (0 for none), from the
// one decoder, mechanism_index.
struct mechanism_codes {
  std::array<std::int32_t, 256> index;
};
const mechanism_codes& mechanism_codes_table() {
  static const mechanism_codes table = [] {
    mechanism_codes t{};
    for (std::size_t ch = 0; ch < t.index.size(); ++ch) {
      const char code[1] = {static_cast<char>(ch)};
      t.index[ch] = mechanism_index(code);
    }
    return t;
  }();
  return table;
}

}  // namespace

void load_prepared_coeffs(std::string_view f_coeff, prepared_coeffs& c) {
  read_gmpe_coeffs(f_coeff, c.t);
  prepare_coeffs(c);
}

predict_status predict_scenario(const prepared_coeffs& c, float per, float m, float rjb, float v30,
                                char mech, gm_outputs& o) {
  // casetab's evaluation of one line, with the failure returned: the period
  // terms from the row's constants, then the reference motion, the distance
  // terms and the scenario (kv_gm_row_scenario).
  char code[1] = {mech};
  const scenario_class k = classify_scenario(c.t, per, mechanism_index(code));
  if (k.status != scenario_status::ok) {
    fill_nan(o);
    return k.status;
  }
  period_terms pt;
  kv_gm_period_terms(c.rows[static_cast<std::size_t>(k.index_per)].pc, v30, row_sigt(c.t, k.index_per, k.mechindex),
                     pt);
  kv_gm_row_scenario(c.t, k.index_per, pt, m, rjb, code, o);
  return predict_status::ok;
}

predict_summary predict_scenarios(const prepared_coeffs& c, const scenario_spans& in,
                                  const output_spans& out, std::span<predict_status> status,
                                  output_places outputs_of) {
  const std::size_t n = in.per.size();
  for (const std::size_t size : {in.m.size(), in.rjb.size(), in.v30.size(), in.mech.size()}) {
    if (size != n) throw std::invalid_argument("predict_scenarios: input spans of different sizes");
  }
  if (!status.empty() && status.size() != n) {
    throw std::invalid_argument("predict_scenarios: a status span of another size than the inputs");
  }
  // The outputs asked for.
  std::array<std::size_t, n_outputs> asked;
  std::size_t n_asked = 0;
  for (std::size_t k = 0; k < n_outputs; ++k) {
    if (out[k].empty()) continue;
    if (out[k].size() != n) throw std::invalid_argument("predict_scenarios: an output span of another size than the inputs");
    asked[n_asked++] = k;
  }
  predict_summary s;
  s.first_invalid_mechanism = s.first_period_not_found = s.first_normal_fault_undefined = n;
  auto count_failure = [&s, &status](predict_status st, std::size_t i) {
    if (!status.empty()) status[i] = st;
    switch (st) {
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
  };
  // The scenarios of a chunk classified together, those that are ok
  // evaluated side by side over the lanes of the target in use (the portable
  // one: the scalar stages, scenario by scenario) and stored straight into
  // the outputs asked for.
  lanes::active_target();  // (a GMPE_SIMD that names no target stops here)
  constexpr std::size_t chunk = 512;
  std::array<std::int32_t, chunk> code, row, mechindex;
  std::array<scenario_class, chunk> k;
  std::array<float, chunk> m, rjb, v30;
  std::array<std::size_t, chunk> at;
  lanes::destinations d;
  for (std::size_t o = 0; o < n_outputs; ++o) d.to[o] = out[o].empty() ? nullptr : out[o].data();
  d.at = at.data();
  const mechanism_codes& codes = mechanism_codes_table();
  const bool packed = outputs_of == output_places::ok_scenarios;
  std::size_t n_ok_before = 0;  // (packed) the scenarios found ok in the chunks before
  for (std::size_t first = 0; first < n; first += chunk) {
    const std::size_t count = n - first < chunk ? n - first : chunk;
    for (std::size_t i = 0; i < count; ++i) code[i] = codes.index[static_cast<unsigned char>(in.mech[first + i])];
    classify_scenarios(c.t, in.per.data() + first, code.data(), count, k.data());
    std::size_t n_ok = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t j = first + i;
      if (k[i].status != scenario_status::ok) {
        count_failure(k[i].status, j);
        if (!packed) {
          for (std::size_t a = 0; a < n_asked; ++a) out[asked[a]][j] = nan;
        }
        continue;
      }
      if (!status.empty()) status[j] = predict_status::ok;
      row[n_ok] = k[i].index_per;
      mechindex[n_ok] = k[i].mechindex;
      m[n_ok] = in.m[j];
      rjb[n_ok] = in.rjb[j];
      v30[n_ok] = in.v30[j];
      at[n_ok] = packed ? n_ok_before + n_ok : j;
      ++n_ok;
    }
    lanes::evaluate(c, {row.data(), mechindex.data(), m.data(), rjb.data(), v30.data(), n_ok}, d);
    n_ok_before += n_ok;
  }
  return s;
}

void grid_reference(const gmpe_coeffs& t, std::span<const float> m, std::span<const float> rjb,
                    std::int32_t mechindex, std::span<float> pga4nl) {
  if (mechindex < 1 || mechindex > n_mechanisms) throw std::invalid_argument("grid_reference: no such mechanism");
  if (pga4nl.size() != m.size() * rjb.size()) throw std::invalid_argument("grid_reference: a span of another size than the grid");
  char code[1] = {mechanism_letter(mechindex)};
  reference_motion rm;
  for (std::size_t j = 0; j < m.size(); ++j) {
    for (std::size_t k = 0; k < rjb.size(); ++k) {
      kv_gm_row_reference(t, m[j], rjb[k], code, rm);
      pga4nl[j * rjb.size() + k] = rm.pga4nl;
    }
  }
}

float grid_motion(const gmpe_coeffs& t, std::int32_t index_per, float v30, std::int32_t mechindex,
                  std::span<const float> m, std::span<const float> rjb, std::span<const float> pga4nl,
                  std::span<float> y) {
  const std::size_t n = m.size() * rjb.size();
  if (n != 0 && (mechindex < 1 || mechindex > n_mechanisms)) throw std::invalid_argument("grid_motion: no such mechanism");
  if (index_per < 1 || index_per > t.nper_gmpe || index_per > nper_max) {
    throw std::invalid_argument("grid_motion: no such row");
  }
  if (pga4nl.size() != n || y.size() != n) throw std::invalid_argument("grid_motion: a span of another size than the grid");
  // The period terms (stages 1 to 3 of coeffs/prepared.h), with the row's
  // total standard deviation for the mechanism and the site term below a1.
  period_constants pc;
  kv_gm_row_constants(t, index_per, pc);
  period_terms pt;
  kv_gm_period_terms(pc, v30, row_sigt(t, index_per, mechindex), pt);
  kv_gm_period_low_shaking(pt);
  // The distance part at this row, for every magnitude.
  std::vector<float> all_m(n), all_l(n), all_dr(n);
  distance_terms dt;
  for (std::size_t k = 0; k < rjb.size(); ++k) {
    kv_gm_row_distance(t, index_per, rjb[k], dt);
    for (std::size_t j = 0; j < m.size(); ++j) {
      const std::size_t at = j * rjb.size() + k;
      all_m[at] = m[j];
      all_l[at] = dt.l;
      all_dr[at] = dt.dr;
    }
  }
  // Every scenario evaluated together over lanes, each with the bits of
  // kv_gm_row_at_distance.
  lanes::at_distance({&t, index_per, mechindex, &pt, row_ln_low_ref(t, index_per), pga4nl.data(), all_m.data(),
                      all_l.data(), all_dr.data(), n},
                     y.data());
  return pt.expsiglny;
}

}  // namespace gmpe
