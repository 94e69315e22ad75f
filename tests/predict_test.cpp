// The prediction entry point: the same floats as the programs' steps, failures
// returned, and stops that reach a caller as exceptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <thread>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "coeffs/coeffs.h"
#include "common/elementary.h"
#include "common/fatal.h"
#include "common/units.h"
#include "lanes.h"
#include "predict.h"
#include "test_util.h"

using namespace gmpe;

namespace {

// The table is read on the first call and kept through a function-local static, so later tests and
// threads share one copy and the language makes its first construction safe between threads. It is
// deliberately not deleted, which keeps the returned reference valid until the process ends. If
// the load throws, the static stays unset and the next call tries again.
const prepared_coeffs& example() {
  static const auto* c = [] {
    auto* p = new prepared_coeffs;
    load_prepared_coeffs(GMPE_EXAMPLES_DIR "/coeffs.txt", *p);
    return p;
  }();
  return *c;
}

// Lists the 18 outputs by hand, and the position here is the number that a failed comparison
// prints. A float added to gm_outputs has to be added here too, or the bit comparisons and the NaN
// checks pass over it.
std::vector<float> fields_of(const gm_outputs& o) {
  return {o.r,       o.y,      o.expsiglny, o.pga4nl,  o.fm_pga4nl, o.fd_pga4nl, o.fs_pga4nl,
          o.bnl,     o.amp_lin, o.amp_nl,   o.amp_total, o.fm_gmpe, o.fd_gmpe,   o.fs_gmpe,
          o.ln_y,    o.sigma,   o.tau,      o.phi};
}

// Compares bit patterns instead of values: two NaNs with the same bits agree, while -0 and +0
// differ, the opposite of what float equality would say.
void expect_same_bits(const gm_outputs& a, const gm_outputs& b) {
  const auto x = fields_of(a), y = fields_of(b);
  for (std::size_t k = 0; k < x.size(); ++k) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(x[k]), std::bit_cast<std::uint32_t>(y[k])) << "output " << k;
  }
}

}  // namespace

// Draws random scenarios on the table's own periods and holds predict_scenario against kv_gm_row
// called directly with the row and sigma looked up here. The fixed seed, with one draw per
// variable in a set order, repeats the same scenarios for a given standard library.
TEST(Predict, GivesTheFloatsOfTheEquationForTheRow) {
  const prepared_coeffs& c = example();
  std::mt19937 gen(42);
  std::uniform_real_distribution<float> m(4.0f, 8.5f), rjb(0.0f, 300.0f), v30(150.0f, 1500.0f);
  const char letters[] = "USNRusnr";
  for (int k = 0; k < 2000; ++k) {
    // Rows count from 1: the remainder is 0 to nper_gmpe - 1, so the row is 1 to nper_gmpe.
    const std::int32_t row = 1 + static_cast<std::int32_t>(gen() % static_cast<unsigned>(c.t.nper_gmpe));
    const float per = c.t.per_gmpe[row];
    const char mech = letters[gen() % 8];
    const float mk = m(gen), rk = rjb(gen), vk = v30(gen);
    gm_outputs got;
    const predict_status s = predict_scenario(c, per, mk, rk, vk, mech, got);
    // Normal faulting has no coefficients at 10 s, so this combination has to give the status and
    // NaN outputs. It is skipped here because the check for ok below would end the test.
    if (per == 10.0f && (mech == 'N' || mech == 'n')) {
      EXPECT_EQ(s, predict_status::normal_fault_undefined);
      EXPECT_TRUE(std::isnan(got.y) && std::isnan(got.r));
      continue;
    }
    ASSERT_EQ(s, predict_status::ok);
    std::int32_t index_per;
    // The drawn row is not used directly: if its period occurs twice in the table, the lookup
    // gives the first such row, which is the one a request for that period takes.
    ASSERT_TRUE(find_index_per(per, c.t, index_per));
    const bool u = mech == 'U' || mech == 'u';
    // A one-character array with no terminating zero, so the equation gets the code in the form of
    // a character field and not as a C string.
    char code[1] = {mech};
    gm_outputs want;
    // The unspecified mechanism, U or u, takes its total sigma from its own column; the other
    // letters share sigt_gmpe_m.
    kv_gm_row(c.t, index_per, per, mk, rk, code, vk, u ? c.t.sigt_gmpe_u[index_per] : c.t.sigt_gmpe_m[index_per],
              want);
    expect_same_bits(got, want);
  }
}

TEST(Predict, LnYIsTheSumBeforeTheExponentialAndTheDeviationsAreTheRows) {
  const prepared_coeffs& c = example();
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> m(4.0f, 8.5f), rjb(0.0f, 300.0f), v30(150.0f, 1500.0f);
  for (int k = 0; k < 2000; ++k) {
    const std::int32_t row = 1 + static_cast<std::int32_t>(gen() % static_cast<unsigned>(c.t.nper_gmpe));
    const float per = c.t.per_gmpe[row];
    // N is left out so that a 10 s row cannot give normal_fault_undefined. The index stops at 3,
    // short of the string's terminating zero.
    const char mech = "USRu"[gen() % 4];
    gm_outputs o;
    // The order in which the three draws are made is up to the compiler, as they are arguments of
    // one call. The checks below hold for whichever scenario results, since they use only o, per
    // and mech.
    ASSERT_EQ(predict_scenario(c, per, m(gen), rjb(gen), v30(gen), mech, o), predict_status::ok);
    // the first row of the period
    std::int32_t first = 1;
    while (c.t.per_gmpe[first] != per) ++first;
    const bool u = mech == 'U' || mech == 'u';
    // The grouping matters: float addition is not associative, so fm + (fd + fs) could differ from
    // (fm + fd) + fs in the last bit and fail the comparison.
    const float fm_fd = o.fm_gmpe + o.fd_gmpe;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(o.ln_y), std::bit_cast<std::uint32_t>(fm_fd + o.fs_gmpe));
    // exp_f, and not std::exp, has to be used here, because the comparison is to the last bit and
    // two exponentials may round differently.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(o.y), std::bit_cast<std::uint32_t>(exp_f(o.ln_y)));
    EXPECT_EQ(o.sigma, u ? c.t.sigt_gmpe_u[first] : c.t.sigt_gmpe_m[first]);
    EXPECT_EQ(o.tau, u ? c.t.sig2_gmpe_u[first] : c.t.sig2_gmpe_m[first]);
    // phi comes from a single column whatever the mechanism, unlike sigma and tau, which have one
    // for U and one for the rest.
    EXPECT_EQ(o.phi, c.t.sig1_gmpe[first]);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(o.expsiglny), std::bit_cast<std::uint32_t>(exp_f(o.sigma)));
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
    // Each output is NaN after a failure, so a caller that ignores the status cannot mistake
    // left-over numbers for a result.
    for (const float v : fields_of(o)) EXPECT_TRUE(std::isnan(v));
  }
}

// Runs seven scenarios in one call and compares them with single calls, then varies what is asked
// for: a few outputs, statuses, packed places. Scenarios 0, 1, 5 and 6 are good; 2 has a period
// the table lacks, 3 is normal faulting at 10 s and 4 has the letter q.
TEST(Predict, SpansGiveTheOneByOneResultsAndCountTheFailures) {
  const prepared_coeffs& c = example();
  const std::vector<float> per = {0.2f, 0.2f, 0.33f, 10.0f, 0.2f, 1.0f, 1.0f};
  const std::vector<float> m = {6.0f, 6.0f, 6.0f, 7.0f, 5.0f, 7.5f, 7.5f};
  const std::vector<float> rjb = {10.0f, 20.0f, 10.0f, 5.0f, 10.0f, 0.0f, 0.0f};
  const std::vector<float> v30 = {760.0f, 760.0f, 760.0f, 300.0f, 400.0f, 300.0f, 300.0f};
  const std::vector<char> mech = {'S', 'U', 'S', 'N', 'q', 'R', 'U'};
  const std::size_t n = per.size();
  std::vector<std::vector<float>> cols(n_outputs, std::vector<float>(n));
  output_spans out;
  // The entries of out refer to the vectors in cols, so these must keep their size and outlive the
  // calls that store through out.
  for (std::size_t k = 0; k < n_outputs; ++k) out[k] = cols[k];
  const predict_summary s = predict_scenarios(c, {per, m, rjb, v30, mech}, out);
  // The three failures are counted apart, each with the zero-based position of its first case: 2,
  // 3 and 4 here.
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
      // Failed scenarios are compared as well, so their NaN has to carry the same bits in both
      // paths. The member pointer in output_fields ties column k to its field in gm_outputs.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(one.*output_fields[k].member), std::bit_cast<std::uint32_t>(cols[k][i]))
          << i << " " << output_fields[k].name;
    }
  }
  // Only the outputs asked for are stored.
  std::vector<float> y(n, -1.0f), sigma(n, -1.0f);
  // Entries that are not set stay empty, which is how an output is marked as not wanted.
  output_spans two;
  two[output_index("y")] = y;
  // The vector called sigma receives expsiglny, the exponential of the deviation, and not the
  // output sigma.
  two[output_index("expsiglny")] = sigma;
  predict_scenarios(c, {per, m, rjb, v30, mech}, two);
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(y[i]), std::bit_cast<std::uint32_t>(cols[output_index("y")][i]));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(sigma[i]),
              std::bit_cast<std::uint32_t>(cols[output_index("expsiglny")][i]));
  }
  std::vector<float> short_col(n - 1);
  // The inputs must all have the same length; one period too few is refused with an exception.
  EXPECT_THROW(predict_scenarios(c, {short_col, m, rjb, v30, mech}, out), std::invalid_argument);
  // The status of each scenario, when asked for, is predict_scenario's; a
  // status span of another size is refused.
  std::vector<predict_status> status(n, predict_status::invalid_mechanism);
  predict_scenarios(c, {per, m, rjb, v30, mech}, two, status);
  for (std::size_t i = 0; i < n; ++i) {
    gm_outputs one;
    EXPECT_EQ(status[i], predict_scenario(c, per[i], m[i], rjb[i], v30[i], mech[i], one)) << i;
  }
  EXPECT_EQ(status[0], predict_status::ok);
  EXPECT_EQ(status[4], predict_status::invalid_mechanism);
  std::vector<predict_status> short_status(n - 1);
  EXPECT_THROW(predict_scenarios(c, {per, m, rjb, v30, mech}, two, short_status), std::invalid_argument);
  // The outputs of the scenarios found ok one after another, the rest of the
  // spans as they were.
  std::fill(y.begin(), y.end(), -1.0f);
  // The empty braces ask for no statuses. In this mode results are packed: scenarios 0, 1, 5 and 6
  // go to places 0, 1, 2 and 3, and places 4 to 6 keep the -1 filled in above.
  predict_scenarios(c, {per, m, rjb, v30, mech}, two, {}, output_places::ok_scenarios);
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // i walks the scenarios and k the packed places; k moves on only for an ok scenario, by the
    // statuses of the earlier call.
    if (status[i] != predict_status::ok) continue;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(y[k]), std::bit_cast<std::uint32_t>(cols[output_index("y")][i])) << i;
    ++k;
  }
  ASSERT_EQ(k, 4u);
  // Continues from k = 4, the first place past the packed results.
  for (; k < n; ++k) EXPECT_EQ(y[k], -1.0f) << k;
}

TEST(Predict, AGridGivesEachScenarioOfTheRow) {
  // grid_reference and grid_motion against the row's equation scenario by
  // scenario (kv_gm_row), on every target, for each mechanism; distances
  // that are not in order, and a magnitude at the hinge.
  const prepared_coeffs& c = example();
  // The last magnitude is the hinge of row 3, one of the rows tested below, so that row is
  // evaluated exactly where its magnitude term changes form.
  const std::vector<float> m = {4.0f, 5.5f, 6.75f, 8.0f, c.t.amh_gmpe[3]};
  const std::vector<float> rjb = {0.0f, 150.0f, 2.5f, 40.0f, 0.25f, 300.0f, 10.0f};
  // One value per pair of magnitude and distance: 5 * 7 = 35.
  std::vector<float> pga4nl(m.size() * rjb.size()), y(pga4nl.size());
  for (const lanes::target k : lanes::all_targets) {
    // A target that set_target refuses is passed over, so the test covers what the machine running
    // it can use.
    if (!lanes::set_target(k)) continue;
    for (std::int32_t mechindex = 1; mechindex <= n_mechanisms; ++mechindex) {
      // The reference motions do not depend on the row, so they are computed once per mechanism
      // and then read by grid_motion for each row. They must be filled before that call.
      grid_reference(c.t, m, rjb, mechindex, pga4nl);
      for (const std::int32_t row : {1, 3, c.t.nper_gmpe}) {
        const float v30 = 310.0f;
        // Fills y for the grid and returns a single expsiglny, as the deviation depends on row and
        // mechanism but not on magnitude or distance.
        const float expsig = grid_motion(c.t, row, v30, mechindex, m, rjb, pga4nl, y);
        for (std::size_t j = 0; j < m.size(); ++j) {
          for (std::size_t i = 0; i < rjb.size(); ++i) {
            char code[1] = {mechanism_letter(mechindex)};
            gm_outputs want;
            kv_gm_row(c.t, row, c.t.per_gmpe[row], m[j], rjb[i], code, v30, row_sigt(c.t, row, mechindex), want);
            // Distances run fastest: magnitude 2 and distance 3 are at 2 * 7 + 3 = 17.
            const std::size_t at = j * rjb.size() + i;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(pga4nl[at]), std::bit_cast<std::uint32_t>(want.pga4nl))
                << lanes::target_name(k) << " " << mechindex << " " << at;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(y[at]), std::bit_cast<std::uint32_t>(want.y))
                << lanes::target_name(k) << " " << mechindex << " row " << row << " " << at;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(expsig), std::bit_cast<std::uint32_t>(want.expsiglny));
          }
        }
      }
    }
  }
  // The chosen target stays in force between calls, so the loop's last choice is replaced before
  // the checks below and later tests.
  lanes::set_target(lanes::target::portable);
  // Sizes that are not the grid's, a mechanism or a row out of range.
  std::vector<float> short_y(y.size() - 1);
  EXPECT_THROW(grid_reference(c.t, m, rjb, 1, short_y), std::invalid_argument);
  EXPECT_THROW(grid_reference(c.t, m, rjb, 0, pga4nl), std::invalid_argument);
  EXPECT_THROW(grid_motion(c.t, 1, 300.0f, 1, m, rjb, pga4nl, short_y), std::invalid_argument);
  EXPECT_THROW(grid_motion(c.t, 1, 300.0f, 5, m, rjb, pga4nl, y), std::invalid_argument);
  // Rows 0 and nper_gmpe + 1 are the nearest values outside the valid range, so an off-by-one in
  // the range check shows up here.
  EXPECT_THROW(grid_motion(c.t, 0, 300.0f, 1, m, rjb, pga4nl, y), std::invalid_argument);
  EXPECT_THROW(grid_motion(c.t, c.t.nper_gmpe + 1, 300.0f, 1, m, rjb, pga4nl, y), std::invalid_argument);
  // An empty grid takes any mechanism.
  EXPECT_NO_THROW(grid_motion(c.t, 1, 300.0f, 0, m, {}, {}, {}));
}

TEST(Predict, ABadFileThrowsTheMessageAndWritesNothing) {
  testutil::temp_dir d;
  const std::string path = d.file("bad.txt", "title\nheading\n1 2 3 x\n");
  prepared_coeffs c;
  // Standard output is captured to show that the library reports the bad file through the
  // exception alone and prints nothing.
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
  // Twice as many failing loads as there are units: if even one unit were lost per failure, they
  // would run out halfway through.
  for (int k = 0; k < 2 * (unit_last - unit_first + 1); ++k) {
    EXPECT_THROW(load_prepared_coeffs(path, c), run_stopped);
  }
  // The same object that took all the failed loads must still accept a good file.
  EXPECT_NO_THROW(load_prepared_coeffs(GMPE_EXAMPLES_DIR "/coeffs.txt", c));
}

// output_index has to be the inverse of the table's order, and the inner loop compares each pair
// of members once. An unknown name gives n_outputs, one past the last entry, so a caller must
// check for it before indexing.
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
    // The code is a lower-case x and the message names X. The sigma of 0.5 is arbitrary, as the
    // stop is what matters.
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
    // Periods come from the table, and the letters below leave out N, so the scenarios avoid both
    // a missing period and an undefined normal fault.
    per[i] = c.t.per_gmpe[1 + gen() % static_cast<unsigned>(c.t.nper_gmpe)];
    m[i] = 4.0f + static_cast<float>(gen() % 450) / 100.0f;
    rjb[i] = static_cast<float>(gen() % 3000) / 10.0f;
    v30[i] = 150.0f + static_cast<float>(gen() % 1350);
    mech[i] = "USR"[gen() % 3];
  }
  // The inputs and the table are shared and only read; each call writes to the columns it is
  // given, so concurrent runs need no lock.
  auto run = [&](std::vector<std::vector<float>>& cols) {
    cols.assign(n_outputs, std::vector<float>(n));
    output_spans out;
    for (std::size_t k = 0; k < n_outputs; ++k) out[k] = cols[k];
    predict_scenarios(c, {per, m, rjb, v30, mech}, out);
  };
  std::vector<std::vector<float>> alone;
  run(alone);
  // Sized before the threads start: they hold references to its elements, which a later growth
  // would invalidate.
  std::vector<std::vector<std::vector<float>>> each(4);
  std::vector<std::thread> threads;
  for (auto& cols : each) threads.emplace_back([&run, &cols] { run(cols); });
  // All threads must have ended before their columns are read, and destroying a thread that was
  // not joined would terminate the program.
  for (std::thread& th : threads) th.join();
  for (const auto& cols : each) {
    for (std::size_t k = 0; k < n_outputs; ++k) {
      EXPECT_EQ(std::memcmp(cols[k].data(), alone[k].data(), n * sizeof(float)), 0) << "output " << k;
    }
  }
}

namespace {

// A state as coeffs_state writes it, built here byte by byte: the tag, the
// row count, then each row's 31 numbers, all little-endian.
std::string state_of(const std::vector<std::vector<float>>& rows, std::uint32_t count) {
  std::string s = "gmpe_coeffs 2\n";
  auto put = [&s](std::uint32_t v) {
    // Shifting puts the lowest byte first whatever the machine's own byte order: 3 becomes 03 00
    // 00 00.
    for (int k = 0; k < 4; ++k) s += static_cast<char>((v >> (8 * k)) & 0xffu);
  };
  // The count is given separately from the rows so that a test can make the two disagree.
  put(count);
  for (const auto& r : rows) {
    for (const float v : r) put(std::bit_cast<std::uint32_t>(v));
  }
  return s;
}

// A row of 31 numbers of the period: e1 to e4 -0.5 0.2 -0.7 0.1, the rest k/10.
std::vector<float> state_row(float per) {
  std::vector<float> r(31);
  // Each column starts with a value of its own, so a number read into the wrong place is noticed:
  // column 30, counted from 0, holds 3.0.
  for (std::size_t k = 0; k < r.size(); ++k) r[k] = static_cast<float>(k) / 10.0f;
  r[0] = per;
  r[1] = -0.5f, r[2] = 0.2f, r[3] = -0.7f, r[4] = 0.1f;
  r[18] = 760.0f;  // vref
  return r;
}

}  // namespace

TEST(CoeffsState, RebuildsTheLoadedTableFromItsRows) {
  const prepared_coeffs& c = example();
  const std::string s = coeffs_state(c);
  // The tag with its line end is 14 bytes, the count 4, and each row 31 * 4 = 124.
  ASSERT_EQ(s.size(), 14u + 4u + static_cast<std::size_t>(c.t.nper_gmpe) * 31u * 4u);
  prepared_coeffs back;
  coeffs_from_state(s, back);
  // Byte for byte the loaded table (the loader zeroes it first), but for the
  // stage-1 period, which the state does not hold.
  gmpe_coeffs want = c.t;
  want.per_pga4nl = 0.0f;
  // The comparison takes in the places past the last row too, so coeffs_from_state must leave the
  // unused part of the table zero.
  EXPECT_EQ(std::memcmp(&want, &back.t, sizeof want), 0);
  for (std::int32_t row = 1; row <= c.t.nper_gmpe; ++row) {
    EXPECT_EQ(std::memcmp(&c.rows[row], &back.rows[row], sizeof c.rows[row]), 0) << "row " << row;
  }
  EXPECT_EQ(coeffs_state(back), s);
}

TEST(CoeffsState, RowsInFileOrderAndTheReferenceSetFromTheLastPeriodZero) {
  auto first = state_row(0.0f), other = state_row(0.2f), last = state_row(0.0f);
  // The first row has 0.9 in this column, so 6.25 in amh_pga4nl below proves that the reference
  // set came from row 3.
  last[9] = 6.25f;  // amh
  prepared_coeffs c;
  coeffs_from_state(state_of({first, other, last}, 3), c);
  EXPECT_EQ(c.t.nper_gmpe, 3);
  EXPECT_EQ(c.t.indx_pga, 3);
  EXPECT_EQ(c.t.amh_pga4nl, 6.25f);
  EXPECT_EQ(c.t.vref[2], 760.0f);
  EXPECT_EQ(c.t.sigt_gmpe_m[2], 3.0f);
  std::int32_t row = 0;
  ASSERT_TRUE(find_index_per(0.0f, c.t, row));
  // The two rules for a repeated period differ: the reference set takes the last row of period 0,
  // a lookup the first.
  EXPECT_EQ(row, 1);  // a request for the period takes the first row
  ASSERT_TRUE(find_index_per(0.2f, c.t, row));
  EXPECT_EQ(row, 2);
}

TEST(CoeffsState, RefusesBytesThatAreNoState) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  auto with = [](float per, std::size_t col, float v) {
    auto r = state_row(per);
    r[col] = v;
    return r;
  };
  // Two rows make 14 + 4 + 2 * 124 = 266 bytes, the size that the cases cut or extend.
  const std::string good = state_of({state_row(0.0f), state_row(0.2f)}, 2);
  std::vector<std::vector<float>> too_many(121, state_row(0.0f));
  // reason is only the beginning of the expected text. Columns in the messages count from 1, so
  // column index 30 is reported as column 31. The huge count checks that the number of rows is
  // refused by its range before any size is worked out for the user.
  struct {
    const char* name;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"empty", "", "not the state of a coefficient table of this version (it begins \"\")"},
      {"an older version", "gmpe_coeffs 1\n" + good.substr(14), "not the state of a coefficient table"},
      {"no row count", good.substr(0, 16), "16 bytes: too short for the row count"},
      {"no rows", state_of({}, 0), "0 rows: a table has 1 to 120"},
      {"121 rows", state_of(too_many, 121), "121 rows: a table has 1 to 120"},
      {"a huge count", state_of({state_row(0.0f)}, 0xffffffffu), "4294967295 rows"},
      {"a row short", good.substr(0, good.size() - 4), "262 bytes for 2 rows, expected 266"},
      {"a byte more", good + "x", "267 bytes for 2 rows, expected 266"},
      {"more rows than counted", state_of({state_row(0.0f), state_row(0.2f)}, 1), "266 bytes for 1 rows"},
      {"a NaN period", state_of({state_row(0.0f), state_row(nan)}, 2),
       "row 2, column 1 (per): not a finite number"},
      {"an infinite sigt_m", state_of({with(0.0f, 30, inf)}, 1), "row 1, column 31 (sigt_m): not a finite number"},
      {"a NaN e3", state_of({with(0.0f, 3, -nan)}, 1), "row 1, column 4 (e3): not a finite number"},
      {"no period 0", state_of({state_row(0.1f), state_row(-1.0f)}, 2), "no row of period 0"},
  };
  for (const auto& k : cases) {
    prepared_coeffs c;
    // A row count that is not 0 beforehand, so the check at the end shows that a refused state
    // empties the table instead of leaving the old count.
    c.t.nper_gmpe = 7;
    try {
      coeffs_from_state(k.bytes, c);
      ADD_FAILURE() << k.name << ": no exception";
    } catch (const run_stopped& e) {
      EXPECT_EQ(e.status(), exit_input) << k.name;
      EXPECT_EQ(e.file(), "") << k.name;
      EXPECT_EQ(e.line(), 0) << k.name;
      EXPECT_EQ(e.reason().substr(0, k.reason.size()), k.reason) << k.name << ": " << e.reason();
      EXPECT_EQ(std::string(e.what()), "input error: coefficient table state: " + e.reason()) << k.name;
      EXPECT_EQ(c.t.nper_gmpe, 0) << k.name;
    }
  }
}

TEST(ClassifyScenarios, GiveClassifyScenariosResultsForABlock) {
  // A table whose periods include pairs that start their search at the same
  // slot (the second found one slot on), a repeated period (the first row
  // wins), period 0 and 10 s with normal faulting undefined; asked with
  // those, -0, NaN, periods no row has, and every mechanism index from -1 to
  // 5, more scenarios than a block.
  gmpe_coeffs t{};
  std::vector<float> pers = {0.0f, 0.2f, 1.0f, 10.0f, 0.2f};
  // Periods sharing a slot with 0.2 and with 1.0.
  for (const float base : {0.2f, 1.0f}) {
    // Adding 1 to the bits of a positive float gives the next larger one. The search goes on until
    // two neighbours fall in the same slot as the base, which adds four periods to the five above.
    std::uint32_t bits = std::bit_cast<std::uint32_t>(base);
    for (int found = 0; found < 2;) {
      const float p = std::bit_cast<float>(++bits);
      if (period_slot(p) == period_slot(base)) {
        pers.push_back(p);
        ++found;
      }
    }
  }
  t.nper_gmpe = static_cast<std::int32_t>(pers.size());
  for (std::size_t r = 0; r < pers.size(); ++r) t.per_gmpe[r + 1] = pers[r];
  t.e_gmpe[4][2] = 999.99f;  // normal faulting undefined at the 10 s row
  // Has to follow the filling of nper_gmpe and per_gmpe, as the index is built from them and the
  // lookups go through it.
  index_periods(t);
  std::vector<float> asked = pers;
  for (const float p : {-0.0f, std::numeric_limits<float>::quiet_NaN(), 0.3f, -1.0f, 7.0f}) asked.push_back(p);
  std::vector<float> per;
  std::vector<std::int32_t> mech;
  // 14 periods, 7 mechanism indices and 3 rounds make 294 scenarios, so the call crosses the
  // boundary at 128 more than once.
  for (int rep = 0; rep < 3; ++rep) {
    for (const float p : asked) {
      for (std::int32_t k = -1; k <= 5; ++k) {
        per.push_back(p);
        mech.push_back(k);
      }
    }
  }
  ASSERT_GT(per.size(), 128u);
  std::vector<scenario_class> got(per.size());
  classify_scenarios(t, per.data(), mech.data(), per.size(), got.data());
  std::size_t second_slot = 0;
  for (std::size_t i = 0; i < per.size(); ++i) {
    const scenario_class want = classify_scenario(t, per[i], mech[i]);
    EXPECT_EQ(got[i].status, want.status) << i << " per " << per[i] << " mech " << mech[i];
    EXPECT_EQ(got[i].index_per, want.index_per) << i;
    EXPECT_EQ(got[i].mechindex, want.mechindex) << i;
    // Counts the periods that were found although their first slot names another row, that is,
    // those that needed a further step.
    if (want.index_per > 0 && t.per_index[period_slot(per[i])] != want.index_per) ++second_slot;
  }
  EXPECT_GT(second_slot, 0u);  // the search went on past the first slot
  // Each period takes 7 places starting with mechanism -1, so mechanism k of period 3, the 10 s
  // one, is at 3 * 7 + 1 + k.
  EXPECT_EQ(got[3 * 7 + 1 + mech_normal].status, scenario_status::normal_fault_undefined);  // 10 s, N
}

TEST(FindIndexPer, EndsWhateverTheIndexHolds) {
  // A damaged table: no empty slot, and slots that name rows the table has not.
  gmpe_coeffs t{};
  t.nper_gmpe = 1;
  t.per_gmpe[1] = 5.0f;
  std::int32_t row = -1;
  // 1 names the table's only row and 2 the row just after it; 200 and -3 are outside the 1 to 120
  // rows a table can have. With each slot the same, the search meets no empty slot to end on and
  // needs a limit of its own.
  for (const std::int16_t held : {std::int16_t{1}, std::int16_t{2}, std::int16_t{200}, std::int16_t{-3}}) {
    t.per_index.fill(held);
    EXPECT_FALSE(find_index_per(0.2f, t, row)) << held;
    EXPECT_EQ(find_index_per(5.0f, t, row), held == 1) << held;
  }
  // The first round set row to 1, and the searches that failed afterwards left it alone.
  EXPECT_EQ(row, 1);
  // An index made of the rows has empty slots; a NaN period finds nothing.
  t.per_gmpe[1] = std::numeric_limits<float>::quiet_NaN();
  index_periods(t);
  // NaN is unequal even to itself, so the row holding it cannot match and the search has to end at
  // an empty slot.
  EXPECT_FALSE(find_index_per(t.per_gmpe[1], t, row));
}
