// The coefficient file: the loader on arbitrary bytes, then the look-up and the
// equation on every row it loaded.
#include <cstdint>
#include <string_view>

#include "coeffs/coeffs.h"
#include "coeffs/prepared.h"
#include "common/units.h"
#include "harness.h"

using namespace gmpe;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  harness::begin_input();
  harness::write_file("coeffs.txt", std::string_view(reinterpret_cast<const char*>(data), size));
  harness::guarded([&] {
    static gmpe_coeffs t;
    read_gmpe_coeffs("coeffs.txt", t);
    for (std::int32_t row = 1; row <= t.nper_gmpe; ++row) {
      std::int32_t found;
      if (!find_index_per(t.per_gmpe[row], t, found)) __builtin_trap();
      for (char code : {'U', 'S', 'N', 'R'}) {
        char mech[1] = {code};
        gm_outputs o;
        kv_gm_row(t, row, t.per_gmpe[row], 6.5f, 20.0f, mech, 400.0f, t.sigt_gmpe_m[row], o);
      }
    }
  });
  // The loader keeps no file open, however it ended.
  for (std::int32_t nu = unit_first; nu <= unit_last; ++nu) {
    if (unit_is_open(nu)) __builtin_trap();
  }
  return 0;
}
