// Checks the double functions of common/hazard_math.h and the exact sum
// (common/exact_sum.h) against MPFR.
//   check_hazard_math ulp COUNT [SEED] [THREADS]
//       COUNT arguments of each function (exp_d, expm1_d, log_d, normal_sf_d,
//       normal_cdf_d) drawn over its whole range: uniform over the finite
//       range, log-uniform towards 0, the tails down to the subnormals, next
//       to 1 for the logarithm, random bit patterns; prints the largest error
//       found in ulp of the exact result (below the least normal double, in
//       units of 2^-1074) and where, and the share of results not exactly
//       rounded.  Fails if an error reaches the bound of common/hazard_math.h.
//   check_hazard_math parts COUNT [SEED]
//       the relative error of e^x and Φc(x) before their last rounding
//       (elem::exp_core, elem::sf_parts) as a power of 2, the largest found.
//   check_hazard_math sum COUNT [SEED] [THREADS]
//       COUNT random sums (up to 4000 doubles: of any exponents, subnormal,
//       cancelling down to tiny sums, near the overflow threshold), each
//       against MPFR's exact sum rounded once, and again in another order
//       split into partial sums merged through their bytes.
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/exact_sum.h"
#include "common/hazard_math.h"
#include "common/hazard_math_impl.h"

namespace {

using u64 = std::uint64_t;

enum class fn { exp, expm1, log, sf, cdf };
const char* const fn_names[] = {"exp_d", "expm1_d", "log_d", "normal_sf_d", "normal_cdf_d"};
const double fn_bounds[] = {0.501, 0.52, 0.51, 0.55, 0.55};  // common/hazard_math.h

// The exact value of f at x, to 300 bits.
void exact(fn f, double x, mpfr_t y) {
  mpfr_set_emin(mpfr_get_emin_min());
  mpfr_set_emax(mpfr_get_emax_max());
  thread_local mpfr_t a, r2;
  thread_local bool init = false;
  if (!init) {
    mpfr_inits2(320, a, r2, static_cast<mpfr_ptr>(nullptr));
    init = true;
  }
  mpfr_set_d(a, x, MPFR_RNDN);
  switch (f) {
    case fn::exp: mpfr_exp(y, a, MPFR_RNDN); break;
    case fn::expm1: mpfr_expm1(y, a, MPFR_RNDN); break;
    case fn::log: mpfr_log(y, a, MPFR_RNDN); break;
    case fn::sf:
    case fn::cdf:
      mpfr_sqrt_ui(r2, 2, MPFR_RNDN);
      mpfr_div(a, a, r2, MPFR_RNDN);
      if (f == fn::cdf) mpfr_neg(a, a, MPFR_RNDN);
      mpfr_erfc(y, a, MPFR_RNDN);
      mpfr_div_2ui(y, y, 1, MPFR_RNDN);
      break;
  }
}

double call(fn f, double x) {
  switch (f) {
    case fn::exp: return gmpe::exp_d(x);
    case fn::expm1: return gmpe::expm1_d(x);
    case fn::log: return gmpe::log_d(x);
    case fn::sf: return gmpe::normal_sf_d(x);
    default: return gmpe::normal_cdf_d(x);
  }
}

// The exact value y rounded to double (subnormals included).
double round_d(mpfr_t y) {
  thread_local mpfr_t t;
  thread_local bool init = false;
  if (!init) {
    mpfr_init2(t, 53);
    init = true;
  }
  mpfr_set_emin(-1073);
  mpfr_set_emax(1024);
  int inex = mpfr_set(t, y, MPFR_RNDN);
  inex = mpfr_check_range(t, inex, MPFR_RNDN);
  mpfr_subnormalize(t, inex, MPFR_RNDN);
  const double d = mpfr_get_d(t, MPFR_RNDN);
  mpfr_set_emin(mpfr_get_emin_min());
  mpfr_set_emax(mpfr_get_emax_max());
  return d;
}

// |got - y| in ulp of y (2^-1074 below 2^-1022); 0 when both are the same
// infinity, NaN or zero, 1e9 when got is a wrong special value.
double ulp_error(double got, mpfr_t y) {
  const double want = round_d(y);
  if (got != got || want != want) return (got != got && want != want) ? 0.0 : 1e9;
  if (got - got != 0.0 || want - want != 0.0) return got == want ? 0.0 : 1e9;
  if (mpfr_zero_p(y)) return got == 0.0 ? 0.0 : 1e9;
  thread_local mpfr_t d;
  thread_local bool init = false;
  if (!init) {
    mpfr_init2(d, 400);
    init = true;
  }
  mpfr_set_d(d, got, MPFR_RNDN);
  mpfr_sub(d, d, y, MPFR_RNDN);
  mpfr_abs(d, d, MPFR_RNDN);
  long e = mpfr_get_exp(y) - 1;  // floor(log2 |y|)
  if (e < -1022) e = -1022;
  mpfr_mul_2si(d, d, 52 - e, MPFR_RNDN);
  return mpfr_get_d(d, MPFR_RNDN);
}

double uniform(std::mt19937_64& g, double a, double b) {
  return a + (b - a) * std::ldexp(static_cast<double>(g() >> 11), -53);
}
// +-2^u, u uniform in [lo, hi)
double log_uniform(std::mt19937_64& g, double lo, double hi) {
  const double v = std::exp2(uniform(g, lo, hi));
  return (g() & 1) != 0 ? -v : v;
}

// The i-th argument of f.
double argument(fn f, std::mt19937_64& g, u64 i) {
  const u64 kind = i % 5;
  switch (f) {
    case fn::exp:
      if (kind == 0) return std::bit_cast<double>(g());
      if (kind == 1) return log_uniform(g, -60.0, 0.0);
      if (kind == 2) return uniform(g, -746.0, -707.0);  // subnormal results
      if (kind == 3) return uniform(g, 700.0, 710.0);
      return uniform(g, -746.0, 710.0);
    case fn::expm1:
      if (kind == 0) return std::bit_cast<double>(g());
      if (kind == 1) return log_uniform(g, -60.0, 0.0);
      if (kind == 2) return log_uniform(g, -9.0, 1.0);  // around the cancellation
      if (kind == 3) return uniform(g, -40.0, 710.0);
      return uniform(g, -5.0, 5.0);
    case fn::log:
      if (kind == 0) return std::bit_cast<double>(g() >> 1);  // positive, any exponent
      if (kind == 1) return 1.0 + log_uniform(g, -60.0, -1.0);
      if (kind == 2) return std::bit_cast<double>(g() % 0x10000000000000u);  // subnormal
      if (kind == 3) return std::exp2(uniform(g, -3.0, 3.0));
      return uniform(g, 0.0, 10.0);
    default:
      if (kind == 0) return uniform(g, -10.0, 39.0);
      if (kind == 1) return log_uniform(g, -60.0, 0.0);
      if (kind == 2) return uniform(g, 37.0, 38.6);  // subnormal tail
      if (kind == 3) return uniform(g, -9.5, 9.5);
      return (g() & 1) != 0 ? std::bit_cast<double>(g()) : uniform(g, 0.4, 8.5);
  }
}

struct worst {
  double err = 0.0, x = 0.0;
  u64 n = 0, inexact = 0;
};

bool check_ulp(u64 count, u64 seed, unsigned threads) {
  bool ok = true;
  for (std::int32_t fi = 0; fi < 5; ++fi) {
    const fn f = static_cast<fn>(fi);
    std::mutex mu;
    worst all;
    std::atomic<u64> next{0};
    constexpr u64 block = 4096;
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        worst w;
        mpfr_t y;
        mpfr_init2(y, 300);
        for (;;) {
          const u64 b = next.fetch_add(1);
          if (b * block >= count) break;
          std::mt19937_64 g(seed * 0x9e3779b97f4a7c15u + b * 31 + static_cast<u64>(fi));
          for (u64 i = b * block; i < count && i < (b + 1) * block; ++i) {
            const double x = argument(f, g, i);
            exact(f, x, y);
            const double got = call(f, x);
            const double e = ulp_error(got, y);
            ++w.n;
            if (e > 0.5) ++w.inexact;
            if (e > w.err) {
              w.err = e;
              w.x = x;
            }
          }
        }
        mpfr_clear(y);
        mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
        std::lock_guard<std::mutex> lock(mu);
        all.n += w.n;
        all.inexact += w.inexact;
        if (w.err > all.err) {
          all.err = w.err;
          all.x = w.x;
        }
      });
    }
    for (auto& th : pool) th.join();
    const bool fine = all.err < fn_bounds[fi];
    std::printf("%-13s arguments %" PRIu64 ", largest error %.4f ulp at %a (bound %.3f), not exactly rounded %" PRIu64
                "%s\n",
                fn_names[fi], all.n, all.err, all.x, fn_bounds[fi], all.inexact, fine ? "" : "  ABOVE THE BOUND");
    std::fflush(stdout);
    ok = ok && fine;
  }
  return ok;
}

// The relative error of v 2^m against y, as log2.
double rel_log2(gmpe::elem::exp_parts p, mpfr_t y, mpfr_t t) {
  mpfr_set_d(t, p.v.hi, MPFR_RNDN);
  mpfr_add_d(t, t, p.v.lo, MPFR_RNDN);
  mpfr_mul_2si(t, t, p.m, MPFR_RNDN);
  mpfr_sub(t, t, y, MPFR_RNDN);
  mpfr_div(t, t, y, MPFR_RNDN);
  const double r = std::fabs(mpfr_get_d(t, MPFR_RNDN));
  return r == 0.0 ? -200.0 : std::log2(r);
}

bool check_parts(u64 count, u64 seed) {
  std::mt19937_64 g(seed);
  mpfr_t y, t;
  mpfr_inits2(400, y, t, static_cast<mpfr_ptr>(nullptr));
  double we = -200.0, wx = 0.0, ws = -200.0, wsx = 0.0;
  for (u64 i = 0; i < count; ++i) {
    const double x = i % 2 ? uniform(g, -746.0, 710.0) : log_uniform(g, -30.0, 0.0);
    exact(fn::exp, x, y);
    const double e = rel_log2(gmpe::elem::exp_core(x, 0.0), y, t);
    if (e > we) {
      we = e;
      wx = x;
    }
    const double a = i % 3 ? uniform(g, 0.5, 38.5) : uniform(g, 0.5, 9.0);
    if (!(a > 0.5)) continue;
    exact(fn::sf, a, y);
    const double s = rel_log2(gmpe::elem::sf_parts(a), y, t);
    if (s > ws) {
      ws = s;
      wsx = a;
    }
  }
  mpfr_clears(y, t, static_cast<mpfr_ptr>(nullptr));
  std::printf("exp_core      arguments %" PRIu64 ", largest relative error 2^%.2f at %a (bound 2^-66)\n", count, we,
              wx);
  std::printf("sf_parts      arguments %" PRIu64 ", largest relative error 2^%.2f at %a (bound 2^-58.5)\n", count, ws,
              wsx);
  return we < -66.0 && ws < -58.5;
}

// The addends of the c-th sum: of any exponents (random bits); subnormal and
// tiny ones alone; larger ones cancelled exactly by their negatives, leaving
// tiny ones; near the overflow threshold, of either sign.
void addends(std::mt19937_64& g, u64 c, std::vector<double>& xs) {
  const u64 n = 1 + g() % 2000;
  const auto tiny = [&] { return std::ldexp(uniform(g, -1.0, 1.0), static_cast<int>(g() % 60) - 1110); };
  xs.clear();
  for (u64 i = 0; i < n; ++i) {
    switch (c % 4) {
      case 0: {
        const double v = std::bit_cast<double>(g());
        xs.push_back(v - v == 0.0 ? v : 1.0);
        if (g() % 3 == 0) xs.push_back(-v * (g() % 2 ? 1.0 : 0x1p-40));
        break;
      }
      case 1: xs.push_back(tiny()); break;
      case 2: {
        const double v = std::ldexp(uniform(g, -1.0, 1.0), static_cast<int>(g() % 2000) - 1000);
        xs.push_back(v);
        xs.push_back(-v);
        if (g() % 4 == 0) xs.push_back(tiny());
        break;
      }
      default: xs.push_back(std::ldexp(uniform(g, -1.0, 1.0) + (c % 8 == 3 ? 0.02 : 0.0), 1023)); break;
    }
  }
}

bool same(double a, double b) {
  return (a != a && b != b) || std::bit_cast<u64>(a) == std::bit_cast<u64>(b);
}

bool check_sums(u64 count, u64 seed, unsigned threads) {
  std::atomic<u64> next{0}, bad{0}, n_sub{0}, n_inf{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      std::vector<double> xs;
      mpfr_t ref;
      mpfr_init2(ref, 2400);
      for (;;) {
        const u64 c = next.fetch_add(1);
        if (c >= count) break;
        std::mt19937_64 g(seed * 0x9e3779b97f4a7c15u + c);
        addends(g, c, xs);
        std::vector<mpfr_t> ms(xs.size());
        std::vector<mpfr_ptr> ps(xs.size());
        for (std::size_t i = 0; i < xs.size(); ++i) {
          mpfr_init2(ms[i], 53);
          mpfr_set_d(ms[i], xs[i], MPFR_RNDN);
          ps[i] = ms[i];
        }
        mpfr_set_emin(mpfr_get_emin_min());
        mpfr_set_emax(mpfr_get_emax_max());
        mpfr_sum(ref, ps.data(), xs.size(), MPFR_RNDN);  // exact at 2400 bits
        for (auto& m : ms) mpfr_clear(m);
        const double want = round_d(ref);
        gmpe::exact_sum one;
        for (const double v : xs) one.add(v);
        // another order, in parts merged through their bytes
        std::shuffle(xs.begin(), xs.end(), g);
        gmpe::exact_sum merged;
        std::size_t i = 0;
        while (i < xs.size()) {
          gmpe::exact_sum part;
          const std::size_t k = i + 1 + g() % 64;
          for (; i < xs.size() && i < k; ++i) part.add(xs[i]);
          merged.add(gmpe::exact_sum::from_bytes(part.to_bytes()));
        }
        if (!same(one.value(), want) || !same(merged.value(), want) || one.to_bytes() != merged.to_bytes()) {
          ++bad;
          std::printf("  sum %" PRIu64 ": %a, merged %a, not %a\n", c, one.value(), merged.value(), want);
        }
        if (want != 0.0 && want < 0x1p-1022 && want > -0x1p-1022) ++n_sub;
        if (want - want != 0.0) ++n_inf;
      }
      mpfr_clear(ref);
      mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
    });
  }
  for (auto& th : pool) th.join();
  std::printf("exact_sum     sums %" PRIu64 " (subnormal %" PRIu64 ", infinite %" PRIu64 "), wrong %" PRIu64 "\n", count,
              n_sub.load(), n_inf.load(), bad.load());
  return bad == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const unsigned hw = std::thread::hardware_concurrency() ? std::thread::hardware_concurrency() : 1;
  const auto num = [&](int i, u64 def) { return argc > i ? std::strtoull(argv[i], nullptr, 10) : def; };
  bool ok = true;
  if (mode == "ulp" && argc > 2) {
    ok = check_ulp(num(2, 0), num(3, 1), static_cast<unsigned>(num(4, hw)));
  } else if (mode == "parts" && argc > 2) {
    ok = check_parts(num(2, 0), num(3, 1));
  } else if (mode == "sum" && argc > 2) {
    ok = check_sums(num(2, 0), num(3, 1), static_cast<unsigned>(num(4, hw)));
  } else {
    std::fprintf(stderr,
                 "usage: check_hazard_math ulp COUNT [SEED] [THREADS]\n"
                 "       check_hazard_math parts COUNT [SEED]\n"
                 "       check_hazard_math sum COUNT [SEED] [THREADS]\n");
    return 2;
  }
  mpfr_free_cache();
  return ok ? 0 : 1;
}
