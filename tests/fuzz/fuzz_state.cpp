// The state of a coefficient table (what a pickled gmpe.Coefficients holds)
// on arbitrary bytes: refused as an input error, or a table whose state is
// the same bytes again, whose every period is found at its first row, and on
// which every prediction ends and stays inside the table.
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "common/fatal.h"
#include "predict.h"

using namespace gmpe;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static prepared_coeffs c;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    coeffs_from_state(bytes, c);
  } catch (const run_stopped& e) {
    if (e.status() != exit_input || c.t.nper_gmpe != 0) __builtin_trap();
    return 0;
  }
  if (coeffs_state(c) != bytes) __builtin_trap();
  const gmpe_coeffs& t = c.t;
  if (t.nper_gmpe < 1 || t.nper_gmpe > nper_max || t.per_gmpe[t.indx_pga] != 0.0f) __builtin_trap();

  // Every row's period, and periods the table may lack, with each mechanism.
  constexpr std::size_t most = (nper_max + 3) * 4;
  static std::array<float, most> per, m, rjb, v30;
  static std::array<char, most> mech;
  std::size_t n = 0;
  auto add = [&](float p, char code) {
    per[n] = p;
    m[n] = n % 3 == 0 ? 4.0f : 7.5f;
    rjb[n] = n % 2 == 0 ? 0.0f : 35.0f;
    v30[n] = n % 5 == 0 ? 150.0f : 760.0f;
    mech[n++] = code;
  };
  for (std::int32_t row = 1; row <= t.nper_gmpe; ++row) {
    std::int32_t found = 0;
    if (!find_index_per(t.per_gmpe[row], t, found) || found < 1 || found > row ||
        t.per_gmpe[found] != t.per_gmpe[row]) {
      __builtin_trap();
    }
    for (const char code : {'U', 'S', 'N', 'R'}) add(t.per_gmpe[row], code);
  }
  for (const float p : {0.123f, -0.0f, std::nanf("")}) {
    for (const char code : {'U', 'S', 'N', 'R'}) add(p, code);
  }
  static std::array<std::array<float, most>, n_outputs> out;
  output_spans spans;
  for (std::size_t k = 0; k < n_outputs; ++k) spans[k] = std::span<float>(out[k].data(), n);
  const predict_summary s = predict_scenarios(
      c, {{per.data(), n}, {m.data(), n}, {rjb.data(), n}, {v30.data(), n}, {mech.data(), n}}, spans);
  if (s.invalid_mechanism != 0 || s.period_not_found < 4) __builtin_trap();  // NaN is never a period
  return 0;
}
