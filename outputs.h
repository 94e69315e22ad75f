// What the evaluation of one scenario gives, and the table of those outputs
// by name.  A header of plain data at the bottom of the engine: the lanes
// (lanes.h), the prepared rows (coeffs/prepared.h) and the batch entry points
// (predict.h) all store into gm_outputs or by output_fields.
#pragma once
#include <array>
#include <cstddef>
#include <string_view>

namespace gmpe {

// Everything kv_gm_sub4y returns for one scenario (units as there: r km, y in
// g or cm/s for peak velocity, pga4nl in g, the rest numbers without a unit),
// and what the evaluation of a coefficient row adds to it
// (coeffs/prepared.h): ln_y, the sum fm_gmpe + fd_gmpe + fs_gmpe whose
// exponential is y, and the row's standard deviations of ln y for the
// mechanism: sigma the total (sigt_gmpe_u for U, sigt_gmpe_m otherwise), tau
// the between-event (sig2_gmpe_u, sig2_gmpe_m), phi the within-event
// (sig1_gmpe).
struct gm_outputs {
  float r, y, expsiglny, pga4nl, fm_pga4nl, fd_pga4nl, fs_pga4nl, bnl, amp_lin, amp_nl, amp_total,
      fm_gmpe, fd_gmpe, fs_gmpe;
  float ln_y, sigma, tau, phi;
};

// The outputs of a prediction, in the order the Python package gives them:
// the name callers know each by, its unit ("" for a number without one) and
// where the evaluation of a row leaves it in gm_outputs.
struct output_field {
  std::string_view name;
  std::string_view unit;
  float gm_outputs::*member;
};
inline constexpr std::array<output_field, 18> output_fields = {{
    {"y", "g, or cm/s for peak velocity", &gm_outputs::y},
    {"expsiglny", "", &gm_outputs::expsiglny},
    {"pga4nl", "g", &gm_outputs::pga4nl},
    {"r", "km", &gm_outputs::r},
    {"fm", "", &gm_outputs::fm_gmpe},
    {"fd", "", &gm_outputs::fd_gmpe},
    {"fs", "", &gm_outputs::fs_gmpe},
    {"bnl", "", &gm_outputs::bnl},
    {"amp_lin", "", &gm_outputs::amp_lin},
    {"amp_nl", "", &gm_outputs::amp_nl},
    {"amp_total", "", &gm_outputs::amp_total},
    {"fm_pga4nl", "", &gm_outputs::fm_pga4nl},
    {"fd_pga4nl", "", &gm_outputs::fd_pga4nl},
    {"fs_pga4nl", "", &gm_outputs::fs_pga4nl},
    {"ln_y", "", &gm_outputs::ln_y},
    {"sigma", "", &gm_outputs::sigma},
    {"tau", "", &gm_outputs::tau},
    {"phi", "", &gm_outputs::phi},
}};
inline constexpr std::size_t n_outputs = output_fields.size();
// The place of the output of that name in output_fields; n_outputs for none.
constexpr std::size_t output_index(std::string_view name) {
  for (std::size_t k = 0; k < n_outputs; ++k) {
    if (output_fields[k].name == name) return k;
  }
  return n_outputs;
}

}  // namespace gmpe
