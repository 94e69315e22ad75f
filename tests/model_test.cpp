// Table interpolation, site amplification and the ground-motion equation.
// Expected values are worked out here in double precision from the formulas
// and the tables, independently of the code under test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/site_amp.h"
#include "kv_gm_sub4y.h"
#include "test_util.h"

using namespace gmpe;

namespace {

const float periods30[30] = {0.01f, 0.02f, 0.03f, 0.04f, 0.05f, 0.06f, 0.075f, 0.09f, 0.1f, 0.12f,
                             0.15f, 0.17f, 0.2f,  0.24f, 0.3f,  0.36f, 0.4f,   0.46f, 0.5f, 0.6f,
                             0.75f, 0.85f, 1.0f,  1.5f,  2.0f,  3.0f,  4.0f,   5.0f,  7.5f, 10.0f};

void expect_rel(double expected, float actual, double tol = 2e-6) {
  EXPECT_NEAR(actual, expected, std::fabs(expected) * tol + 1e-12) << "expected " << expected;
}

}  // namespace

TEST(Locate, AscendingTable) {
  const float xx[5] = {1, 2, 3, 4, 5};
  struct { float x; std::int32_t j; } cases[] = {
      {0.5f, 0}, {1.0f, 1}, {1.5f, 1}, {3.0f, 3}, {3.5f, 3}, {5.0f, 4}, {6.0f, 5}};
  for (auto c : cases) {
    std::int32_t j = -7;
    locate(xx, 5, c.x, j);
    EXPECT_EQ(j, c.j) << "x = " << c.x;
  }
}

TEST(Locate, DescendingTable) {
  const float xx[5] = {5, 4, 3, 2, 1};
  struct { float x; std::int32_t j; } cases[] = {
      {3.5f, 2}, {3.0f, 2}, {6.0f, 0}, {0.5f, 5}, {5.0f, 1}, {1.0f, 4}};
  for (auto c : cases) {
    std::int32_t j = -7;
    locate(xx, 5, c.x, j);
    EXPECT_EQ(j, c.j) << "x = " << c.x;
  }
}

TEST(Locate, SingleValueAndRepeatedValues) {
  const float one[1] = {2.0f};
  std::int32_t j;
  locate(one, 1, 1.0f, j);
  EXPECT_EQ(j, 0);
  locate(one, 1, 3.0f, j);
  EXPECT_EQ(j, 1);
  locate(one, 1, 2.0f, j);
  EXPECT_EQ(j, 1);
  const float rep[5] = {1, 2, 2, 2, 3};  // repeated values resolve to the last of them
  locate(rep, 5, 2.0f, j);
  EXPECT_EQ(j, 4);
}

TEST(LinInterp, EndsAndInnerRows) {
  float y[30];
  for (int i = 0; i < 30; ++i) y[i] = static_cast<float>(i * i);  // any distinct ordinates
  struct { float x; std::int32_t j; } ends[] = {{0.0f, 1}, {0.005f, 1}, {10.0f, 30}, {20.0f, 30}};
  for (auto c : ends) {
    std::int32_t j;
    float v;
    lin_interp(periods30, y, 30, j, c.x, v);
    EXPECT_EQ(j, c.j);
    EXPECT_EQ(v, y[c.j - 1]);
  }
  std::int32_t j;
  float v;
  lin_interp(periods30, y, 30, j, 0.5f, v);  // equal to an inner abscissa
  EXPECT_EQ(j, 19);
  EXPECT_EQ(v, y[18]);
  lin_interp(periods30, y, 30, j, 0.25f, v);  // one sixth of the way from 0.24 to 0.3
  EXPECT_EQ(j, 14);
  expect_rel(y[13] + (y[14] - y[13]) / 6.0, v, 1e-5);
}

TEST(SiteAmpLinear, TableModelSlopes) {
  struct { float per; double bv; } cases[] = {
      {0.0f, -0.36}, {-1.0f, -0.6}, {0.005f, -0.36}, {15.0f, -0.65},
      {0.11f, -0.255}, {0.25f, -0.39}, {6.0f, -0.75 + 0.4 * (0.058)}};
  for (auto c : cases) {
    for (std::int32_t model : {0, 2, 7}) {
      float bv, va, amp;
      site_amp_linear(c.per, 300.0f, 760.0f, model, bv, va, amp);
      expect_rel(c.bv, bv, 1e-5);
      EXPECT_EQ(va, 760.0f);
      expect_rel(std::pow(10.0, std::log10(300.0 / 760.0) * c.bv), amp, 1e-5);
    }
  }
  float bv, va, amp;
  site_amp_linear(0.0f, 300.0f, 760.0f, 2, bv, va, amp);
  EXPECT_NEAR(amp, 1.398, 0.001);  // about 1.4
  site_amp_linear(0.3f, 555.0f, 555.0f, 2, bv, va, amp);
  EXPECT_EQ(amp, 1.0f);
}

TEST(SiteAmpLinear, PolynomialModel) {
  auto poly = [](double t, const double* c) {
    const double x = std::log10(t / 0.1);
    return c[0] + c[1] * x + c[2] * x * x + c[3] * x * x * x;
  };
  const double cbv[4] = {-0.21172, 0.06619, -1.35085, 0.79809};
  const double cva[4] = {3.04586, 1.69975, -2.97445, 1.37668};
  float bv, va, amp;
  site_amp_linear(0.0f, 400.0f, 760.0f, 1, bv, va, amp);
  EXPECT_EQ(bv, -0.371f);
  EXPECT_EQ(va, 1396.0f);
  expect_rel(std::pow(400.0 / 760.0, -0.371), amp, 1e-5);

  site_amp_linear(0.05f, 400.0f, 760.0f, 1, bv, va, amp);  // t = 0.1, x = 0
  EXPECT_EQ(bv, -0.21172f);
  expect_rel(std::pow(10.0, 3.04586), va, 1e-5);

  struct { float per; double t; } cases[] = {{3.0f, 2.0}, {-1.0f, 0.5}, {0.7f, 0.7}};
  for (auto c : cases) {
    site_amp_linear(c.per, 400.0f, 760.0f, 1, bv, va, amp);
    expect_rel(poly(c.t, cbv), bv, 1e-5);
    expect_rel(std::pow(10.0, poly(c.t, cva)), va, 1e-5);
    expect_rel(std::pow(400.0 / 760.0, poly(c.t, cbv)), amp, 1e-5);
  }
  site_amp_linear(0.7f, 620.0f, 620.0f, 1, bv, va, amp);
  EXPECT_EQ(amp, 1.0f);
}

TEST(Cubic, PowersAndCounts) {
  const float c[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  EXPECT_EQ(cubic(0.1f, c, 4), 1.0f);  // x = 0: only c(0), x^0 = 1
  EXPECT_EQ(cubic(1.0f, c, 4), 10.0f);  // x = 1
  EXPECT_EQ(cubic(1.0f, c, 0), 0.0f);
  EXPECT_EQ(cubic(1.0f, c, -3), 0.0f);
  expect_rel(1 + 2 * 2.0 + 3 * 4.0 + 4 * 8.0, cubic(10.0f, c, 4), 1e-5);  // x = 2
}

TEST(NonlinB, RowChoiceWithoutInterpolation) {
  struct { float per; float b1, b2; } rows[] = {
      {0.0f, -0.64f, -0.14f}, {-2.0f, -0.5f, -0.06f}, {0.25f, -0.52f, -0.16f},
      {10.0f, -0.215f, 0.0f}, {20.0f, -0.215f, 0.0f}, {0.005f, -0.64f, -0.14f}};
  for (auto r : rows) {
    float bnl, b1, b2, v1, v2;
    nonlin_b(3, r.per, 100.0f, bnl, b1, b2, v1, v2);
    EXPECT_EQ(b1, r.b1) << r.per;
    EXPECT_EQ(b2, r.b2) << r.per;
    EXPECT_EQ(bnl, r.b1);  // below 180 m/s model 3 gives B1
  }
}

TEST(NonlinB, SlopeModels) {
  const double B1 = -0.64, B2 = -0.14;  // row 1 (peak acceleration)
  float bnl, b1, b2, v1, v2;
  struct { std::int32_t model; float v30; double expected; } cases[] = {
      {3, 180.0f, B1}, {3, 300.0f, B2}, {3, 760.0f, 0.0}, {3, 900.0f, 0.0}, {3, 100.0f, B1},
      {3, 240.0f, (B1 - B2) * std::log(240.0 / 300.0) / std::log(180.0 / 300.0) + B2},
      {3, 500.0f, B2 * std::log(500.0 / 760.0) / std::log(300.0 / 760.0)},
      {4, 100.0f, B1 * std::log(100.0 / 760.0) / std::log(180.0 / 760.0)},
      {4, 240.0f, (B1 - B2) * std::log(240.0 / 300.0) / std::log(180.0 / 300.0) + B2},
      {1, 100.0f, B1}, {1, 640.0f, B2 / 2}, {1, 300.0f, B2}, {1, 519.0f, B2}, {1, 800.0f, 0.0},
      {1, 240.0f, (B1 - B2) * 0.25 + B2},
      {2, 100.0f, B1 * std::log(100.0 / 760.0) / std::log(170.0 / 760.0)}, {2, 760.0f, 0.0}};
  for (auto c : cases) {
    nonlin_b(c.model, 0.0f, c.v30, bnl, b1, b2, v1, v2);
    EXPECT_NEAR(bnl, c.expected, 2e-6) << "model " << c.model << " v30 " << c.v30;
  }
  nonlin_b(4, 0.0f, 100.0f, bnl, b1, b2, v1, v2);
  EXPECT_LT(bnl, B1);  // larger in size than B1
  nonlin_b(2, 0.0f, 100.0f, bnl, b1, b2, v1, v2);
  EXPECT_EQ(v1, 170.0f);
  EXPECT_EQ(v2, 0.0f);
  nonlin_b(1, 0.0f, 100.0f, bnl, b1, b2, v1, v2);
  EXPECT_EQ(v1, 180.0f);
  EXPECT_EQ(v2, 520.0f);
  nonlin_b(3, 0.0f, 100.0f, bnl, b1, b2, v1, v2);
  EXPECT_EQ(v1, 180.0f);
  EXPECT_EQ(v2, 300.0f);
}

TEST(NonlinBTest, InvalidModelStops) {
  for (std::int32_t model : {0, 5}) {
    float bnl, b1, b2, v1, v2;
    EXPECT_STOP(
        {
          nonlin_b(model, 0.0f, 300.0f, bnl, b1, b2, v1, v2);
        },
        1, "^ imodel " + std::to_string(model) + " not valid; quitting!\n$");
  }
}

TEST(SiteAmpNonlinear, BranchesAndContinuity) {
  const float a1 = 0.03f, low = 0.06f, a2 = 0.09f, v30 = 400.0f, per = 0.0f;
  const double bnl = -0.14 * std::log(400.0 / 760.0) / std::log(300.0 / 760.0);
  auto amp = [&](float pga) {
    float b, a;
    site_amp_nonlinear(per, v30, 760.0f, pga, 3, a1, low, a2, b, a);
    EXPECT_NEAR(b, bnl, 1e-6);
    return a;
  };
  // Low branch, at and below a1.
  expect_rel(std::pow(0.6, bnl), amp(0.01f), 1e-5);
  expect_rel(std::pow(0.6, bnl), amp(a1), 1e-5);
  // High branch.
  expect_rel(std::pow(3.0, bnl), amp(0.3f), 1e-5);
  // Middle branch: the smoothing cubic, worked out here.
  const double dx = std::log(0.09 / 0.03), dy = bnl * std::log(0.09 / 0.06);
  const double c = (3 * dy - bnl * dx) / (dx * dx), d = -(2 * dy - bnl * dx) / (dx * dx * dx);
  const double l = std::log(0.05 / 0.03);
  expect_rel(std::exp(bnl * std::log(0.6) + c * l * l + d * l * l * l), amp(0.05f), 1e-5);
  // Continuity at a1 and a2: the middle formula meets both neighbours.
  expect_rel(amp(a1), amp(std::nextafter(a1, 1.0f)), 1e-5);
  expect_rel(amp(std::nextafter(a2, 1.0f)), amp(a2), 1e-5);
  expect_rel(std::pow(0.9, bnl), amp(a2), 1e-5);
}

TEST(SiteAmpNonlinear, EqualLevelsAndZeroSlope) {
  float b, a;
  site_amp_nonlinear(0.0f, 400.0f, 760.0f, 0.02f, 3, 0.05f, 0.04f, 0.05f, b, a);  // a1 = a2
  expect_rel(std::pow(0.4, b), a, 1e-5);  // max(pga, pga_low) = 0.04
  site_amp_nonlinear(0.0f, 400.0f, 760.0f, 0.5f, 3, 0.05f, 0.04f, 0.05f, b, a);
  expect_rel(std::pow(5.0, b), a, 1e-5);
  for (float pga : {0.001f, 0.05f, 2.0f}) {
    site_amp_nonlinear(0.0f, 800.0f, 760.0f, pga, 3, 0.03f, 0.06f, 0.09f, b, a);
    EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(a, 1.0f);
    site_amp_nonlinear(2.0f, 400.0f, 760.0f, pga, 3, 0.03f, 0.06f, 0.09f, b, a);  // B2 = 0 at 2 s
    EXPECT_EQ(a, 1.0f);
  }
}

TEST(SiteAmpCorrection, SwitchAndProduct) {
  float bv, va, bnl, lin, nl, total;
  for (char sw : {'y', 'N', ' '}) {
    site_amp_correction(0.0f, 300.0f, 760.0f, 2, bv, va, sw, 99, 0.2f, 0.03f, 0.06f, 0.09f, bnl, lin,
                        nl, total);
    EXPECT_EQ(bnl, 0.0f);
    EXPECT_EQ(nl, 1.0f);
    EXPECT_EQ(total, lin);
  }
  site_amp_correction(0.0f, 300.0f, 760.0f, 2, bv, va, 'Y', 3, 0.2f, 0.03f, 0.06f, 0.09f, bnl, lin,
                      nl, total);
  EXPECT_EQ(bnl, -0.14f);  // 300 m/s: B2 of row 1
  expect_rel(std::pow(2.0, -0.14), nl, 1e-5);
  EXPECT_EQ(total, lin * nl);
}

// ---- The equation ----------------------------------------------------------

namespace {

// A designed coefficient set: with v30 = vref = 760 both site factors are 1,
// with c = (-1, 0, 0, 0), rref = 1 the distance factor is 1 / r.
struct scenario {
  float per = 0.0f, m = 7.0f, rjb = 10.0f, v30 = 760.0f;
  e_coeffs e{0.0f, 0.6931472f, -0.6931472f, 1.3862944f, 0.0f, 0.0f, 2.3025851f, 0.0f};
  float amh = 6.0f;
  c_coeffs c{-1.0f, 0.0f, 0.0f, 0.0f};
  float amref = 6.0f, rref = 1.0f, h = 0.0f, vref = 760.0f, a1 = 0.03f, low = 0.06f, a2 = 0.09f,
        sigt = 0.5f;
  e_coeffs ep{0.0f, 0.6931472f, -0.6931472f, 1.3862944f, 0.0f, 0.0f, 0.0f, 0.0f};
  float amhp = 6.0f;
  c_coeffs cp{-1.0f, 0.0f, 0.0f, 0.0f};
  float amrefp = 6.0f, rrefp = 1.0f, hp = 0.0f;
  // outputs
  float r, y, expsig, pga4nl, fm_p, fd_p, fs_p, bnl, lin, nl, total, fm, fd, fs;

  void run(std::string code) {
    kv_gm_sub4y(per, m, rjb, r, std::span(code.data(), code.size()), v30, y, expsig, e, amh, c, amref,
                rref, h, vref, a1, low, a2, sigt, ep, amhp, cp, amrefp, rrefp, hp, pga4nl, fm_p, fd_p,
                fs_p, bnl, lin, nl, total, fm, fd, fs);
    mech_after = code;
  }
  std::string mech_after;
};

}  // namespace

TEST(Equation, HandWorkedScenario) {
  // S at m = 7 above the hinge 6: fm = ln 2 + 1 * ln 10 = ln 20; fd = -ln 10 at
  // r = 10; site factors 1.  y = 20 / 10 = 2 g.  Reference set without the
  // magnitude slope: pga4nl = 2 / 10 = 0.2 g.
  scenario s;
  s.run("s");
  EXPECT_EQ(s.mech_after, "S");
  EXPECT_EQ(s.r, 10.0f);
  expect_rel(std::log(20.0), s.fm);
  expect_rel(-std::log(10.0), s.fd);
  EXPECT_EQ(s.fs, 0.0f);
  EXPECT_EQ(s.fs_p, 0.0f);
  expect_rel(2.0, s.y, 1e-6);
  expect_rel(0.2, s.pga4nl, 1e-6);
  expect_rel(std::exp(0.5), s.expsig, 1e-7);
  EXPECT_EQ(s.total, s.lin * s.nl);
}

TEST(Equation, MagnitudeBranchesAndHinge) {
  scenario s;
  s.e = {0.1f, 0.0f, 0.0f, 0.0f, 0.5f, -0.25f, 2.0f, -1.0f};
  s.m = 6.0f;  // at the hinge: dm = 0, the term is the mechanism term alone
  s.run("U");
  EXPECT_EQ(s.fm, 0.1f);
  s.m = 5.0f;  // below: dm = -1 -> -0.5 - 0.25
  s.run("U");
  expect_rel(0.1 - 0.5 - 0.25, s.fm, 1e-6);
  s.m = 7.5f;  // above: dm = 1.5 -> 3 - 2.25
  s.run("U");
  expect_rel(0.1 + 3.0 - 2.25, s.fm, 1e-6);
}

TEST(Equation, UnavailableMechanismMark) {
  scenario s;
  s.e[2] = 0.0f;  // N undefined for the period only
  s.run("N");
  EXPECT_EQ(s.fm, 9.99f);
  expect_rel(0.5 / 10.0, s.pga4nl, 1e-6);  // the reference set is normal
  expect_rel(std::exp(9.99 - std::log(10.0)), s.y, 1e-5);

  scenario t;
  t.ep[2] = 0.0f;  // N undefined in the reference set
  t.run("N");
  EXPECT_EQ(t.fm_p, 9.99f);
  expect_rel(std::exp(9.99 - std::log(10.0)), t.pga4nl, 1e-5);

  scenario u;
  u.e[0] = 0.0f;  // U with e(1) = 0: no mark
  u.run("U");
  expect_rel(std::log(10.0), u.fm, 1e-6);
}

TEST(Equation, DistanceTermAndZeroDistance) {
  scenario s;
  s.rjb = 0.0f;
  s.h = 5.0f;
  s.hp = 3.0f;
  s.c = {-1.0f, 0.2f, -0.01f, 0.002f};
  s.amref = 4.5f;
  s.rref = 2.0f;
  s.m = 6.5f;
  s.run("R");
  EXPECT_EQ(s.r, 5.0f);  // r = h of the period set on return
  const double l = std::log(5.0 / 2.0), dmr = 2.0, dr = 3.0;
  expect_rel(-1.0 * l + 0.2 * dmr * l - 0.01 * dr + 0.002 * dmr * dr, s.fd, 1e-6);
  expect_rel(-std::log(3.0), s.fd_p, 1e-6);  // reference set: r = 3
}

TEST(Equation, NonlinearSiteTerm) {
  // v30 = 380 at 0.2 s.  Reference set gives pga4nl = 0.5 g (above a2), so
  // amp_nl = (0.5 / 0.1)^bnl with bnl = B2 ln(380/760) / ln(300/760), B2 = -0.19;
  // amp_lin = (380/760)^bv with bv = -0.31.
  scenario s;
  s.per = 0.2f;
  s.v30 = 380.0f;
  s.ep = {0.0f, -0.6931472f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  s.cp = {0.0f, 0.0f, 0.0f, 0.0f};
  s.m = 6.0f;
  s.run("S");
  expect_rel(0.5, s.pga4nl, 1e-6);
  const double bnl = -0.19 * std::log(0.5) / std::log(300.0 / 760.0);
  const double lin = std::pow(0.5, -0.31), nl = std::pow(5.0, bnl);
  expect_rel(bnl, s.bnl, 1e-5);
  expect_rel(lin, s.lin, 1e-5);
  expect_rel(nl, s.nl, 1e-5);
  expect_rel(std::log(lin * nl), s.fs, 1e-5);
  expect_rel(2.0 / 10.0 * lin * nl, s.y, 1e-5);
}

TEST(Equation, MechanismCodes) {
  // Each code, in either case and with trailing blanks, is upper-cased in
  // place and selects its own mechanism term: the designed e(1..4) are 0,
  // ln 2, -ln 2 and ln 4 for U, S, N, R, in both sets; the reference set has no
  // magnitude slope, and the period set adds ln 10 at m = 7.
  struct {
    std::string code, after;
    double e_mech;
  } cases[] = {{"u", "U", 0.0},
               {"U", "U", 0.0},
               {"s", "S", std::log(2.0)},
               {"S ", "S ", std::log(2.0)},
               {"n  ", "N  ", -std::log(2.0)},
               {"N", "N", -std::log(2.0)},
               {"r", "R", std::log(4.0)},
               {"R         ", "R         ", std::log(4.0)}};
  for (const auto& c : cases) {
    scenario s;
    s.run(c.code);
    EXPECT_EQ(s.mech_after, c.after) << "code \"" << c.code << "\"";
    EXPECT_NEAR(s.fm_p, c.e_mech, 1e-6) << "code \"" << c.code << "\"";
    EXPECT_NEAR(s.fm, c.e_mech + std::log(10.0), 1e-6) << "code \"" << c.code << "\"";
  }
}

TEST(EquationTest, InvalidMechanismStops) {
  struct { std::string code; std::string shown; } cases[] = {
      {" S", " "}, {"SS", "S"}, {"x", "X"}, {"", " "}, {"Nfault", "N"}};
  for (const auto& c : cases) {
    SCOPED_TRACE("code \"" + c.code + "\"");
    EXPECT_STOP(
        {
          scenario s;
          s.run(c.code);
        },
        1, "^ mech = " + c.shown + " not a valid value; QUITTING\n$");
  }
}

TEST(LinInterp, ANaNAbscissaGivesNaNAndARowOfTheTable) {
  float y[30];
  for (int i = 0; i < 30; ++i) y[i] = static_cast<float>(i);
  std::int32_t j = -7;
  float v = 0.0f;
  lin_interp(periods30, y, 30, j, std::numeric_limits<float>::quiet_NaN(), v);
  EXPECT_EQ(j, 1);
  EXPECT_TRUE(std::isnan(v));
}
