// Microbenchmarks: the number fields, the free-form reader and the equation.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "coeffs/coeffs.h"
#include "coeffs/freeform.h"
#include "coeffs/prepared.h"
#include "common/fields.h"
#include "common/units.h"

using namespace gmpe;

namespace {

// The fixed seed makes every run time the same inputs. The count is a power of two, so callers can
// wrap an index with a mask instead of a division: 4096 & 4095 is 0 again.
std::vector<float> values(float lo, float hi) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(lo, hi);
  std::vector<float> v(4096);
  for (auto& x : v) x = d(rng);
  return v;
}

void BM_sci(benchmark::State& state) {
  const auto v = values(1e-4f, 3e3f);
  char out[10];
  std::size_t i = 0;
  for (auto _ : state) {
    put_sci(out, v[i++ & 4095]);
    // Without this the compiler could drop the formatting, since nothing else reads the buffer.
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_sci);

void BM_fixed_6_2(benchmark::State& state) {
  const auto v = values(0.0f, 300.0f);
  char out[6];
  std::size_t i = 0;
  for (auto _ : state) {
    put_fixed(out, 6, 2, v[i++ & 4095]);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_fixed_6_2);

void BM_read_free_line(benchmark::State& state) {
  // The file only gives the unit something to open; the text parsed in the loop comes from the
  // string below.
  std::FILE* f = std::fopen("bench-micro.tmp", "w");
  std::fputs("x\n", f);
  std::fclose(f);
  std::int32_t nu = 99;
  unit_open_read(nu, "bench-micro.tmp");
  float per, m, rjb, v30;
  std::int32_t imech;
  const std::array<ff_item, 5> items = {ff(per), ff(m), ff(rjb), ff(v30), ff(imech)};
  const std::string line = "0.2 6.53 127.41 412.7 2";
  for (auto _ : state) {
    read_free_line(nu, line, items);
    benchmark::DoNotOptimize(per);
  }
  unit_close(nu);
  std::remove("bench-micro.tmp");
}
BENCHMARK(BM_read_free_line);

void BM_equation(benchmark::State& state) {
  static gmpe_coeffs t;
  read_gmpe_coeffs(GMPE_EXAMPLES_DIR "/coeffs.txt", t);
  std::int32_t row;
  // Looked up once, outside the timed loop. The match is exact, so this period and the one passed
  // below must be the same float.
  find_index_per(0.2f, t, row);
  // All three arrays start from the same seed, so they rise and fall together: a draw halfway
  // through gives about 6, 150 and 590.
  const auto m = values(4.0f, 8.0f);
  const auto r = values(0.0f, 300.0f);
  const auto v = values(180.0f, 1000.0f);
  char mech[1] = {'S'};
  gm_outputs o;
  const float per = 0.2f;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::size_t k = i++ & 4095;
    kv_gm_row(t, row, per, m[k], r[k], mech, v[k], t.sigt_gmpe_m[row], o);
    benchmark::DoNotOptimize(o);
  }
}
BENCHMARK(BM_equation);

}  // namespace
