// Checks the library's elementary functions (common/elementary.h) against
// MPFR, which gives the exactly rounded results.
//   check_elementary all FUNC [THREADS]      every one of the 2^32 float arguments
//                                            (FUNC: exp log log10 log10_d exp10_d pow10,
//                                            pow10 being pow_f(10, y) for every y)
//   check_elementary pow-random COUNT [SEED] [THREADS]
//                                            COUNT random pairs for pow_f: a third of
//                                            random bits, a third of results in the
//                                            float range, a third in the equation's
//                                            ranges (bases 1e-3..1e4, exponents -10..10);
//                                            the careful path on every 16th
//   check_elementary pow-hard [THREADS]      exact and midpoint results and their
//                                            neighbours, integer and half-integer
//                                            exponents, bases near 1, powers of 10
//   check_elementary pow-bound COUNT [SEED]  the largest error of pow's careful path
//                                            (before rounding, against MPFR at 256 bits)
//                                            on COUNT random pairs, as a fraction of the
//                                            bound its rounding test assumes
//   check_elementary sample                  a short sampled version of each of the
//                                            above but pow-bound (the test command's)
// The careful paths are checked as well wherever they apply: their rounding
// test must decide, and their results must be right.  Each line gives the
// arguments checked and the results misrounded; a misrounded argument is
// printed.  Exit status 1 if anything is misrounded or undecided.
#include <mpfr.h>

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

#include "common/elementary.h"
#include "common/elementary_impl.h"

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

std::mutex print_mutex;

// MPFR results rounded as IEEE does, subnormals included.
struct ref {
  mpfr_t a, b, r;
  explicit ref(mpfr_prec_t prec) {
    mpfr_inits2(prec, r, static_cast<mpfr_ptr>(nullptr));
    mpfr_inits2(64, a, b, static_cast<mpfr_ptr>(nullptr));
  }
  ~ref() { mpfr_clears(a, b, r, static_cast<mpfr_ptr>(nullptr)); }
  ref(const ref&) = delete;
  ref& operator=(const ref&) = delete;
};

enum class fn { exp, log, log10, log10_d, exp10_d, pow10 };

float ref_f(fn f, float x, float y = 0.0f) {
  thread_local ref m(24);
  mpfr_set_emin(-148);
  mpfr_set_emax(128);
  mpfr_set_flt(m.a, x, MPFR_RNDN);
  mpfr_set_flt(m.b, y, MPFR_RNDN);
  int inex = 0;
  switch (f) {
    case fn::exp: inex = mpfr_exp(m.r, m.a, MPFR_RNDN); break;
    case fn::log: inex = mpfr_log(m.r, m.a, MPFR_RNDN); break;
    case fn::log10: inex = mpfr_log10(m.r, m.a, MPFR_RNDN); break;
    default: inex = mpfr_pow(m.r, m.a, m.b, MPFR_RNDN); break;
  }
  inex = mpfr_check_range(m.r, inex, MPFR_RNDN);
  mpfr_subnormalize(m.r, inex, MPFR_RNDN);
  return mpfr_get_flt(m.r, MPFR_RNDN);
}

double ref_d(fn f, float x) {
  thread_local ref m(53);
  mpfr_set_emin(-1073);
  mpfr_set_emax(1024);
  mpfr_set_flt(m.a, x, MPFR_RNDN);
  int inex = f == fn::log10_d ? mpfr_log10(m.r, m.a, MPFR_RNDN) : mpfr_exp10(m.r, m.a, MPFR_RNDN);
  inex = mpfr_check_range(m.r, inex, MPFR_RNDN);
  mpfr_subnormalize(m.r, inex, MPFR_RNDN);
  return mpfr_get_d(m.r, MPFR_RNDN);
}

// Same result: the same bits, or both NaN.
bool same(float a, float b) {
  return (a != a && b != b) || std::bit_cast<u32>(a) == std::bit_cast<u32>(b);
}
bool same(double a, double b) {
  return (a != a && b != b) || std::bit_cast<u64>(a) == std::bit_cast<u64>(b);
}

struct counts {
  std::atomic<u64> checked{0}, misrounded{0}, careful_checked{0}, careful_undecided{0}, careful_misrounded{0};
};

void report_bad(const char* what, float x, float y, double got, double want) {
  std::lock_guard<std::mutex> lock(print_mutex);
  std::printf("  misrounded: %s(%a, %a) = %a, not %a\n", what, static_cast<double>(x), static_cast<double>(y), got,
              want);
}

// One pow argument pair: the public function, and the careful path where it applies.
void check_pow(float x, float y, u64& n, u64& bad, u64& cn, u64& cund, u64& cbad, bool careful = true) {
  const float want = ref_f(fn::pow10, x, y);
  const float got = gmpe::pow_f(x, y);
  ++n;
  if (!same(got, want)) {
    ++bad;
    report_bad("pow_f", x, y, got, want);
  }
  const float ax = x < 0.0f ? -x : x;
  const bool ordinary = ax > 0.0f && ax <= 0x1.fffffep127f && y == y && y - y == 0.0f && y != 0.0f && ax != 1.0f &&
                        !(x < 0.0f && static_cast<double>(y) != gmpe::elem::round_int(y) && (y < 0x1p24f && y > -0x1p24f));
  float e;
  if (!careful || !ordinary || gmpe::elem::pow_exact(ax, y, e)) return;
  float c;
  ++cn;
  if (!gmpe::elem::pow_f_careful(ax, y, c)) {
    ++cund;
    report_bad("pow_f careful undecided", ax, y, c, want);
  }
  const float wa = std::bit_cast<float>(std::bit_cast<u32>(want) & 0x7fffffffu);
  if (!same(c, wa)) {
    ++cbad;
    report_bad("pow_f careful", ax, y, c, wa);
  }
}

// Runs body(index, local counts) for index in [0, total) over the threads.
template <class Body>
void run_parallel(u64 total, unsigned threads, counts& c, Body body, u64 chunk = 1 << 16) {
  std::atomic<u64> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      u64 n = 0, bad = 0, cn = 0, cund = 0, cbad = 0;
      for (;;) {
        const u64 start = next.fetch_add(chunk);
        if (start >= total) break;
        const u64 end = start + chunk < total ? start + chunk : total;
        for (u64 i = start; i < end; ++i) body(i, n, bad, cn, cund, cbad);
      }
      mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);  // the thread's constants (log 2 and the like)
      c.checked += n;
      c.misrounded += bad;
      c.careful_checked += cn;
      c.careful_undecided += cund;
      c.careful_misrounded += cbad;
    });
  }
  for (auto& th : pool) th.join();
}

bool print_counts(const char* what, const counts& c) {
  std::printf("%-10s checked %" PRIu64 ", misrounded %" PRIu64 "; careful path: checked %" PRIu64
              ", undecided %" PRIu64 ", misrounded %" PRIu64 "\n",
              what, c.checked.load(), c.misrounded.load(), c.careful_checked.load(), c.careful_undecided.load(),
              c.careful_misrounded.load());
  std::fflush(stdout);
  return c.misrounded == 0 && c.careful_undecided == 0 && c.careful_misrounded == 0;
}

// One argument of a one-argument function.
void check_one(fn f, float x, u64& n, u64& bad, u64& cn, u64& cund, u64& cbad) {
  using namespace gmpe;
  ++n;
  if (f == fn::pow10) return check_pow(10.0f, x, n, bad, cn, cund, cbad), void(--n);
  if (f == fn::log10_d || f == fn::exp10_d) {
    const double want = ref_d(f, x);
    const double got = f == fn::log10_d ? log10_d(x) : exp10_d(x);
    if (!same(got, want)) {
      ++bad;
      report_bad(f == fn::log10_d ? "log10_d" : "exp10_d", x, 0.0f, got, want);
    }
    const bool ordinary = f == fn::log10_d ? (x > 0.0f && x <= 0x1.fffffep127f && x != 1.0f)
                                           : (x > -323.7f && x < 308.3f && x != 0.0f &&
                                              !(x >= 1.0f && x <= 27.0f && static_cast<double>(x) == elem::round_int(x)));
    if (!ordinary) return;
    double c;
    ++cn;
    const bool ok = f == fn::log10_d ? elem::log10_d_careful(x, c) : elem::exp10_d_careful(x, c);
    if (!ok) {
      ++cund;
      report_bad("careful undecided", x, 0.0f, c, want);
    }
    if (!same(c, want)) {
      ++cbad;
      report_bad("careful", x, 0.0f, c, want);
    }
    return;
  }
  const float want = ref_f(f, x);
  const float got = f == fn::exp ? exp_f(x) : f == fn::log ? log_f(x) : log10_f(x);
  if (!same(got, want)) {
    ++bad;
    report_bad(f == fn::exp ? "exp_f" : f == fn::log ? "log_f" : "log10_f", x, 0.0f, got, want);
  }
  const bool ordinary = f == fn::exp ? (x > -104.0f && x <= 89.0f) : (x > 0.0f && x <= 0x1.fffffep127f);
  if (!ordinary) return;
  float c;
  ++cn;
  const bool ok = f == fn::exp ? elem::exp_f_careful(x, c) : f == fn::log ? elem::log_f_careful(x, c)
                                                                          : elem::log10_f_careful(x, c);
  if (!ok) {
    ++cund;
    report_bad("careful undecided", x, 0.0f, c, want);
  }
  if (!same(c, want)) {
    ++cbad;
    report_bad("careful", x, 0.0f, c, want);
  }
}

bool parse_fn(const std::string& s, fn& f) {
  const struct {
    const char* name;
    fn f;
  } names[] = {{"exp", fn::exp},         {"log", fn::log},         {"log10", fn::log10},
               {"log10_d", fn::log10_d}, {"exp10_d", fn::exp10_d}, {"pow10", fn::pow10}};
  for (const auto& n : names) {
    if (s == n.name) {
      f = n.f;
      return true;
    }
  }
  return false;
}

// Arguments over all 2^32 bit patterns, every stride-th of them.
bool check_all(const char* name, fn f, u64 stride, unsigned threads) {
  counts c;
  const u64 total = (u64{1} << 32) / stride;
  run_parallel(total, threads, c, [&](u64 i, u64& n, u64& bad, u64& cn, u64& cund, u64& cbad) {
    check_one(f, std::bit_cast<float>(static_cast<u32>(i * stride + (stride > 1 ? (i * 2654435761u) % stride : 0))),
              n, bad, cn, cund, cbad);
  });
  return print_counts(name, c);
}

// A random pair of the kind i % 3 (see the usage above).
void random_pair(std::mt19937_64& g, u64 i, float& x, float& y) {
  switch (i % 3) {
    case 0:
      x = std::bit_cast<float>(static_cast<u32>(g()));
      y = std::bit_cast<float>(static_cast<u32>(g()));
      return;
    case 1: {
      // x any positive finite float (either sign for integer y), y such that
      // y log2 |x| lies in [-152, 130], nearby floats of y often
      const u64 b = g();
      x = std::bit_cast<float>(static_cast<u32>(b % 0x7f800000u));
      double lg = gmpe::log10_d(x) * 3.321928094887362;
      if (lg == 0.0) lg = 0x1p-24;
      const double t = -152.0 + 282.0 * std::ldexp(static_cast<double>(g() >> 11), -53);
      y = static_cast<float>(t / lg);
      if ((b >> 40) % 4 == 0) y = static_cast<float>(static_cast<std::int32_t>(y));  // an integer
      if ((b >> 42) % 8 == 0) x = -x;
      return;
    }
    default: {
      const double u = std::ldexp(static_cast<double>(g() >> 11), -53), v = std::ldexp(static_cast<double>(g() >> 11), -53);
      x = static_cast<float>(gmpe::exp10_d(static_cast<float>(-3.0 + 7.0 * u)));
      y = static_cast<float>(-10.0 + 20.0 * v);
      return;
    }
  }
}

bool check_pow_random(u64 count, u64 seed, unsigned threads) {
  counts c;
  constexpr u64 block = 1 << 16;
  run_parallel((count + block - 1) / block, threads, c, [&](u64 blk, u64& n, u64& bad, u64& cn, u64& cund, u64& cbad) {
    std::mt19937_64 g(seed * 0x9e3779b97f4a7c15u + blk);
    const u64 end = (blk + 1) * block < count ? block : count - blk * block;
    for (u64 i = 0; i < end; ++i) {
      float x, y;
      random_pair(g, i, x, y);
      check_pow(x, y, n, bad, cn, cund, cbad, i % 16 == 0);
    }
  }, 1);
  return print_counts("pow random", c);
}

// The exact and midpoint results: x = s^(2^k) * 2^(e 2^k), y = n / 2^k, for
// odd s, with s^n up to 2^27, and the neighbouring floats of x and of y;
// integer and half-integer y for many x; x next to 1 with small y; x = 10.
bool check_pow_hard(u64 scale, unsigned threads) {
  std::vector<std::pair<float, float>> pairs;
  const auto add_around = [&](float x, float y) {
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) {
        const float xx = std::bit_cast<float>(std::bit_cast<u32>(x) + static_cast<u32>(dx));
        const float yy = std::bit_cast<float>(std::bit_cast<u32>(y) + static_cast<u32>(dy));
        pairs.emplace_back(xx, yy);
        pairs.emplace_back(-xx, yy);
      }
    }
  };
  for (int k = 0; k <= 3; ++k) {
    for (u64 s = 1; s < (u64{1} << 24); s += 2) {
      u64 x0 = s;
      bool fits = true;
      for (int i = 0; i < k && fits; ++i) {
        x0 *= x0;
        fits = x0 < (u64{1} << 24);
      }
      if (!fits || (k == 0 && s > 4095 && s * s > (u64{1} << 27))) break;
      for (int n = (k == 0 && s > 4095) ? 2 : 1; n < 16 << k; n += (k == 0 ? 1 : 2)) {
        u64 p = 1;
        for (int i = 0; i < n && p <= (u64{1} << 27); ++i) p *= s;
        if (p > (u64{1} << 27)) break;  // and so for every larger n
        for (int e = -160; e <= 130; e += static_cast<int>(scale) << k) {
          const float x = static_cast<float>(std::ldexp(static_cast<double>(x0), e));
          if (x == 0.0f || x > 3e38f) continue;
          add_around(x, static_cast<float>(std::ldexp(static_cast<double>(n), -k)));
        }
      }
    }
  }
  std::mt19937_64 g(12345);
  const int halves[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 16, 20, 25, 30, 31, 50, 64, 99, 100, 127};
  for (u64 i = 0; i < 200000 / scale; ++i) {
    const float x = std::bit_cast<float>(static_cast<u32>(g() % 0x7f800000u));
    for (const int h : halves) {
      pairs.emplace_back(x, static_cast<float>(h) * 0.5f);
      pairs.emplace_back(x, static_cast<float>(-h) * 0.5f);
      pairs.emplace_back(-x, static_cast<float>(h));
    }
  }
  for (int d = -20000; d <= 20000; d += static_cast<int>(scale)) {  // next to 1
    const float x = std::bit_cast<float>(static_cast<u32>(0x3f800000 + d));
    for (int j = -30; j <= 30; ++j) {
      pairs.emplace_back(x, std::ldexp(1.0f, j));
      pairs.emplace_back(x, -std::ldexp(1.0f, j));
      pairs.emplace_back(x, 3.0f * std::ldexp(1.0f, j));
    }
  }
  for (int j = -50; j <= 40; ++j) add_around(10.0f, static_cast<float>(j));  // 10^j
  counts c;
  run_parallel(pairs.size(), threads, c, [&](u64 i, u64& n, u64& bad, u64& cn, u64& cund, u64& cbad) {
    check_pow(pairs[i].first, pairs[i].second, n, bad, cn, cund, cbad);
  });
  return print_counts("pow hard", c);
}

// pow's careful path before rounding: the largest of |v - x^y| / (x^y * bound),
// bound = |t| 2^-99 + 2^-97 as pow_f_careful assumes.
bool check_pow_bound(u64 count, u64 seed) {
  using namespace gmpe::elem;
  std::mt19937_64 g(seed);
  mpfr_t a, b, r, v, d;
  mpfr_inits2(256, a, b, r, v, d, static_cast<mpfr_ptr>(nullptr));
  double worst = 0.0;
  float wx = 0.0f, wy = 0.0f;
  u64 n = 0;
  for (u64 i = 0; i < count; ++i) {
    float x, y;
    random_pair(g, 1 + i % 2, x, y);
    x = x < 0.0f ? -x : x;
    float e;
    if (!(x > 0.0f && x <= 0x1.fffffep127f) || x == 1.0f || gmpe::elem::pow_exact(x, y, e)) continue;
    const dd t = mul_d(log2_dd(x), static_cast<double>(y));
    if (t.hi > 129.0 || t.hi < -152.0) continue;
    const scaled s = exp2_dd(t);
    mpfr_set_flt(a, x, MPFR_RNDN);
    mpfr_set_flt(b, y, MPFR_RNDN);
    mpfr_pow(r, a, b, MPFR_RNDN);
    mpfr_set_d(v, s.v.hi, MPFR_RNDN);
    mpfr_add_d(v, v, s.v.lo, MPFR_RNDN);
    mpfr_mul_2si(v, v, s.n, MPFR_RNDN);
    mpfr_sub(d, v, r, MPFR_RNDN);
    mpfr_div(d, d, r, MPFR_RNDN);
    const double at = t.hi < 0.0 ? -t.hi : t.hi;
    const double rel = std::fabs(mpfr_get_d(d, MPFR_RNDN)) / (at * 0x1p-99 + 0x1p-97);
    ++n;
    if (rel > worst) {
      worst = rel;
      wx = x;
      wy = y;
    }
  }
  mpfr_clears(a, b, r, v, d, static_cast<mpfr_ptr>(nullptr));
  std::printf("pow bound  pairs %" PRIu64 ", largest error %.3f of the bound, at (%a, %a)\n", n, worst,
              static_cast<double>(wx), static_cast<double>(wy));
  return worst < 1.0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const unsigned hw = std::thread::hardware_concurrency() ? std::thread::hardware_concurrency() : 1;
  const auto threads_arg = [&](int i) { return argc > i ? static_cast<unsigned>(std::strtoul(argv[i], nullptr, 10)) : hw; };
  bool ok = true;
  fn f;
  if (mode == "all" && argc > 2 && parse_fn(argv[2], f)) {
    ok = check_all(argv[2], f, 1, threads_arg(3));
  } else if (mode == "pow-random" && argc > 2) {
    ok = check_pow_random(std::strtoull(argv[2], nullptr, 10), argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1,
                          threads_arg(4));
  } else if (mode == "pow-bound" && argc > 2) {
    ok = check_pow_bound(std::strtoull(argv[2], nullptr, 10), argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
  } else if (mode == "pow-hard") {
    ok = check_pow_hard(1, threads_arg(2));
  } else if (mode == "sample") {
    const unsigned t = hw < 4 ? hw : 4;
    for (const char* name : {"exp", "log", "log10", "log10_d", "exp10_d", "pow10"}) {
      parse_fn(name, f);
      ok = check_all(name, f, 4099, t) && ok;
    }
    ok = check_pow_random(300000, 7, t) && ok;
    ok = check_pow_hard(64, t) && ok;
  } else {
    std::fprintf(stderr,
                 "usage: check_elementary all exp|log|log10|log10_d|exp10_d|pow10 [THREADS]\n"
                 "       check_elementary pow-random COUNT [SEED] [THREADS]\n"
                 "       check_elementary pow-hard [THREADS]\n"
                 "       check_elementary pow-bound COUNT [SEED]\n"
                 "       check_elementary sample\n");
    return 2;
  }
  mpfr_free_cache();
  return ok ? 0 : 1;
}
