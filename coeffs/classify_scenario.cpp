#include "coeffs/coeffs.h"

namespace gmpe {

scenario_class classify_scenario(const gmpe_coeffs& t, const float& per, std::int32_t mechindex,
                                 bool is_normal) {
  scenario_class k{scenario_status::ok, 0, mechindex};
  const bool has_row = find_index_per(per, t, k.index_per);
  if (!has_row) k.index_per = 0;
  if (mechindex < 1 || mechindex > n_mechanisms) {
    k.status = scenario_status::invalid_mechanism;
  } else if (!has_row) {
    k.status = scenario_status::period_not_found;
  } else if (normal_fault_skipped(t, k.index_per, per, is_normal)) {
    k.status = scenario_status::normal_fault_undefined;
  }
  return k;
}

}  // namespace gmpe
