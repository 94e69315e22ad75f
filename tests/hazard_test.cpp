// Probabilities of exceedance and hazard curves (hazard.h) against MPFR:
// the three forms of the distribution from the same double deviates, the
// curves from the same float ln_y and sigma (predict_scenario, one pair at a
// time), their exact sums term by term, and their bits whatever the order of
// the ruptures, the threads and the blocks.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/exact_sum.h"
#include "common/hazard_math.h"
#include "hazard.h"
#include "lanes.h"
#include "pool.h"
#include "predict.h"

namespace {

using gmpe::exceedance;
using gmpe::truncation_side;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (a != a && b != b);
}

// P(Y > x) from a double deviate at 160 bits: Φ(t) = erfc(-t/sqrt 2) / 2.
class mp_exceedance {
 public:
  mp_exceedance() {
    mpfr_set_emin(mpfr_get_emin_min());
    mpfr_set_emax(mpfr_get_emax_max());
    mpfr_inits2(160, a_, b_, c_, r2_, static_cast<mpfr_ptr>(nullptr));
    mpfr_sqrt_ui(r2_, 2, MPFR_RNDN);
  }
  ~mp_exceedance() { mpfr_clears(a_, b_, c_, r2_, static_cast<mpfr_ptr>(nullptr)); }
  mp_exceedance(const mp_exceedance&) = delete;
  mp_exceedance& operator=(const mp_exceedance&) = delete;

  // into y: P for eps, cut at n (infinity: none) on the side.
  void p(mpfr_t y, double eps, double n, truncation_side side) {
    if (n == inf) return sf(y, eps);
    if (eps >= n) return mpfr_set_zero(y, 1);
    if (side == truncation_side::both) {
      if (eps <= -n) return (void)mpfr_set_ui(y, 1, MPFR_RNDN);
      cdf(a_, n);
      cdf(b_, eps);
      mpfr_sub(b_, a_, b_, MPFR_RNDN);  // Φ(n) - Φ(eps)
      mpfr_mul_2ui(a_, a_, 1, MPFR_RNDN);
      mpfr_sub_ui(a_, a_, 1, MPFR_RNDN);  // 2 Φ(n) - 1
      mpfr_div(y, b_, a_, MPFR_RNDN);
    } else {
      sf(a_, n);
      sf(b_, eps);
      mpfr_sub(b_, b_, a_, MPFR_RNDN);
      mpfr_ui_sub(a_, 1, a_, MPFR_RNDN);
      mpfr_div(y, b_, a_, MPFR_RNDN);
    }
  }
  double p(double eps, double n, truncation_side side) {
    mpfr_t y;
    mpfr_init2(y, 160);
    p(y, eps, n, side);
    const double v = mpfr_get_d(y, MPFR_RNDN);
    mpfr_clear(y);
    return v;
  }

 private:
  void sf(mpfr_t y, double t) {  // Φc(t) = erfc(t / sqrt 2) / 2
    mpfr_set_d(c_, t, MPFR_RNDN);
    mpfr_div(c_, c_, r2_, MPFR_RNDN);
    mpfr_erfc(y, c_, MPFR_RNDN);
    mpfr_div_2ui(y, y, 1, MPFR_RNDN);
  }
  void cdf(mpfr_t y, double t) { sf(y, -t); }

  mpfr_t a_, b_, c_, r2_;
};

// The double deviates of interest for a cut at n: both sides of 0, of the
// pieces of Φc, of the cuts and of the tails.
std::vector<double> deviates(double n) {
  std::vector<double> e = {0.0, -0.0, 1e-300, -1e-300, 0.25, -0.25, 0.5, -0.5, 0.75, -0.999, 1.5, -2.5, 3.5,
                           -4.75, 7.9, 8.0, 11.0, 20.0, 37.5, 38.0, 38.49, 38.5, 40.0, -8.9, -9.0, -9.5, -40.0};
  for (const double c : {n, -n}) {
    if (c == inf || c == -inf) continue;
    for (const double d : {0.0, 1e-15, 1e-9, 1e-6, 1e-3, 0.1}) {
      e.push_back(c - d);
      e.push_back(c + d);
    }
    e.push_back(std::nextafter(c, 0.0));
    e.push_back(std::nextafter(c, c > 0 ? inf : -inf));
  }
  std::mt19937_64 g(11);
  std::uniform_real_distribution<double> u(-12.0, 40.0);
  for (int i = 0; i < 400; ++i) e.push_back(u(g));
  return e;
}

// The allowance of a value of P (or of a term) for a cut at n: relative
// 1e-13 where it is a normal double; and where a truncated form cancels, just
// inside the cut (Φc(eps) within a factor 2 of Φc(n)), what the bound of
// normal_sf_d (0.55 ulp) leaves of the difference of two of its values: an
// ulp of Φc(n) and of the difference, over the normalisation.  That is below
// 1e-18 for n from 2.42 up (Φc(n) below 2^-7), as the tests take it for
// n = 3 and more.
double ulp_of(double x) {
  x = std::abs(x);
  if (x < 0x1p-1022) return 0x1p-1074;
  return std::ldexp(1.0, std::ilogb(x) - 52);
}
double allowance(double want, double eps, double n) {
  double a = 1e-13 * std::abs(want);
  if (n != inf && eps > -n && eps < n) {
    const double sf_n = gmpe::normal_sf_d(n), sf_e = gmpe::normal_sf_d(eps < 0 ? -eps : eps);
    if (eps > 0.0 && sf_e < 2.0 * sf_n) {
      a += n >= 2.42 ? 1e-18 : 1.2 * (0.55 * (ulp_of(sf_e) + ulp_of(sf_n)) + ulp_of(sf_e - sf_n)) / (1.0 - 2.0 * sf_n);
    }
  }
  if (std::abs(want) < 0x1p-1022) a += 0x1p-1074;
  return a;
}

struct cut {
  double n;
  truncation_side side;
};
const cut cuts[] = {{inf, truncation_side::both}, {3.0, truncation_side::both}, {3.0, truncation_side::upper},
                    {2.0, truncation_side::both}, {0.5, truncation_side::both}, {5.25, truncation_side::upper},
                    {12.0, truncation_side::both}, {0.3, truncation_side::upper}};

TEST(Exceedance, AgainstMpfrOnEachSideOfEveryCut) {
  mp_exceedance mp;
  for (const cut& c : cuts) {
    const exceedance p(c.n, c.side);
    for (const double eps : deviates(c.n)) {
      const double want = mp.p(eps, c.n, c.side);
      const double got = p.of_eps(eps);
      EXPECT_LE(std::abs(got - want), allowance(want, eps, c.n))
          << "n " << c.n << " side " << static_cast<int>(c.side) << " eps " << std::hexfloat << eps << ": want "
          << want << ", got " << got;
      EXPECT_TRUE(got >= 0.0 && got <= 1.0) << eps;
    }
  }
}

// The symmetric cut is not the upper one renormalised: at n = 3 every
// probability below the median differs by about 0.135 %.
TEST(Exceedance, BothSidesDifferFromTheUpperSide) {
  const exceedance both(3.0), upper(3.0, truncation_side::upper);
  EXPECT_EQ(both.side(), truncation_side::both);
  EXPECT_TRUE(exceedance().side() == truncation_side::both && !exceedance().truncated());
  mp_exceedance mp;
  EXPECT_NEAR(both.of_eps(0.0), 0.5, 1e-16);                       // symmetric
  EXPECT_NEAR(upper.of_eps(0.0), mp.p(0.0, 3.0, truncation_side::upper), 1e-16);
  EXPECT_LT(upper.of_eps(0.0), 0.5);  // the upper tail's probability spread over the rest
  EXPECT_EQ(both.of_eps(-3.0), 1.0);
  EXPECT_LT(upper.of_eps(-3.0), 1.0);
  for (const double eps : {0.25, 1.0, 2.0, 2.9}) {
    EXPECT_NEAR(both.of_eps(eps) / upper.of_eps(eps) - 1.0, 0.00135, 2e-5) << eps;
  }
}

TEST(Exceedance, DeepTailIsNotZero) {
  const exceedance none;
  mp_exceedance mp;
  const double p = none.of_eps(37.5);
  EXPECT_GT(p, 4.5e-308);
  EXPECT_LT(p, 4.7e-308);
  EXPECT_NEAR(p, mp.p(37.5, inf, truncation_side::both), 1e-13 * p);
  // subnormal, rounded, until 38.49
  const double q = none.of_eps(38.2);
  EXPECT_GT(q, 0.0);
  EXPECT_LT(q, 0x1p-1022);
  EXPECT_NEAR(q, mp.p(38.2, inf, truncation_side::both), 0x1p-1074);
  EXPECT_EQ(none.of_eps(38.5), 0.0);
  // from ln x, ln_y and sigma as the curves form eps
  std::vector<double> out(1);
  const std::vector<float> ly{0.0f}, sg{1.0f};
  const std::vector<double> level{gmpe::exp_d(37.5)};
  gmpe::exceedance_probabilities(ly, sg, level, none, out, 1);
  EXPECT_GT(out[0], 4.5e-308);
}

TEST(Exceedance, ExactlyOneAndZeroWhereTheFormulaIs) {
  for (const cut& c : cuts) {
    const exceedance p(c.n, c.side);
    EXPECT_EQ(p.of_eps(p.zero_from()), 0.0);
    EXPECT_EQ(p.of_eps(p.one_to()), 1.0);
    EXPECT_EQ(p.of_eps(-inf), 1.0);
    EXPECT_EQ(p.of_eps(inf), 0.0);
    EXPECT_TRUE(std::isnan(p.of_eps(nan)));
    // the formula itself gives the same just inside
    const double below = std::nextafter(p.one_to(), inf), above = std::nextafter(p.zero_from(), -inf);
    if (!p.truncated()) {
      EXPECT_EQ(gmpe::normal_sf_d(p.one_to()), 1.0);
      EXPECT_EQ(gmpe::normal_sf_d(p.zero_from()), 0.0);
    }
    EXPECT_LE(p.of_eps(below), 1.0);
    EXPECT_GE(p.of_eps(above), 0.0);
  }
}

TEST(Exceedance, RefusesATruncationThatIsNone) {
  for (const double n : {0.0, -1.0, nan, -inf, 1e-300}) {
    EXPECT_THROW(exceedance(n, truncation_side::both), std::invalid_argument) << n;
  }
  EXPECT_THROW(exceedance(3.0, static_cast<truncation_side>(7)), std::invalid_argument);
}

TEST(Exceedance, ProbabilitiesOfManyElementsAnyThreads) {
  std::mt19937_64 g(5);
  std::uniform_real_distribution<float> ly(-6.0f, 1.0f), sg(0.3f, 0.9f);
  const std::size_t n = 20000;
  std::vector<float> a(n), s(n);
  for (std::size_t i = 0; i < n; ++i) a[i] = ly(g), s[i] = sg(g);
  a[7] = std::numeric_limits<float>::quiet_NaN();
  const std::vector<double> levels = {0.3, 0.001, 1.0, 0.05, 2.5};
  const exceedance p(3.0);
  std::vector<double> one(n * levels.size()), many(one.size());
  gmpe::exceedance_probabilities(a, s, levels, p, one, 1);
  gmpe::exceedance_probabilities(a, s, levels, p, many, 7);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t l = 0; l < levels.size(); ++l) {
      const double want = p.of_eps((gmpe::log_d(levels[l]) - static_cast<double>(a[i])) / static_cast<double>(s[i]));
      ASSERT_TRUE(same_bits(one[i * levels.size() + l], want)) << i << " " << l;
      ASSERT_TRUE(same_bits(many[i * levels.size() + l], want)) << i << " " << l;
    }
  }
  std::vector<double> short_out(3);
  EXPECT_THROW(gmpe::exceedance_probabilities(a, s, levels, p, short_out, 1), std::invalid_argument);
  const std::vector<double> zero_level = {0.1, 0.0};
  std::vector<double> out2(n * 2);
  EXPECT_THROW(gmpe::exceedance_probabilities(a, s, zero_level, p, out2, 1), std::invalid_argument);
}

const gmpe::prepared_coeffs& coeffs() {
  static const gmpe::prepared_coeffs* c = [] {
    auto* p = new gmpe::prepared_coeffs;
    gmpe::load_prepared_coeffs(GMPE_EXAMPLES_DIR "/coeffs.txt", *p);
    return p;
  }();
  return *c;
}

// A small source model: ruptures of magnitudes 4.5 to 8, rates over five
// decades, the four mechanisms; sites at 0 to 250 km on soils to rock.
struct model {
  std::vector<float> m, v30;
  std::vector<double> rate, rjb, levels;
  std::vector<char> mech;
  std::size_t n_rup = 0, n_site = 0;

  model(std::size_t r, std::size_t s, std::uint64_t seed) : n_rup(r), n_site(s) {
    std::mt19937_64 g(seed);
    std::uniform_real_distribution<double> um(4.5, 8.0), ue(-6.0, -1.0), ud(0.0, 250.0), uv(180.0, 1500.0);
    const char letters[] = "USNRusnr";
    for (std::size_t i = 0; i < r; ++i) {
      m.push_back(static_cast<float>(um(g)));
      rate.push_back(std::pow(10.0, ue(g)));
      mech.push_back(letters[g() % 8]);
    }
    for (std::size_t i = 0; i < r * s; ++i) rjb.push_back(ud(g) * (g() % 5 == 0 ? 0.05 : 1.0));
    for (std::size_t i = 0; i < s; ++i) v30.push_back(static_cast<float>(uv(g)));
    for (int l = 0; l < 13; ++l) levels.push_back(1e-4 * std::pow(10.0, 4.5 * ((l * 7) % 13) / 12.0));  // unsorted
  }

  gmpe::hazard_input input(float period, const exceedance& p) const {
    gmpe::hazard_input in;
    in.period = period;
    in.magnitude = m;
    in.rate = rate;
    in.mechanism = mech;
    in.v30 = v30;
    in.rjb.f64 = rjb.data();
    in.rjb.rupture_stride = static_cast<std::ptrdiff_t>(n_site);
    in.rjb.site_stride = 1;
    in.n_ruptures = n_rup;
    in.n_sites = n_site;
    in.levels = levels;
    in.p = p;
    return in;
  }
};

struct pair_motion {
  float ln_y, sigma;
};
pair_motion motion(const gmpe::hazard_input& in, std::size_t r, std::size_t s) {
  gmpe::gm_outputs o;
  const float rjb = in.rjb.f64 != nullptr ? static_cast<float>(in.rjb.f64[r * in.rjb.rupture_stride + s * in.rjb.site_stride])
                                          : in.rjb.f32[r * in.rjb.rupture_stride + s * in.rjb.site_stride];
  gmpe::predict_scenario(coeffs(), in.period, in.magnitude[r], rjb, in.v30[s], in.mechanism[r], o);
  return {o.ln_y, o.sigma};
}

double eps_of(double level, pair_motion pm) {
  return (gmpe::log_d(level) - static_cast<double>(pm.ln_y)) / static_cast<double>(pm.sigma);
}

// The curves term by term: the library's terms (rate times P of the deviate,
// rounded) summed in an exact_sum of their own.
std::vector<gmpe::exact_sum> sums_term_by_term(const gmpe::hazard_input& in) {
  std::vector<gmpe::exact_sum> sums(in.n_sites * in.levels.size());
  for (auto& s : sums) s.add(0.0);
  for (std::size_t s = 0; s < in.n_sites; ++s) {
    for (std::size_t r = 0; r < in.n_ruptures; ++r) {
      const pair_motion pm = motion(in, r, s);
      for (std::size_t l = 0; l < in.levels.size(); ++l) {
        sums[s * in.levels.size() + l].add(in.rate[r] * in.p.of_eps(eps_of(in.levels[l], pm)));
      }
    }
  }
  return sums;
}

std::vector<double> curves(const gmpe::hazard_input& in, std::size_t threads) {
  std::vector<double> out(in.n_sites * in.levels.size());
  gmpe::hazard_curves(coeffs(), in, out, threads);
  return out;
}

testing::AssertionResult same_curves(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return testing::AssertionFailure() << "sizes " << a.size() << " " << b.size();
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_bits(a[i], b[i])) return testing::AssertionFailure() << "at " << i << ": " << std::hexfloat << a[i] << " " << b[i];
  }
  return testing::AssertionSuccess();
}

const float periods[] = {0.0f, 0.2f, 1.0f, -1.0f};

// Against the curves in MPFR from the same float ln_y and sigma, and the
// same double deviates.
TEST(HazardCurves, AgainstMpfr) {
  const model mod(29, 5, 3);
  mp_exceedance mp;
  mpfr_t want, term, rate;
  mpfr_inits2(160, want, term, rate, static_cast<mpfr_ptr>(nullptr));
  std::size_t k = 0;
  for (const cut& c : cuts) {
    for (const float per : {periods[k++ % 4], periods[k % 4]}) {
      const gmpe::hazard_input in = mod.input(per, exceedance(c.n, c.side));
      const std::vector<double> got = curves(in, 3);
      for (std::size_t s = 0; s < mod.n_site; ++s) {
        std::vector<pair_motion> pm;
        for (std::size_t r = 0; r < mod.n_rup; ++r) pm.push_back(motion(in, r, s));
        for (std::size_t l = 0; l < mod.levels.size(); ++l) {
          mpfr_set_zero(want, 1);
          double allow = 0.0;
          for (std::size_t r = 0; r < mod.n_rup; ++r) {
            const double eps = eps_of(mod.levels[l], pm[r]);
            mp.p(term, eps, c.n, c.side);
            mpfr_set_d(rate, mod.rate[r], MPFR_RNDN);
            mpfr_mul(term, term, rate, MPFR_RNDN);
            mpfr_add(want, want, term, MPFR_RNDN);
            allow += mod.rate[r] * allowance(mpfr_get_d(term, MPFR_RNDN) / mod.rate[r], eps, c.n) +
                     0x1p-1074;
          }
          const double w = mpfr_get_d(want, MPFR_RNDN), v = got[s * mod.levels.size() + l];
          EXPECT_LE(std::abs(v - w), allow + 1e-13 * w)
              << "n " << c.n << " side " << static_cast<int>(c.side) << " period " << per << " site " << s
              << " level " << mod.levels[l] << std::hexfloat << ": want " << w << ", got " << v;
        }
      }
    }
  }
  mpfr_clears(want, term, rate, static_cast<mpfr_ptr>(nullptr));
}

// The states are those of an exact sum of the same terms added one by one,
// whatever the threads; their values are the curves.  Rates of 1e300 and
// 1e-300 take the terms outside the bins, and 2500 ruptures past a block and
// past a bin's 1024 terms.
TEST(HazardCurves, StatesAreTheExactSumsOfTheTerms) {
  struct row {
    std::size_t r, s;
    double scale;
    cut c;
  };
  const row rows[] = {{2500, 3, 1.0, {3.0, truncation_side::both}},
                      {2500, 2, 1.0, {inf, truncation_side::both}},
                      {40, 9, 1e300, {inf, truncation_side::both}},
                      {40, 9, 1e-300, {2.5, truncation_side::upper}},
                      {1, 1, 1.0, {3.0, truncation_side::both}}};
  for (const row& w : rows) {
    model mod(w.r, w.s, 7 + w.r);
    for (double& v : mod.rate) v *= w.scale;
    mod.rate[0] = 0.0;
    const gmpe::hazard_input in = mod.input(0.2f, exceedance(w.c.n, w.c.side));
    const std::vector<gmpe::exact_sum> want = sums_term_by_term(in);
    const std::vector<double> one = curves(in, 1);
    for (const std::size_t threads : {std::size_t{1}, std::size_t{4}, gmpe::pool_threads()}) {
      std::vector<gmpe::exact_sum> got(want.size());
      gmpe::hazard_sums(coeffs(), in, got, threads);
      for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(got[i].to_bytes(), want[i].to_bytes()) << w.r << " ruptures, threads " << threads << ", at " << i;
        ASSERT_TRUE(same_bits(one[i], want[i].value())) << i;
      }
      EXPECT_TRUE(same_curves(curves(in, threads), one)) << threads;
    }
  }
}

// On every target of the lanes (the terms' Φc, P and products are formed
// there), the states of the exact sums of the terms added one by one, for
// each cut.
TEST(HazardCurves, EveryTargetGivesTheExactSumsOfTheTerms) {
  const model mod(150, 4, 31);
  const gmpe::lanes::target was = gmpe::lanes::active_target();
  for (const cut& c : cuts) {
    const gmpe::hazard_input in = mod.input(0.2f, exceedance(c.n, c.side));
    const std::vector<gmpe::exact_sum> want = sums_term_by_term(in);
    for (const gmpe::lanes::target k : gmpe::lanes::all_targets) {
      if (!gmpe::lanes::set_target(k)) continue;
      std::vector<gmpe::exact_sum> got(want.size());
      gmpe::hazard_sums(coeffs(), in, got, 2);
      for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(got[i].to_bytes(), want[i].to_bytes())
            << gmpe::lanes::target_name(k) << ", n " << c.n << " side " << static_cast<int>(c.side) << ", at " << i;
      }
    }
  }
  gmpe::lanes::set_target(was);
}

TEST(HazardCurves, TheSameBitsInAnyOrderOfTheRuptures) {
  const model mod(300, 11, 21);
  for (const cut& c : {cuts[0], cuts[1], cuts[2]}) {
    const gmpe::hazard_input in = mod.input(1.0f, exceedance(c.n, c.side));
    const std::vector<double> want = curves(in, 1);
    std::vector<std::size_t> order(mod.n_rup);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::mt19937_64 g(9);
    for (int trial = 0; trial < 3; ++trial) {
      std::shuffle(order.begin(), order.end(), g);
      model p = mod;
      for (std::size_t i = 0; i < mod.n_rup; ++i) {
        p.m[i] = mod.m[order[i]];
        p.rate[i] = mod.rate[order[i]];
        p.mech[i] = mod.mech[order[i]];
        for (std::size_t s = 0; s < mod.n_site; ++s) p.rjb[i * mod.n_site + s] = mod.rjb[order[i] * mod.n_site + s];
      }
      EXPECT_TRUE(same_curves(curves(p.input(1.0f, exceedance(c.n, c.side)), gmpe::pool_threads()), want));
    }
    // a plain double sum in rupture order would not be (the test would be empty)
    std::size_t differ = 0;
    for (std::size_t l = 0; l < mod.levels.size(); ++l) {
      double forward = 0.0, backward = 0.0;
      for (std::size_t r = 0; r < mod.n_rup; ++r) {
        forward += mod.rate[r] * in.p.of_eps(eps_of(mod.levels[l], motion(in, r, 0)));
        const std::size_t q = mod.n_rup - 1 - r;
        backward += mod.rate[q] * in.p.of_eps(eps_of(mod.levels[l], motion(in, q, 0)));
      }
      differ += forward != backward;
    }
    EXPECT_GT(differ, 0u);
  }
}

// Partial sums over blocks of ruptures, merged in any order, are the sums over
// all of them, byte for byte.
TEST(HazardCurves, MergedBlocksOfRupturesGiveTheSameStates) {
  const model mod(97, 5, 4);
  const gmpe::hazard_input all = mod.input(0.0f, exceedance(3.0));
  std::vector<gmpe::exact_sum> whole(mod.n_site * mod.levels.size());
  gmpe::hazard_sums(coeffs(), all, whole, 2);
  for (const std::size_t cut_at : {std::size_t{1}, std::size_t{50}, std::size_t{96}}) {
    gmpe::hazard_input first = all, second = all;
    first.n_ruptures = cut_at;
    first.magnitude = first.magnitude.first(cut_at);
    first.rate = first.rate.first(cut_at);
    first.mechanism = first.mechanism.first(cut_at);
    second.n_ruptures = mod.n_rup - cut_at;
    second.magnitude = second.magnitude.subspan(cut_at);
    second.rate = second.rate.subspan(cut_at);
    second.mechanism = second.mechanism.subspan(cut_at);
    second.rjb.f64 += cut_at * mod.n_site;
    std::vector<gmpe::exact_sum> a(whole.size()), b(whole.size());
    gmpe::hazard_sums(coeffs(), first, a, 1);
    gmpe::hazard_sums(coeffs(), second, b, 3);
    for (std::size_t i = 0; i < whole.size(); ++i) {
      gmpe::exact_sum ba = gmpe::exact_sum::from_bytes(b[i].to_bytes());
      ba.add(a[i]);
      ASSERT_EQ(ba.to_bytes(), whole[i].to_bytes()) << cut_at << " " << i;
    }
  }
}

// Float distances read in place at any strides: a transposed view of the
// same numbers gives the same curves.
TEST(HazardCurves, DistancesAsFloatsAtAnyStrides) {
  const model mod(23, 4, 8);
  const gmpe::hazard_input in = mod.input(0.2f, exceedance(3.0));
  std::vector<float> transposed(mod.n_rup * mod.n_site);
  for (std::size_t r = 0; r < mod.n_rup; ++r) {
    for (std::size_t s = 0; s < mod.n_site; ++s) transposed[s * mod.n_rup + r] = static_cast<float>(mod.rjb[r * mod.n_site + s]);
  }
  gmpe::hazard_input t = in;
  t.rjb = {transposed.data(), nullptr, 1, static_cast<std::ptrdiff_t>(mod.n_rup)};
  EXPECT_TRUE(same_curves(curves(t, 2), curves(in, 1)));
}

TEST(HazardCurves, NanAndEdgesOfTheInputs) {
  model mod(12, 4, 2);
  mod.m[3] = std::numeric_limits<float>::quiet_NaN();  // NaN for every site
  mod.rjb[5 * 4 + 2] = nan;                             // NaN at site 2
  mod.levels.push_back(inf);
  const gmpe::hazard_input in = mod.input(0.0f, exceedance(3.0));
  const std::vector<double> got = curves(in, 2);
  const std::size_t n_lv = mod.levels.size();
  for (std::size_t s = 0; s < mod.n_site; ++s) {
    for (std::size_t l = 0; l < n_lv; ++l) EXPECT_TRUE(std::isnan(got[s * n_lv + l])) << s << " " << l;
  }
  mod.m[3] = 6.0f;
  mod.rjb[5 * 4 + 2] = 10.0;
  const std::vector<double> ok = curves(mod.input(0.0f, exceedance(3.0)), 2);
  for (std::size_t s = 0; s < mod.n_site; ++s) {
    EXPECT_TRUE(same_bits(ok[s * n_lv + n_lv - 1], 0.0));  // an infinite level: +0
  }
  // no ruptures: +0 everywhere; no sites, no levels: nothing
  model none(0, 3, 1);
  const std::vector<double> zero = curves(none.input(0.2f, exceedance()), 4);
  for (const double v : zero) EXPECT_TRUE(same_bits(v, 0.0));
  model empty(5, 0, 1);
  EXPECT_TRUE(curves(empty.input(0.2f, exceedance()), 4).empty());
  // normal faulting where the file leaves it undefined (10 s) is NaN, as predict gives it
  model normal(5, 2, 3);
  normal.mech.assign(5, 'R');
  normal.mech[2] = 'N';
  for (const double v : curves(normal.input(10.0f, exceedance(3.0)), 1)) EXPECT_TRUE(std::isnan(v));
  normal.mech[2] = 'R';
  for (const double v : curves(normal.input(10.0f, exceedance(3.0)), 1)) EXPECT_FALSE(std::isnan(v));
}

TEST(HazardCurves, BadInputsThrow) {
  struct row {
    const char* what;
    void (*spoil)(model&, gmpe::hazard_input&);
  };
  const row rows[] = {
      {"rate", [](model& m, gmpe::hazard_input&) { m.rate[2] = -1e-3; }},
      {"rate", [](model& m, gmpe::hazard_input&) { m.rate[0] = nan; }},
      {"rate", [](model& m, gmpe::hazard_input&) { m.rate[4] = inf; }},
      {"levels", [](model& m, gmpe::hazard_input&) { m.levels[1] = 0.0; }},
      {"levels", [](model& m, gmpe::hazard_input&) { m.levels[3] = nan; }},
      {"levels", [](model& m, gmpe::hazard_input&) { m.levels[3] = -0.1; }},
      {"v30", [](model& m, gmpe::hazard_input&) { m.v30[1] = 0.0f; }},
      {"rjb", [](model& m, gmpe::hazard_input&) { m.rjb[7] = -1.0; }},
      {"mechanism", [](model& m, gmpe::hazard_input&) { m.mech[3] = 'X'; }},
      {"period", [](model&, gmpe::hazard_input& in) { in.period = 0.33f; }},
      {"magnitude", [](model&, gmpe::hazard_input& in) { in.magnitude = in.magnitude.first(3); }},
      {"v30", [](model&, gmpe::hazard_input& in) { in.v30 = in.v30.first(1); }},
      {"rjb", [](model&, gmpe::hazard_input& in) { in.rjb.f32 = reinterpret_cast<const float*>(in.rjb.f64); }},
  };
  for (const row& w : rows) {
    model mod(6, 3, 1);
    gmpe::hazard_input probe = mod.input(0.2f, exceedance(3.0));
    w.spoil(mod, probe);
    gmpe::hazard_input in = mod.input(probe.period, exceedance(3.0));
    if (probe.magnitude.size() != mod.n_rup) in.magnitude = probe.magnitude;
    if (probe.v30.size() != mod.n_site) in.v30 = probe.v30;
    in.rjb.f32 = probe.rjb.f32;
    std::vector<double> out(mod.n_site * mod.levels.size());
    try {
      gmpe::hazard_curves(coeffs(), in, out, 2);
      ADD_FAILURE() << w.what << ": no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()).rfind(w.what, 0), 0u) << e.what();
    }
  }
  model mod(6, 3, 1);
  const gmpe::hazard_input in = mod.input(0.2f, exceedance(3.0));
  std::vector<double> out(mod.n_site * mod.levels.size()), small(2);
  EXPECT_THROW(gmpe::hazard_curves(coeffs(), in, out, 0), std::invalid_argument);
  EXPECT_THROW(gmpe::hazard_curves(coeffs(), in, small, 1), std::invalid_argument);
}

}  // namespace
