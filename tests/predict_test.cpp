// The prediction entry point: the same floats as the programs' steps, failures
// returned, and stops that reach a caller as exceptions.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <thread>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "coeffs/coeffs.h"
#include "common/fatal.h"
#include "common/units.h"
#include "predict.h"
#include "test_util.h"

using namespace gmpe;

namespace {

const prepared_coeffs& example() {
  static const auto* c = [] {
    auto* p = new prepared_coeffs;
    load_prepared_coeffs(GMPE_EXAMPLES_DIR "/coeffs.txt", *p);
    return p;
  }();
  return *c;
}

std::vector<float> fields_of(const gm_outputs& o) {
  return {o.r,       o.y,      o.expsiglny, o.pga4nl,  o.fm_pga4nl, o.fd_pga4nl, o.fs_pga4nl,
          o.bnl,     o.amp_lin, o.amp_nl,   o.amp_total, o.fm_gmpe, o.fd_gmpe,   o.fs_gmpe};
}

void expect_same_bits(const gm_outputs& a, const gm_outputs& b) {
  const auto x = fields_of(a), y = fields_of(b);
  for (std::size_t k = 0; k < x.size(); ++k) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(x[k]), std::bit_cast<std::uint32_t>(y[k])) << "output " << k;
  }
}

}  // namespace

TEST(Predict, GivesTheFloatsOfTheEquationForTheRow) {
  const prepared_coeffs& c = example();
  std::mt19937 gen(42);
  std::uniform_real_distribution<float> m(4.0f, 8.5f), rjb(0.0f, 300.0f), v30(150.0f, 1500.0f);
  const char letters[] = "USNRusnr";
  for (int k = 0; k < 2000; ++k) {
    const std::int32_t row = 1 + static_cast<std::int32_t>(gen() % static_cast<unsigned>(c.t.nper_gmpe));
    const float per = c.t.per_gmpe[row];
    const char mech = letters[gen() % 8];
    const float mk = m(gen), rk = rjb(gen), vk = v30(gen);
    gm_outputs got;
    const predict_status s = predict_scenario(c, per, mk, rk, vk, mech, got);
    if (per == 10.0f && (mech == 'N' || mech == 'n')) {
      EXPECT_EQ(s, predict_status::normal_fault_undefined);
      EXPECT_TRUE(std::isnan(got.y) && std::isnan(got.r));
      continue;
    }
    ASSERT_EQ(s, predict_status::ok);
    std::int32_t index_per;
    ASSERT_TRUE(find_index_per(per, c.t, index_per));
    const bool u = mech == 'U' || mech == 'u';
    char code[1] = {mech};
    gm_outputs want;
    kv_gm_row(c.t, index_per, per, mk, rk, code, vk, u ? c.t.sigt_gmpe_u[index_per] : c.t.sigt_gmpe_m[index_per],
              want);
    expect_same_bits(got, want);
  }
}

TEST(Predict, ReturnsFailuresWithNaN) {
  const prepared_coeffs& c = example();
  struct failing {
    float per;
    char mech;
    predict_status status;
  };
  for (const failing& f : {failing{0.0f, 'X', predict_status::invalid_mechanism},
                           failing{0.33f, 'S', predict_status::period_not_found},
                           failing{0.33f, '?', predict_status::invalid_mechanism},  // the mechanism first
                           failing{10.0f, 'n', predict_status::normal_fault_undefined}}) {
    gm_outputs o;
    EXPECT_EQ(predict_scenario(c, f.per, 6.0f, 10.0f, 760.0f, f.mech, o), f.status);
    for (const float v : fields_of(o)) EXPECT_TRUE(std::isnan(v));
  }
}

TEST(Predict, SpansGiveTheOneByOneResultsAndCountTheFailures) {
  const prepared_coeffs& c = example();
  const std::vector<float> per = {0.2f, 0.2f, 0.33f, 10.0f, 0.2f, 1.0f, 1.0f};
  const std::vector<float> m = {6.0f, 6.0f, 6.0f, 7.0f, 5.0f, 7.5f, 7.5f};
  const std::vector<float> rjb = {10.0f, 20.0f, 10.0f, 5.0f, 10.0f, 0.0f, 0.0f};
  const std::vector<float> v30 = {760.0f, 760.0f, 760.0f, 300.0f, 400.0f, 300.0f, 300.0f};
  const std::vector<char> mech = {'S', 'U', 'S', 'N', 'q', 'R', 'U'};
  const std::size_t n = per.size();
  std::vector<std::vector<float>> cols(14, std::vector<float>(n));
  output_spans out;
  for (std::size_t k = 0; k < n_outputs; ++k) out[k] = cols[k];
  const predict_summary s = predict_scenarios(c, {per, m, rjb, v30, mech}, out);
  EXPECT_EQ(s.period_not_found, 1u);
  EXPECT_EQ(s.first_period_not_found, 2u);
  EXPECT_EQ(s.normal_fault_undefined, 1u);
  EXPECT_EQ(s.first_normal_fault_undefined, 3u);
  EXPECT_EQ(s.invalid_mechanism, 1u);
  EXPECT_EQ(s.first_invalid_mechanism, 4u);
  for (std::size_t i = 0; i < n; ++i) {
    gm_outputs one;
    predict_scenario(c, per[i], m[i], rjb[i], v30[i], mech[i], one);
    for (std::size_t k = 0; k < n_outputs; ++k) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(one.*output_fields[k].member), std::bit_cast<std::uint32_t>(cols[k][i]))
          << i << " " << output_fields[k].name;
    }
  }
  // Only the outputs asked for are stored.
  std::vector<float> y(n, -1.0f), sigma(n, -1.0f);
  output_spans two;
  two[output_index("y")] = y;
  two[output_index("expsiglny")] = sigma;
  predict_scenarios(c, {per, m, rjb, v30, mech}, two);
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(y[i]), std::bit_cast<std::uint32_t>(cols[output_index("y")][i]));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(sigma[i]),
              std::bit_cast<std::uint32_t>(cols[output_index("expsiglny")][i]));
  }
  std::vector<float> short_col(n - 1);
  EXPECT_THROW(predict_scenarios(c, {short_col, m, rjb, v30, mech}, out), std::invalid_argument);
}

TEST(Predict, ABadFileThrowsTheMessageAndWritesNothing) {
  testutil::temp_dir d;
  const std::string path = d.file("bad.txt", "title\nheading\n1 2 3 x\n");
  prepared_coeffs c;
  testing::internal::CaptureStdout();
  try {
    load_prepared_coeffs(path, c);
    ADD_FAILURE() << "no exception";
  } catch (const run_stopped& e) {
    EXPECT_EQ(e.status(), exit_input);
    EXPECT_EQ(e.file(), path);
    EXPECT_EQ(e.line(), 3);
    EXPECT_EQ(std::string(e.what()), "input error: " + path + ", line 3: " + e.reason());
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The file is closed however the load ended: a caller that goes on after
  // many bad files still finds a free unit for the next one.
  for (std::int32_t nu = unit_first; nu <= unit_last; ++nu) EXPECT_FALSE(unit_is_open(nu)) << nu;
  for (int k = 0; k < 2 * (unit_last - unit_first + 1); ++k) {
    EXPECT_THROW(load_prepared_coeffs(path, c), run_stopped);
  }
  EXPECT_NO_THROW(load_prepared_coeffs(GMPE_EXAMPLES_DIR "/coeffs.txt", c));
}

TEST(Predict, TheTableOfOutputsNamesEachMemberOnce) {
  for (std::size_t a = 0; a < n_outputs; ++a) {
    EXPECT_EQ(output_index(output_fields[a].name), a);
    for (std::size_t b = 0; b < a; ++b) EXPECT_NE(output_fields[a].member, output_fields[b].member) << a;
  }
  EXPECT_EQ(output_index("no such output"), n_outputs);
}

TEST(Stop, IsReportedWithItsLineAndStatus) {
  try {
    stop_run(" mech = X not a valid value; QUITTING", exit_stop);
    ADD_FAILURE() << "no exception";
  } catch (const run_stopped& e) {
    EXPECT_EQ(e.status(), exit_stop);
    EXPECT_EQ(e.message_line(), " mech = X not a valid value; QUITTING");
    EXPECT_EQ(std::string(e.what()), "mech = X not a valid value; QUITTING");
    EXPECT_EQ(e.file(), "");
    EXPECT_EQ(e.line(), 0);
  }
  // The equation's own stop, for a code it cannot decode.
  char code[2] = {'x', ' '};
  gm_outputs o;
  try {
    kv_gm_row(example().t, 1, example().t.per_gmpe[1], 6.0f, 10.0f, code, 760.0f, 0.5f, o);
    ADD_FAILURE() << "no exception";
  } catch (const run_stopped& e) {
    EXPECT_EQ(e.status(), exit_stop);
    EXPECT_EQ(e.message_line(), " mech = X not a valid value; QUITTING");
  }
}

TEST(Predict, ThreadsShareOneTable) {
  // As the Python binding calls it: blocks of scenarios on several threads at once.
  const prepared_coeffs& c = example();
  constexpr std::size_t n = 4000;
  std::vector<float> per(n), m(n), rjb(n), v30(n);
  std::vector<char> mech(n);
  std::mt19937 gen(7);
  for (std::size_t i = 0; i < n; ++i) {
    per[i] = c.t.per_gmpe[1 + gen() % static_cast<unsigned>(c.t.nper_gmpe)];
    m[i] = 4.0f + static_cast<float>(gen() % 450) / 100.0f;
    rjb[i] = static_cast<float>(gen() % 3000) / 10.0f;
    v30[i] = 150.0f + static_cast<float>(gen() % 1350);
    mech[i] = "USR"[gen() % 3];
  }
  auto run = [&](std::vector<std::vector<float>>& cols) {
    cols.assign(14, std::vector<float>(n));
    output_spans out;
    for (std::size_t k = 0; k < n_outputs; ++k) out[k] = cols[k];
    predict_scenarios(c, {per, m, rjb, v30, mech}, out);
  };
  std::vector<std::vector<float>> alone;
  run(alone);
  std::vector<std::vector<std::vector<float>>> each(4);
  std::vector<std::thread> threads;
  for (auto& cols : each) threads.emplace_back([&run, &cols] { run(cols); });
  for (std::thread& th : threads) th.join();
  for (const auto& cols : each) {
    for (std::size_t k = 0; k < 14; ++k) {
      EXPECT_EQ(std::memcmp(cols[k].data(), alone[k].data(), n * sizeof(float)), 0) << "output " << k;
    }
  }
}
