#include <cstddef>

#include "coeffs/coeffs.h"

namespace gmpe {

namespace {

// The status of a scenario whose row (0 for none) is known.
scenario_class class_of(const gmpe_coeffs& t, const float& per, std::int32_t mechindex, bool is_normal,
                        std::int32_t index_per) {
  scenario_class k{scenario_status::ok, index_per, mechindex};
  if (mechindex < 1 || mechindex > n_mechanisms) {
    k.status = scenario_status::invalid_mechanism;
  } else if (index_per == 0) {
    k.status = scenario_status::period_not_found;
  } else if (normal_fault_skipped(t, index_per, per, is_normal)) {
    k.status = scenario_status::normal_fault_undefined;
  }
  return k;
}

}  // namespace

scenario_class classify_scenario(const gmpe_coeffs& t, const float& per, std::int32_t mechindex,
                                 bool is_normal) {
  std::int32_t index_per = 0;
  if (!find_index_per(per, t, index_per)) index_per = 0;
  return class_of(t, per, mechindex, is_normal, index_per);
}

void classify_scenarios(const gmpe_coeffs& t, const float* per, const std::int32_t* mechindex, std::size_t n,
                        scenario_class* out) {
  constexpr std::size_t block = 64;
  const std::int32_t nrows = t.nper_gmpe < nper_max ? t.nper_gmpe : nper_max;
  for (std::size_t first = 0; first < n; first += block) {
    const std::size_t count = n - first < block ? n - first : block;
    // find_index_per's first probe, for the whole block: the row its slot
    // names has the period, or the slot names no row (no row has it), or
    // the search goes on (`again`).
    std::int32_t row[block], again[block];
    for (std::size_t i = 0; i < count; ++i) {
      const float p = per[first + i];
      const std::int32_t r = t.per_index[period_slot(p)];
      const bool in_table = (r >= 1) & (r <= nrows);
      const std::int32_t held = in_table ? r : 0;
      const bool hit = in_table & (t.per_gmpe[static_cast<std::size_t>(held)] == p);
      row[i] = hit ? held : 0;
      again[i] = in_table & !hit;
    }
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t j = first + i;
      std::int32_t r = row[i];
      if (again[i] != 0 && !find_index_per(per[j], t, r)) r = 0;
      out[j] = class_of(t, per[j], mechindex[j], mechindex[j] == mech_normal, r);
    }
  }
}

}  // namespace gmpe
