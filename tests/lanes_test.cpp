// The lanes: every target the processor has gives, for every scenario and
// every output, the bits of the portable path (the scalar stages, scenario by
// scenario), and the lanes' elementary functions give the scalar functions'
// bits.  The scalar path is the reference: it is what casetab and the sweeps
// print, checked against MPFR-derived values elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "coeffs/coeffs.h"
#include "common/elementary.h"
#include "lanes.h"
#include "predict.h"

using namespace gmpe;

namespace {

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

// Restores the target in use when a test is done with forcing others.
struct target_guard {
  lanes::target saved = lanes::active_target();
  ~target_guard() { lanes::set_target(saved); }
};

std::vector<lanes::target> supported_targets() {
  std::vector<lanes::target> ks;
  for (const lanes::target k : lanes::all_targets) {
    if (lanes::target_supported(k)) ks.push_back(k);
  }
  return ks;
}

// The example file, and a copy edited for the edge branches: rows whose a1
// equals a2, rows whose levels put pga4nl below, between and above them for
// ordinary scenarios, a strike-slip term marked unavailable (0), and the
// reference set's reverse term unavailable too.
prepared_coeffs example_coeffs() {
  prepared_coeffs c;
  load_prepared_coeffs(GMPE_EXAMPLES_DIR "/coeffs.txt", c);
  return c;
}
prepared_coeffs edited_coeffs() {
  prepared_coeffs c = example_coeffs();
  gmpe_coeffs& t = c.t;
  for (std::int32_t row = 1; row <= t.nper_gmpe; ++row) {
    switch (row % 4) {
      case 0:
        t.a2[row] = t.a1[row];  // no smoothing
        break;
      case 1:
        t.a1[row] = 0.001f, t.pga_low[row] = 0.0005f, t.a2[row] = 0.3f;  // mostly between
        break;
      case 2:
        t.a1[row] = 0.2f, t.pga_low[row] = 0.1f, t.a2[row] = 0.5f;  // mostly below
        break;
      default:
        break;
    }
    if (row % 5 == 0) t.e_gmpe[row][1] = 0.0f;  // S unavailable: 9.99
  }
  t.e_pga4nl[3] = 0.0f;  // R unavailable in the reference set
  prepare_coeffs(c);
  return c;
}

// Random scenarios with the values at the branches' edges mixed in.
struct scenario_set {
  std::vector<float> per, m, rjb, v30;
  std::vector<char> mech;
  scenario_spans spans() const { return {per, m, rjb, v30, mech}; }
};

scenario_set random_scenarios(const gmpe_coeffs& t, std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<float> periods;
  for (std::int32_t row = 1; row <= t.nper_gmpe; ++row) periods.push_back(t.per_gmpe[row]);
  periods.push_back(0.123f);  // no such row
  const float v30_edges[] = {179.99998f, 180.0f, 180.00002f, 299.99997f, 300.0f,  300.00003f, 759.99994f,
                             760.0f,     760.0001f, 520.0f,  170.0f,     1500.0f, 0.0f,       -5.0f,
                             nan_f,      inf_f};
  const float m_edges[] = {6.75f, 8.5f, 4.5f, nan_f, 0.0f, 12.0f};
  const float rjb_edges[] = {0.0f, 1.0f, 1000.0f, inf_f, nan_f, 1e-30f};
  const char mechs[] = {'U', 'S', 'N', 'R', 'u', 's', 'n', 'r', 'X', ' '};
  scenario_set s;
  for (std::size_t i = 0; i < n; ++i) {
    const auto pick = [&](std::size_t size) { return static_cast<std::size_t>(rng() % size); };
    s.per.push_back(periods[pick(periods.size())]);
    s.m.push_back(rng() % 50 == 0 ? m_edges[pick(std::size(m_edges))] : 3.0f + 6.0f * u(rng));
    s.rjb.push_back(rng() % 50 == 0 ? rjb_edges[pick(std::size(rjb_edges))] : 300.0f * u(rng) * u(rng));
    s.v30.push_back(rng() % 4 == 0 ? v30_edges[pick(std::size(v30_edges))] : 100.0f + 1900.0f * u(rng));
    s.mech.push_back(rng() % 40 == 0 ? mechs[8 + pick(2)] : mechs[pick(8)]);
  }
  return s;
}

// The same float: the same bits, or both NaN.  Which of two NaN operands an
// operation passes on (and so the sign of a NaN result) is the compiler's
// choice of operand order, in the scalar code as much as in the lanes; no
// program writes a NaN's sign or payload.
bool same_float(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) || (a != a && b != b);
}

struct output_set {
  std::vector<std::vector<float>> values;
  predict_summary summary;
};

// predict_scenarios over s under target k, in pieces of the sizes the
// Python package and odd callers use, on several threads.
output_set predict_under(lanes::target k, const prepared_coeffs& c, const scenario_set& s) {
  EXPECT_TRUE(lanes::set_target(k));
  const std::size_t n = s.per.size();
  output_set r;
  r.values.assign(n_outputs, std::vector<float>(n));
  const std::size_t piece = 4093;  // not a multiple of any lane count
  const std::size_t n_pieces = (n + piece - 1) / piece;
  std::vector<predict_summary> summaries(n_pieces);
  auto run = [&](std::size_t first_piece, std::size_t stride) {
    for (std::size_t p = first_piece; p < n_pieces; p += stride) {
      const std::size_t begin = p * piece, count = std::min(piece, n - begin);
      const scenario_spans in{{s.per.data() + begin, count},
                              {s.m.data() + begin, count},
                              {s.rjb.data() + begin, count},
                              {s.v30.data() + begin, count},
                              {s.mech.data() + begin, count}};
      output_spans out;
      for (std::size_t f = 0; f < n_outputs; ++f) out[f] = {r.values[f].data() + begin, count};
      summaries[p] = predict_scenarios(c, in, out);
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t w = 1; w < 4; ++w) threads.emplace_back(run, w, 4);
  run(0, 4);
  for (std::thread& th : threads) th.join();
  r.summary = {};
  for (std::size_t p = 0; p < n_pieces; ++p) {
    r.summary.invalid_mechanism += summaries[p].invalid_mechanism;
    r.summary.period_not_found += summaries[p].period_not_found;
    r.summary.normal_fault_undefined += summaries[p].normal_fault_undefined;
  }
  return r;
}

// Which branch of the nonlinear site factor scenario i took, by the portable
// results: 0 a1 == a2, 1 pga4nl <= a1, 2 between, 3 above a2.
int site_branch(const gmpe_coeffs& t, const scenario_set& s, const output_set& o, std::size_t i) {
  std::int32_t row = 0;
  if (!find_index_per(s.per[i], t, row)) return -1;
  const float pga = o.values[output_index("pga4nl")][i];
  if (t.a1[row] == t.a2[row]) return 0;
  if (pga <= t.a1[row]) return 1;
  if (pga <= t.a2[row]) return 2;
  return 3;
}

}  // namespace

TEST(Predict, EveryTargetGivesTheBitsOfThePortablePath) {
  const target_guard guard;
  const std::vector<lanes::target> targets = supported_targets();
  // The scenarios reach every branch of the site terms (over the two tables)
  // and every failure.
  bool branch_seen[4] = {}, slope_seen[4] = {};
  for (const prepared_coeffs& c : {example_coeffs(), edited_coeffs()}) {
    const scenario_set s = random_scenarios(c.t, 60000, 7);
    const output_set want = predict_under(lanes::target::portable, c, s);
    for (std::size_t i = 0; i < s.per.size(); ++i) {
      const int b = site_branch(c.t, s, want, i);
      if (b >= 0 && want.values[0][i] == want.values[0][i]) branch_seen[b] = true;
      const float v30 = s.v30[i];
      slope_seen[v30 < 180.0f ? 0 : v30 < 300.0f ? 1 : v30 < 760.0f ? 2 : 3] = true;
    }
    EXPECT_GT(want.summary.invalid_mechanism, 0u);
    EXPECT_GT(want.summary.period_not_found, 0u);
    EXPECT_GT(want.summary.normal_fault_undefined, 0u);
    for (const lanes::target k : targets) {
      SCOPED_TRACE(std::string(lanes::target_name(k)));
      const output_set got = predict_under(k, c, s);
      EXPECT_EQ(got.summary.invalid_mechanism, want.summary.invalid_mechanism);
      EXPECT_EQ(got.summary.period_not_found, want.summary.period_not_found);
      EXPECT_EQ(got.summary.normal_fault_undefined, want.summary.normal_fault_undefined);
      for (std::size_t f = 0; f < n_outputs; ++f) {
        std::size_t differ = 0, first = 0;
        for (std::size_t i = 0; i < s.per.size(); ++i) {
          if (!same_float(got.values[f][i], want.values[f][i])) {
            if (differ++ == 0) first = i;
          }
        }
        EXPECT_EQ(differ, 0u) << output_fields[f].name << ", first at scenario " << first << ": per "
                              << s.per[first] << " m " << s.m[first] << " rjb " << s.rjb[first] << " v30 "
                              << s.v30[first] << " mech " << s.mech[first];
      }
    }
  }
  for (int b = 0; b < 4; ++b) {
    EXPECT_TRUE(branch_seen[b]) << "site factor branch " << b;
    EXPECT_TRUE(slope_seen[b]) << "nonlinear slope branch " << b;
  }
}

TEST(Predict, EveryTargetAtTheSmoothingThresholds) {
  // pga4nl does not depend on the row: rows whose a1 or a2 is exactly the
  // pga4nl of a scenario, or the float either side of it, put that scenario
  // on each side of each comparison of the nonlinear site factor.
  const target_guard guard;
  ASSERT_TRUE(lanes::set_target(lanes::target::portable));
  prepared_coeffs c = example_coeffs();
  gmpe_coeffs& t = c.t;
  const float m = 6.3f, rjb = 17.0f;
  gm_outputs ref;
  ASSERT_EQ(predict_scenario(c, 0.0f, m, rjb, 400.0f, 'S', ref), predict_status::ok);
  const float pga = ref.pga4nl;
  const float at[] = {std::nextafter(pga, 0.0f), pga, std::nextafter(pga, inf_f)};
  std::vector<std::int32_t> rows;  // the spectral rows, edited
  for (std::int32_t row = 1; row <= t.nper_gmpe && rows.size() < 7; ++row) {
    if (t.per_gmpe[row] > 0.0f) rows.push_back(row);
  }
  ASSERT_EQ(rows.size(), 7u);
  for (std::size_t j = 0; j < 3; ++j) {
    // a1 at the threshold (below it the factor is held), then a2 (above it
    // the power of the shaking)
    t.a1[rows[j]] = at[j], t.pga_low[rows[j]] = at[j] * 0.5f, t.a2[rows[j]] = at[j] * 4.0f;
    t.a1[rows[3 + j]] = at[j] * 0.25f, t.pga_low[rows[3 + j]] = at[j] * 0.125f, t.a2[rows[3 + j]] = at[j];
  }
  t.a1[rows[6]] = t.a2[rows[6]] = t.pga_low[rows[6]] = pga;  // a1 == a2 == pga_low == pga4nl
  prepare_coeffs(c);
  scenario_set s;
  for (const std::int32_t row : rows) {
    for (const float v30 : {179.99998f, 180.0f, 250.0f, 300.0f, 500.0f, 760.0f, 1000.0f}) {
      s.per.push_back(t.per_gmpe[row]);
      s.m.push_back(m);
      s.rjb.push_back(rjb);
      s.v30.push_back(v30);
      s.mech.push_back('S');
    }
  }
  const output_set want = predict_under(lanes::target::portable, c, s);
  // Every side of every threshold was taken.
  for (std::size_t j = 0; j < 3; ++j) {
    const std::size_t lane_a1 = j * 7, lane_a2 = (3 + j) * 7;
    EXPECT_EQ(site_branch(t, s, want, lane_a1), j == 0 ? 2 : 1) << j;
    EXPECT_EQ(site_branch(t, s, want, lane_a2), j == 0 ? 3 : 2) << j;
  }
  EXPECT_EQ(site_branch(t, s, want, 6 * 7), 0);
  for (const lanes::target k : supported_targets()) {
    SCOPED_TRACE(std::string(lanes::target_name(k)));
    const output_set got = predict_under(k, c, s);
    for (std::size_t f = 0; f < n_outputs; ++f) {
      for (std::size_t i = 0; i < s.per.size(); ++i) {
        EXPECT_TRUE(same_float(got.values[f][i], want.values[f][i]))
            << output_fields[f].name << " at row " << rows[i / 7] << ", v30 " << s.v30[i];
      }
    }
  }
}

TEST(Predict, LanesStoreOnlyTheOutputsAskedFor) {
  const target_guard guard;
  const prepared_coeffs c = example_coeffs();
  const scenario_set s = random_scenarios(c.t, 1000, 11);
  for (const lanes::target k : supported_targets()) {
    SCOPED_TRACE(std::string(lanes::target_name(k)));
    ASSERT_TRUE(lanes::set_target(k));
    const output_set all = predict_under(k, c, s);
    std::vector<float> y(s.per.size(), -1.0f), fs(s.per.size(), -1.0f);
    output_spans out;
    out[output_index("y")] = y;
    out[output_index("fs")] = fs;
    predict_scenarios(c, s.spans(), out);
    for (std::size_t i = 0; i < s.per.size(); ++i) {
      EXPECT_TRUE(same_float(y[i], all.values[output_index("y")][i])) << i;
      EXPECT_TRUE(same_float(fs[i], all.values[output_index("fs")][i])) << i;
    }
  }
}

TEST(Lanes, GMPE_SIMDNamesTheTargets) {
  EXPECT_EQ(lanes::target_name(lanes::target::portable), "portable");
  EXPECT_EQ(lanes::target_name(lanes::target::avx2), "avx2");
  EXPECT_EQ(lanes::target_name(lanes::target::avx512), "avx512");
  EXPECT_TRUE(lanes::target_supported(lanes::target::portable));
  EXPECT_TRUE(lanes::target_supported(lanes::active_target()));
}

namespace {

// Arguments for the one-argument functions: every kind of float (random bit
// patterns: NaN, infinities, subnormals, negatives), the ranges the equation
// uses, and the ends of the fast paths' ranges.
std::vector<float> one_argument_cases(lanes::function f) {
  std::vector<float> x = {0.0f, -0.0f, 1.0f, -1.0f, inf_f, -inf_f, nan_f, 0x1p-149f, 0x1p-126f,
                          0x1.fffffep127f, 2.0f, 0.5f, 10.0f, 0.1f};
  if (f == lanes::function::exp) {
    for (const float v : {88.72283f, 88.72284f, 89.0f, 89.00001f, -87.33655f, -103.27893f, -103.97208f, -104.0f,
                          -103.99999f, 0x1p-30f, -0x1p-30f}) {
      x.push_back(v);
      x.push_back(std::nextafter(v, inf_f));
      x.push_back(std::nextafter(v, -inf_f));
    }
  }
  std::mt19937 rng(23);
  for (std::size_t i = 0; i < 200000; ++i) x.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(rng())));
  std::uniform_real_distribution<float> u(-20.0f, 20.0f), v(0.0f, 4.0f);
  for (std::size_t i = 0; i < 400000; ++i) x.push_back(f == lanes::function::exp ? u(rng) : v(rng));
  return x;
}

}  // namespace

TEST(Lanes, ElementaryFunctionsGiveTheScalarBits) {
  for (const lanes::function f : {lanes::function::exp, lanes::function::log, lanes::function::log10}) {
    const std::vector<float> x = one_argument_cases(f);
    std::vector<float> want(x.size()), got(x.size());
    lanes::elementary(lanes::target::portable, f, x.data(), nullptr, want.data(), x.size());
    for (const lanes::target k : supported_targets()) {
      SCOPED_TRACE(std::string(lanes::target_name(k)) + ", function " + std::to_string(static_cast<int>(f)));
      lanes::elementary(k, f, x.data(), nullptr, got.data(), x.size());
      std::size_t differ = 0;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::bit_cast<std::uint32_t>(got[i]) != std::bit_cast<std::uint32_t>(want[i]) && differ++ < 5) {
          ADD_FAILURE() << "at x = " << std::hexfloat << x[i] << ": " << got[i] << ", not " << want[i];
        }
      }
      EXPECT_EQ(differ, 0u);
    }
  }
}

TEST(Lanes, PowGivesTheScalarBits) {
  // Exact and midpoint results (powers of 2, squares, integer and eighth
  // exponents), results that overflow and underflow, the special cases, and
  // random pairs of the ranges the equation uses (10^z, (pga / 0.1)^bnl).
  std::vector<float> x, y;
  const float xs[] = {1.0f, 2.0f, 0.5f, 4.0f, 0x1p-149f, 0x1p-127f, 9.0f, 16.0f, 10.0f, 0.1f, 4097.0f, 1.5f,
                      0.0f, -0.0f, -2.0f, -8.0f, inf_f, -inf_f, nan_f, 0x1.fffffep127f, 1.0000001f, 0.99999994f};
  const float ys[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1.5f, 2.0f, 0.125f, 0.375f, 3.0f, 15.875f, 16.0f, -0.5f,
                      -3.0f, 0.3f, -0.3f, 127.0f, 128.0f, -149.0f, -150.0f, 1e6f, -1e6f, inf_f, -inf_f, nan_f,
                      0x1p24f, 0x1p-30f};
  for (const float a : xs) {
    for (const float b : ys) {
      x.push_back(a);
      y.push_back(b);
    }
  }
  std::mt19937 rng(31);
  std::uniform_real_distribution<float> z(-3.0f, 3.0f), base(1e-4f, 60.0f), slope(-0.7f, 0.0f);
  for (std::size_t i = 0; i < 300000; ++i) {
    x.push_back(10.0f);
    y.push_back(z(rng));
    x.push_back(base(rng));
    y.push_back(slope(rng));
    x.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(rng())));
    y.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(rng()) & 0xc1ffffffu));  // |y| below 32
  }
  std::vector<float> want(x.size()), got(x.size());
  lanes::elementary(lanes::target::portable, lanes::function::pow, x.data(), y.data(), want.data(), x.size());
  for (const lanes::target k : supported_targets()) {
    SCOPED_TRACE(std::string(lanes::target_name(k)));
    lanes::elementary(k, lanes::function::pow, x.data(), y.data(), got.data(), x.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (std::bit_cast<std::uint32_t>(got[i]) != std::bit_cast<std::uint32_t>(want[i]) && differ++ < 5) {
        ADD_FAILURE() << "at x = " << std::hexfloat << x[i] << ", y = " << y[i] << ": " << got[i] << ", not "
                      << want[i];
      }
    }
    EXPECT_EQ(differ, 0u);
  }
}

TEST(Lanes, HardCasesTakeTheScalarFunction) {
  // Arguments whose fast path cannot decide the rounding (the result lies
  // too near the midpoint of two floats for the fast path's error bound): the
  // lane gives the argument to the scalar function, which decides it.  Found
  // by searching every float for log, log10 and exp, and random pairs of the
  // equation's kinds for pow.  The lanes beside each hard case hold 1,
  // which the fast path decides.
  struct hard_case {
    lanes::function f;
    float x, y;
  };
  const hard_case cases[] = {
      {lanes::function::log, 0x1.addc8ap+1f, 0}, {lanes::function::log, 0x1.2f1fd6p+3f, 0},
      {lanes::function::log, 0x1.8aa6f2p+0f, 0}, {lanes::function::log, 0x1.a6c9aep+0f, 0},
      {lanes::function::log, 0x1.566842p-3f, 0}, {lanes::function::log, 0x1.55c90ep-123f, 0},
      {lanes::function::log, 0x1.5f313ap+42f, 0}, {lanes::function::log10, 0x1.f451d2p+5f, 0},
      {lanes::function::log10, 0x1.bfbc36p-1f, 0}, {lanes::function::log10, 0x1.0f399cp+7f, 0},
      {lanes::function::log10, 0x1.d2b98p-7f, 0},  {lanes::function::log10, 0x1.24e3b2p+20f, 0},
      {lanes::function::log10, 0x1.4be4b2p-123f, 0}, {lanes::function::exp, 0x1.036492p+1f, 0},
      {lanes::function::exp, 0x1.62b666p+1f, 0},   {lanes::function::exp, 0x1.bae196p+2f, 0},
      {lanes::function::exp, 0x1.97f0f6p+4f, 0},   {lanes::function::exp, 0x1.cce332p+0f, 0},
      {lanes::function::exp, 0x1.112856p+6f, 0},   {lanes::function::exp, 0x1.344e9cp-5f, 0},
      {lanes::function::exp, -0x1.7acc62p+3f, 0},  {lanes::function::exp, -0x1.d2259ap+3f, 0},
      {lanes::function::exp, -0x1.7f4296p+0f, 0},  {lanes::function::exp, -0x1.f02a66p+1f, 0},
      {lanes::function::pow, 0x1.af6878p+5f, -0x1.186b68p-3f},
      {lanes::function::pow, 0x1.6e8a5p+5f, -0x1.7a43c8p-2f},
      {lanes::function::pow, 0x1.f4d61ap+2f, -0x1.a92414p-3f},
  };
  for (const lanes::target k : supported_targets()) {
    if (k == lanes::target::portable) continue;
    SCOPED_TRACE(std::string(lanes::target_name(k)));
    for (const hard_case& h : cases) {
      float want = 0.0f, got = 0.0f;
      lanes::elementary(lanes::target::portable, h.f, &h.x, &h.y, &want, 1);
      EXPECT_EQ(lanes::elementary(k, h.f, &h.x, &h.y, &got, 1), 1u) << std::hexfloat << h.x << " " << h.y;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want))
          << std::hexfloat << h.x << " " << h.y << ": " << got << ", not " << want;
    }
  }
}

TEST(Lanes, OrdinaryArgumentsStayOnTheFastPath) {
  // The vector fast path decides nearly every argument of the equation's
  // ranges: the scalar function is the exception.
  std::mt19937 rng(41);
  std::uniform_real_distribution<float> ex(-10.0f, 10.0f), lg(1e-3f, 1e3f), z(-3.0f, 3.0f);
  const std::size_t n = 100000;
  std::vector<float> x(n), y(n), out(n);
  for (const lanes::target k : supported_targets()) {
    if (k == lanes::target::portable) continue;
    SCOPED_TRACE(std::string(lanes::target_name(k)));
    for (const lanes::function f :
         {lanes::function::exp, lanes::function::log, lanes::function::log10, lanes::function::pow}) {
      for (std::size_t i = 0; i < n; ++i) {
        x[i] = f == lanes::function::exp ? ex(rng) : f == lanes::function::pow ? lg(rng) : lg(rng);
        y[i] = z(rng);
      }
      EXPECT_LT(lanes::elementary(k, f, x.data(), y.data(), out.data(), n), n / 1000)
          << "function " << static_cast<int>(f);
    }
  }
}

TEST(Lanes, SweepLinesGiveTheBitsOfTheSharedStages) {
  // A sweep's lines: the period terms of a row with the site term below a1
  // prepared (kv_gm_period_low_shaking), the reference motion and distance
  // part of each scenario, then kv_gm_row_at_distance scenario by scenario
  // (what the sweeps did before the lanes) against lanes::at_distance under
  // each target.  Both coefficient tables, so every branch of the site factor.
  const target_guard guard;
  std::mt19937 rng(43);
  std::uniform_real_distribution<float> mag(3.0f, 9.0f), dist(0.0f, 400.0f);
  std::size_t lines = 0;
  for (const prepared_coeffs& c : {example_coeffs(), edited_coeffs()}) {
    const gmpe_coeffs& t = c.t;
    for (std::int32_t row = 1; row <= t.nper_gmpe; ++row) {
      for (const float v30 : {150.0f, 180.0f, 250.0f, 299.99997f, 300.0f, 520.0f, 760.0f, 1200.0f}) {
        const std::int32_t mechindex = 1 + static_cast<std::int32_t>(rng() % 4);
        char mech[1] = {mechanism_letter(mechindex)};
        period_constants pc;
        kv_gm_row_constants(t, row, pc);
        period_terms pt;
        kv_gm_period_terms(pc, v30, row_sigt(t, row, mechindex), pt);
        kv_gm_period_low_shaking(pt);
        const std::size_t n = 1 + rng() % 150;
        std::vector<float> pga(n), m(n), l(n), dr(n), want(n), got(n);
        for (std::size_t i = 0; i < n; ++i) {
          m[i] = i == 0 ? 6.75f : mag(rng);
          const float rjb = i == 1 ? 0.0f : dist(rng);
          reference_motion rm;
          kv_gm_row_reference(t, m[i], rjb, mech, rm);
          distance_terms dt;
          kv_gm_row_distance(t, row, rjb, dt);
          gm_outputs o;
          kv_gm_row_at_distance(t, row, pt, rm, dt, m[i], o);
          pga[i] = rm.pga4nl, l[i] = dt.l, dr[i] = dt.dr, want[i] = o.y;
        }
        const lanes::row_line line{&t,        row,      mechindex, &pt,      c.rows[static_cast<std::size_t>(row)].ln_low_ref,
                                   pga.data(), m.data(), l.data(),  dr.data(), n};
        for (const lanes::target k : supported_targets()) {
          ASSERT_TRUE(lanes::set_target(k));
          lanes::at_distance(line, got.data());
          for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(want[i]))
                << lanes::target_name(k) << ": row " << row << ", v30 " << v30 << ", mechanism " << mech[0]
                << ", m " << m[i] << ", pga4nl " << pga[i];
          }
        }
        ++lines;
      }
    }
  }
  EXPECT_GT(lines, 300u);
}

TEST(Lanes, DestinationsTakeTheElementsListedInAnyOrder) {
  // Scenario j goes to element at[j]: a list that does not increase (here a
  // reversal within pairs, and a span that happens to end count - 1 after
  // its start) puts each scenario where it says, on every target.
  const target_guard guard;
  const prepared_coeffs c = example_coeffs();
  const scenario_set s = random_scenarios(c.t, 300, 5);
  std::vector<std::int32_t> row, mechindex;
  std::vector<float> m, rjb, v30;
  for (std::size_t i = 0; i < s.per.size(); ++i) {
    const char code[1] = {s.mech[i]};
    const scenario_class k = classify_scenario(c.t, s.per[i], mechanism_index(code));
    if (k.status != scenario_status::ok) continue;
    row.push_back(k.index_per), mechindex.push_back(k.mechindex);
    m.push_back(s.m[i]), rjb.push_back(s.rjb[i]), v30.push_back(s.v30[i]);
  }
  const std::size_t n = row.size();
  std::vector<std::size_t> at(n);
  for (std::size_t j = 0; j < n; ++j) at[j] = (j % 4 == 1 || j % 4 == 2) ? (j ^ 3) : j;  // 0 2 1 3 4 6 5 7 ...
  for (std::size_t j = n - n % 4; j < n; ++j) at[j] = j;  // a last group short of 4 kept in place
  const lanes::scenarios in{row.data(), mechindex.data(), m.data(), rjb.data(), v30.data(), n};
  const std::size_t y = output_index("y");
  for (const lanes::target k : supported_targets()) {
    SCOPED_TRACE(std::string(lanes::target_name(k)));
    ASSERT_TRUE(lanes::set_target(k));
    std::vector<float> straight(n), listed(n, -1.0f);
    lanes::destinations d{};
    d.to[y] = straight.data();
    lanes::evaluate(c, in, d);
    d.to[y] = listed.data();
    d.at = at.data();
    lanes::evaluate(c, in, d);
    for (std::size_t j = 0; j < n; ++j) EXPECT_TRUE(same_float(listed[at[j]], straight[j])) << j;
  }
}
