// Probabilities of exceedance and hazard curves (hazard.h).
//
// A curve's work is split into tasks of a few sites and a chunk of the
// ruptures.  A task asks predict_scenarios for ln_y and sigma of its sites
// and ruptures, a block of ruptures at a time (site by site, so that the
// period terms of a site's velocity are kept), then forms each pair's
// deviates over the levels, sorted.  The levels where P is exactly 1 (eps at
// or below one_to) are the lowest ones and those where it is 0 the highest:
// a pair adds its rate once, to the sum of "ones" of the highest level that
// it exceeds surely, and nothing for the zeros.  The levels between wait in
// batches by the piece of Φc that takes their argument (normal_sf_class),
// each evaluated at once over the vector lanes (normal_sf_of_class, the bits
// of normal_sf_d).  A level's curve is then its own terms plus the ones of
// every level at or above it.  All of it is exact, so none of it changes a
// bit of the result.
//
// The terms are nonnegative doubles, summed exactly in bins by exponent
// (term_bins): a term adds its 53-bit significand to the 64-bit bin of its
// exponent, which holds 1024 of them without overflow; a site's bins are
// flushed after each block of at most 1024 ruptures, each adding at most one
// term to a level.  The bins are carried into one integer and handed to an
// exact_sum as a few doubles of 32 bits each, exactly.
#include "hazard.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/bit_cast.h"
#include "common/hazard_math.h"
#include "common/normal_n.h"
#include "lanes.h"
#include "pool.h"

namespace gmpe {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Φc(x) = 1 below x = -9 (1 - Φc(x) is within 2^-62 of 1, far below the
// half ulp that normal_sf_d's bound would need to leave it) and 0 from 38.5
// (hazard_math.h): P is exact there without evaluating it.
constexpr double sf_one_to = -0x1.2000000000001p3;  // the double below -9
constexpr double sf_zero_from = 38.5;

[[noreturn]] void refuse(const std::string& what) { throw std::invalid_argument(what); }

std::string number_text(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// ln x of each level, refused unless above 0.
std::vector<double> ln_levels(std::span<const double> levels) {
  std::vector<double> ln(levels.size());
  for (std::size_t l = 0; l < levels.size(); ++l) {
    if (!(levels[l] > 0.0)) {
      refuse("levels must be above 0: the first that is not at index " + std::to_string(l) + " (" +
             number_text(levels[l]) + ")");
    }
    ln[l] = log_d(levels[l]);
  }
  return ln;
}

std::size_t at_least_one(std::size_t threads) {
  if (threads < 1) refuse("threads must be at least 1");
  return threads;
}

}  // namespace

exceedance::exceedance(double n, truncation_side side) : n_(n), side_(side) {
  if (!(n > 0.0)) refuse("truncation must be above 0 standard deviations, got " + number_text(n));
  if (side != truncation_side::both && side != truncation_side::upper) refuse("truncation side: neither both nor upper");
  truncated_ = n < inf;
  one_to_ = sf_one_to;
  zero_from_ = sf_zero_from;
  if (!truncated_) return;
  sf_n_ = normal_sf_d(n);
  cdf_n_ = normal_cdf_d(n);
  zero_from_ = n;
  if (side == truncation_side::both) {
    den_ = 1.0 - 2.0 * sf_n_;
    one_to_ = -n;
  } else {
    den_ = 1.0 - sf_n_;
  }
  if (!(den_ > 0.0)) refuse("truncation " + number_text(n) + " leaves no probability between its cuts");
}

double exceedance::of_eps(double eps) const {
  if (eps >= zero_from_) return 0.0;
  if (eps <= one_to_) return 1.0;
  if (eps != eps) return eps;
  return from_sf(eps, normal_sf_d(sf_argument(eps)));
}

void exceedance_probabilities(std::span<const float> ln_y, std::span<const float> sigma,
                              std::span<const double> levels, const exceedance& p, std::span<double> out,
                              std::size_t threads) {
  at_least_one(threads);
  const std::size_t n = ln_y.size(), n_levels = levels.size();
  if (sigma.size() != n) refuse("exceedance_probabilities: ln_y and sigma of different sizes");
  if (out.size() != n * n_levels) refuse("exceedance_probabilities: out is not of size ln_y.size() levels.size()");
  const std::vector<double> ln = ln_levels(levels);
  // Blocks of elements: their deviates, then Φc of their arguments over the
  // lanes (normal_sf_n), then P as of_eps gives it.
  constexpr std::size_t block = 4096;
  const std::size_t n_blocks = (n + block - 1) / block;
  parallel_for(n_blocks, threads, [&](std::size_t b) {
    const std::size_t first = b * block, end = std::min(n, first + block);
    double* eps = out.data() + first * n_levels;
    const std::size_t m = (end - first) * n_levels;
    std::vector<double> sf(m);
    for (std::size_t i = first; i < end; ++i) {
      const double d = ln_y[i], s = sigma[i];
      double* row = eps + (i - first) * n_levels;
      for (std::size_t l = 0; l < n_levels; ++l) row[l] = (ln[l] - d) / s;
    }
    for (std::size_t k = 0; k < m; ++k) sf[k] = p.sf_argument(eps[k]);
    normal_sf_n(sf, sf);
    const double one_to = p.one_to(), zero_from = p.zero_from();
    for (std::size_t k = 0; k < m; ++k) {
      const double e = eps[k];
      eps[k] = e >= zero_from ? 0.0 : e <= one_to ? 1.0 : e != e ? e : p.from_sf(e, sf[k]);
    }
  });
}

namespace {

// Nonnegative doubles summed exactly, in bins of their biased exponent
// [base, base + width); a term outside them (and a NaN) goes to the
// exact_sum at once.  A bin holds the sum of 1024 significands of 53 bits
// without overflow: the caller flushes the bins after at most 1024 terms.
// 128 bins (1 KiB) reach 2^-127 below the largest rate: a term below them
// has a P under 2^-127 times the largest rate over its own, and such terms
// are few.  A thread's bins of all levels then stay in its first-level cache,
// and a flush looks at a quarter of what 512 bins were.
class term_bins {
 public:
  static constexpr std::int32_t width = 128;
  static constexpr std::int32_t most_terms = 1024;
  // The highest biased exponent a term can have: the bins end there (or at
  // top_bin, above which the carried integer could overflow a double).
  static constexpr std::int32_t top_bin = 1966;

  explicit term_bins(std::int32_t highest = top_bin) {
    base_ = std::max(1, std::min(highest, top_bin) - width + 1);
  }

  void add(double t, exact_sum& into) {
    const auto b = bit_cast<std::uint64_t>(t);
    const auto e = static_cast<std::int32_t>(b >> 52);  // sign 0: t >= +0
    const std::uint64_t f = b & 0xfffffffffffffu;
    const std::int32_t j = (e != 0 ? e : 1) - base_;
    if (static_cast<std::uint32_t>(j) >= static_cast<std::uint32_t>(width)) [[unlikely]] {
      if ((b << 1) != 0) into.add(t);  // outside the bins, negative, NaN; +-0 adds nothing
      return;
    }
    bin_[static_cast<std::size_t>(j)] += e != 0 ? f | (std::uint64_t{1} << 52) : f;
  }

  // The bins into the exact sum, exactly; the bins emptied.
  void flush(exact_sum& into) {
    std::int32_t lo = 0, hi = width - 1;
    while (lo < width && bin_[static_cast<std::size_t>(lo)] == 0) ++lo;
    if (lo == width) return;
    while (bin_[static_cast<std::size_t>(hi)] == 0) --hi;
    constexpr std::int32_t words = (width + 64 + 63) / 64 + 1;
    std::array<std::uint64_t, words> w{};
    auto add_at = [&w](std::int32_t q, std::uint64_t x) {
      while (x != 0) {
        const std::uint64_t s = w[static_cast<std::size_t>(q)] + x;
        x = s < x ? 1 : 0;
        w[static_cast<std::size_t>(q++)] = s;
      }
    };
    for (std::int32_t j = lo; j <= hi; ++j) {
      const std::uint64_t v = bin_[static_cast<std::size_t>(j)];
      if (v == 0) continue;
      bin_[static_cast<std::size_t>(j)] = 0;
      const std::int32_t shift = j - lo, q = shift >> 6, r = shift & 63;
      add_at(q, v << r);
      if (r != 0) add_at(q + 1, v >> (64 - r));
    }
    // bin j weighs 2^(base + j - 1075): the integer in 32-bit pieces
    const std::int32_t p0 = base_ + lo - 1075;  // >= -1074
    for (std::int32_t k = 0; k < 2 * words; ++k) {
      const std::uint64_t piece = (w[static_cast<std::size_t>(k >> 1)] >> (32 * (k & 1))) & 0xffffffffu;
      if (piece != 0) into.add(scaled(static_cast<double>(piece), p0 + 32 * k));
    }
  }

 private:
  // x 2^p exactly, for an integer x < 2^32 and -1074 <= p, x 2^p < 2^1000.
  static double scaled(double x, std::int32_t p) {
    auto pow2 = [](std::int32_t k) { return bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52); };
    if (p >= -1022) return x * pow2(p);
    return x * pow2(p + 64) * pow2(-64);
  }

  std::array<std::uint64_t, width> bin_{};
  std::int32_t base_;
};

// The inputs checked, and what every task shares.
struct curve_plan {
  const prepared_coeffs* c;
  const hazard_input* in;
  std::size_t n_levels;
  std::vector<double> ln;            // ln of the levels, ascending
  std::vector<std::size_t> order;    // the caller's index of each
  std::int32_t top_exponent;         // biased exponent of the largest rate
};

float distance_at(const distance_matrix& d, std::size_t r, std::size_t s) {
  const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(r) * d.rupture_stride + static_cast<std::ptrdiff_t>(s) * d.site_stride;
  return d.f32 != nullptr ? d.f32[at] : static_cast<float>(d.f64[at]);
}

curve_plan plan_curves(const prepared_coeffs& c, const hazard_input& in, std::size_t threads) {
  at_least_one(threads);
  const std::size_t n_rup = in.n_ruptures, n_site = in.n_sites;
  if (in.magnitude.size() != n_rup) refuse("magnitude: expected one per rupture");
  if (in.rate.size() != n_rup) refuse("rate: expected one per rupture");
  if (in.mechanism.size() != n_rup) refuse("mechanism: expected one per rupture");
  if (in.v30.size() != n_site) refuse("v30: expected one per site");
  if ((in.rjb.f32 == nullptr) == (in.rjb.f64 == nullptr) && n_rup > 0 && n_site > 0) {
    refuse("rjb: expected a matrix of float or of double elements");
  }
  curve_plan plan{&c, &in, in.levels.size(), {}, {}, 1};
  double top_rate = 0.0;
  for (std::size_t r = 0; r < n_rup; ++r) {
    const double v = in.rate[r];
    if (!(v >= 0.0 && v < inf)) {
      refuse("rate must be finite and >= 0: the first that is not at index " + std::to_string(r) + " (" +
             number_text(v) + ")");
    }
    top_rate = std::max(top_rate, v);
  }
  plan.top_exponent = std::max<std::int32_t>(1, static_cast<std::int32_t>(bit_cast<std::uint64_t>(top_rate) >> 52));
  for (std::size_t s = 0; s < n_site; ++s) {
    if (in.v30[s] <= 0.0f) {
      refuse("v30 must be above 0 m/s: the first that is not at index " + std::to_string(s) + " (" +
             number_text(in.v30[s]) + ")");
    }
  }
  const std::vector<double> ln = ln_levels(in.levels);
  plan.order.resize(ln.size());
  std::iota(plan.order.begin(), plan.order.end(), std::size_t{0});
  std::stable_sort(plan.order.begin(), plan.order.end(), [&ln](std::size_t a, std::size_t b) { return ln[a] < ln[b]; });
  plan.ln.resize(ln.size());
  for (std::size_t l = 0; l < ln.size(); ++l) plan.ln[l] = ln[plan.order[l]];
  // The period and the mechanisms, as predict_scenarios classifies them.
  const std::size_t n_check = std::max<std::size_t>(n_rup, 1);
  const std::vector<float> per(n_check, in.period), m(n_check, 6.0f), rjb(n_check, 10.0f), v30(n_check, 760.0f);
  const std::vector<char> mech_u(1, 'U');
  const std::span<const char> mech = n_rup > 0 ? in.mechanism : std::span<const char>(mech_u);
  const predict_summary sum = predict_scenarios(c, {per, m, rjb, v30, mech}, output_spans{});
  if (sum.period_not_found > 0) refuse("period: the coefficient file has no row of period " + number_text(in.period) + " s");
  if (sum.invalid_mechanism > 0) {
    const std::size_t i = sum.first_invalid_mechanism;
    refuse("mechanism: expected U, S, N or R: the first that is not at index " + std::to_string(i));
  }
  return plan;
}

// Sites of a task, and ruptures of one call of predict_scenarios per site:
// a site's bins are flushed after each block, so that each of its levels
// has at most one term of each rupture of the block in them.
constexpr std::size_t site_block = 8;
constexpr std::size_t rupture_block = 1024;
static_assert(rupture_block <= term_bins::most_terms);
// Middle terms evaluated at once, by the class of their argument of Φc
// (normal_sf_class): at most 1024.
constexpr std::size_t batch_size = 512;

// One thread's scratch, kept from task to task, and from call to call
// (kept_worker), so that a call does not fault fresh pages in on each of its
// threads.
struct worker {
  worker()
      : per(site_block * rupture_block), m(per.size()), rjb(per.size()), v30(per.size()), mech(per.size()),
        ln_y(per.size()), sigma(per.size()), batch_x(normal_sf_classes * batch_size), batch_eps(batch_x.size()),
        batch_rate(batch_x.size()), batch_level(batch_x.size()) {}
  // Sized for plan's levels, its bins empty, its period in per.
  void prepare(const curve_plan& plan) {
    std::fill(per.begin(), per.end(), plan.in->period);
    eps.resize(plan.n_levels);
    mid.assign(plan.n_levels, term_bins(plan.top_exponent));
    ones.assign(plan.n_levels, term_bins(plan.top_exponent));
    mid_sum.resize(site_block * plan.n_levels);
    ones_sum.resize(site_block * plan.n_levels);
    own.resize(site_block * plan.n_levels);
    batch_n = {};
  }
  std::vector<float> per, m, rjb, v30;
  std::vector<char> mech;
  std::vector<float> ln_y, sigma;
  std::vector<double> eps;  // a pair's deviates, by level
  std::vector<term_bins> mid, ones;
  std::vector<exact_sum> mid_sum, ones_sum;  // site_block x levels
  std::vector<exact_sum> own;                // a task's sums, when the ruptures are one chunk
  // The middle terms waiting, by the class of Φc's argument (batch_size of
  // each): the deviate, the rate and the level; x for Φc's arguments and
  // the terms.
  std::vector<double> batch_x, batch_eps, batch_rate;
  std::vector<std::int32_t> batch_level;
  std::array<std::size_t, normal_sf_classes> batch_n{};
};

// The calling thread's worker for plan: the one it keeps (made at its first
// call, about 1 MiB with its bins), or a worker of this call alone when that
// one is in use (a call within a call) or the levels are so many that
// keeping their bins would hold much memory.
class kept_worker {
 public:
  explicit kept_worker(const curve_plan& plan) {
    thread_local std::unique_ptr<worker> kept;
    thread_local bool in_use = false;
    constexpr std::size_t most_kept_levels = 256;
    if (!in_use && plan.n_levels <= most_kept_levels) {
      if (!kept) kept = std::make_unique<worker>();
      w_ = kept.get();
      in_use_ = &in_use;
      in_use = true;
    } else {
      fresh_ = std::make_unique<worker>();
      w_ = fresh_.get();
    }
    w_->prepare(plan);
  }
  kept_worker(const kept_worker&) = delete;
  kept_worker& operator=(const kept_worker&) = delete;
  ~kept_worker() {
    if (in_use_ != nullptr) *in_use_ = false;
  }
  worker& get() { return *w_; }

 private:
  std::unique_ptr<worker> fresh_;
  worker* w_ = nullptr;
  bool* in_use_ = nullptr;
};

// The terms of class c's batch into the bins of their levels: Φc of the
// whole batch at once (normal_sf_of_class), then P and the terms.
void run_batch(const exceedance& p, std::int32_t c, worker& w, exact_sum* sums) {
  const std::size_t at = static_cast<std::size_t>(c) * batch_size, n = w.batch_n[static_cast<std::size_t>(c)];
  double* x = w.batch_x.data() + at;
  const double* eps = w.batch_eps.data() + at;
  const double* rate = w.batch_rate.data() + at;
  const std::int32_t* level = w.batch_level.data() + at;
  lanes::hazard_terms(c, p, eps, rate, x, n);
  term_bins* mid = w.mid.data();
  for (std::size_t i = 0; i < n; ++i) mid[level[i]].add(x[i], sums[level[i]]);
  w.batch_n[static_cast<std::size_t>(c)] = 0;
}

// The pairs of one site with ruptures [r0, r1), whose ln_y and sigma are at
// ln_y[0 ..]: their terms into the site's sums (mid: by level; ones: by the
// highest level a pair surely exceeds).
void site_terms(const curve_plan& plan, worker& w, std::size_t r0, std::size_t r1, const float* ln_y,
                const float* sigma, exact_sum* mid_sum, exact_sum* ones_sum) {
  const hazard_input& in = *plan.in;
  const exceedance& p = in.p;
  const std::size_t n_levels = plan.n_levels;
  const double* ln = plan.ln.data();
  double* eps = w.eps.data();
  double* batch_eps = w.batch_eps.data();
  double* batch_rate = w.batch_rate.data();
  std::int32_t* batch_level = w.batch_level.data();
  const double one_to = p.one_to(), zero_from = p.zero_from();
  for (std::size_t r = r0; r < r1; ++r) {
    const float ly = ln_y[r - r0], sg = sigma[r - r0];
    const double rate = in.rate[r];
    if (!(sg > 0.0f && sg < static_cast<float>(inf) && ly - ly == 0.0f)) {
      // NaN, infinite or no deviation: each level as it comes
      for (std::size_t l = 0; l < n_levels; ++l) w.mid[l].add(rate * p(ln[l], ly, sg), mid_sum[l]);
      continue;
    }
    if (rate == 0.0) continue;  // every term +0
    const double d = ly, s = sg;
    for (std::size_t l = 0; l < n_levels; ++l) eps[l] = (ln[l] - d) / s;
    // eps is nondecreasing with the level (a subtraction and a division by
    // sigma > 0, each rounded to nearest, keep the order), so that the ones
    // come first and the zeros last: counted, not searched.
    std::int32_t n1 = 0, n2 = 0;
    for (std::size_t l = 0; l < n_levels; ++l) {
      n1 += eps[l] <= one_to ? 1 : 0;
      n2 += eps[l] < zero_from ? 1 : 0;
    }
    const auto k1 = static_cast<std::size_t>(n1), k2 = static_cast<std::size_t>(n2);
    if (k1 > 0) w.ones[k1 - 1].add(rate, ones_sum[k1 - 1]);
    for (std::size_t l = k1; l < k2; ++l) {
      const std::int32_t c = normal_sf_class(p.sf_argument(eps[l]));
      const std::size_t at = static_cast<std::size_t>(c) * batch_size + w.batch_n[static_cast<std::size_t>(c)];
      batch_eps[at] = eps[l];
      batch_rate[at] = rate;
      batch_level[at] = static_cast<std::int32_t>(l);
      if (++w.batch_n[static_cast<std::size_t>(c)] == batch_size) run_batch(p, c, w, mid_sum);
    }
  }
  for (std::int32_t c = 0; c < normal_sf_classes; ++c) {
    if (w.batch_n[static_cast<std::size_t>(c)] > 0) run_batch(p, c, w, mid_sum);
  }
  for (std::size_t l = 0; l < n_levels; ++l) {
    w.mid[l].flush(mid_sum[l]);
    w.ones[l].flush(ones_sum[l]);
  }
}

// The sums of sites [s0, s1) over ruptures [r0, r1), levels ascending, into
// sums[(s - s0) L + l].
void task_sums(const curve_plan& plan, worker& w, std::size_t s0, std::size_t s1, std::size_t r0, std::size_t r1,
               exact_sum* sums, std::atomic<std::size_t>& first_bad_rjb) {
  const prepared_coeffs& c = *plan.c;
  const hazard_input& in = *plan.in;
  const std::size_t n_levels = plan.n_levels, n_sites = s1 - s0;
  for (std::size_t i = 0; i < n_sites * n_levels; ++i) {
    w.mid_sum[i] = exact_sum();
    w.mid_sum[i].add(0.0);  // +0 when nothing else is added
    w.ones_sum[i] = exact_sum();
  }
  for (std::size_t b0 = r0; b0 < r1; b0 += rupture_block) {
    const std::size_t b1 = std::min(r1, b0 + rupture_block), nb = b1 - b0, n = n_sites * nb;
    // the ruptures outside, the task's sites inside: a row of rjb read along
    // its sites, which are next to each other when the matrix is by rupture
    for (std::size_t r = b0; r < b1; ++r) {
      for (std::size_t j = 0; j < n_sites; ++j) {
        const std::size_t s = s0 + j;
        const std::size_t k = j * nb + (r - b0);
        const float d = distance_at(in.rjb, r, s);
        if (d < 0.0f) {
          const std::size_t flat = r * in.n_sites + s;
          std::size_t seen = first_bad_rjb.load(std::memory_order_relaxed);
          while (flat < seen && !first_bad_rjb.compare_exchange_weak(seen, flat, std::memory_order_relaxed)) {
          }
        }
        w.m[k] = in.magnitude[r];
        w.rjb[k] = d;
        w.v30[k] = in.v30[s];
        w.mech[k] = in.mechanism[r];
      }
    }
    output_spans out{};
    out[output_index("ln_y")] = std::span<float>(w.ln_y.data(), n);
    out[output_index("sigma")] = std::span<float>(w.sigma.data(), n);
    predict_scenarios(c, {{w.per.data(), n}, {w.m.data(), n}, {w.rjb.data(), n}, {w.v30.data(), n}, {w.mech.data(), n}}, out);
    for (std::size_t j = 0; j < n_sites; ++j) {
      site_terms(plan, w, b0, b1, w.ln_y.data() + j * nb, w.sigma.data() + j * nb, &w.mid_sum[j * n_levels],
                 &w.ones_sum[j * n_levels]);
    }
  }
  // Level l's curve: its own terms and the ones of every level from l up.
  for (std::size_t j = 0; j < n_sites; ++j) {
    exact_sum above;
    for (std::size_t l = n_levels; l-- > 0;) {
      above.add(w.ones_sum[j * n_levels + l]);
      exact_sum& t = sums[j * n_levels + l];
      t = w.mid_sum[j * n_levels + l];
      t.add(above);
    }
  }
}

// Every task's sums, handed to sink(site0, site1, sums in ascending levels)
// once per site block, the chunks of the ruptures merged first.
template <typename Sink>
void run_curves(const curve_plan& plan, std::size_t threads, Sink&& sink) {
  const hazard_input& in = *plan.in;
  const std::size_t n_rup = in.n_ruptures, n_site = in.n_sites, n_levels = plan.n_levels;
  if (n_site == 0 || n_levels == 0) return;
  const std::size_t n_site_blocks = (n_site + site_block - 1) / site_block;
  // Enough tasks for the threads, a few each, splitting the ruptures when the
  // sites are few.
  const std::size_t wanted = threads > 1 ? 4 * threads : 1;
  const std::size_t most_chunks = std::max<std::size_t>(1, (n_rup + rupture_block - 1) / rupture_block);
  const std::size_t n_chunks = std::min(most_chunks, std::max<std::size_t>(1, (wanted + n_site_blocks - 1) / n_site_blocks));
  const std::size_t n_tasks = n_site_blocks * n_chunks;
  // A chunk's sums for its site block, merged by the task that completes the block.
  std::vector<exact_sum> chunk_sums(n_chunks > 1 ? n_tasks * site_block * n_levels : 0);
  std::vector<std::atomic<std::size_t>> chunks_done(n_site_blocks);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> first_bad_rjb{n_rup * n_site};
  const std::size_t n_workers = std::min(threads, n_tasks);
  parallel_for(n_workers, n_workers, [&](std::size_t) {
    kept_worker lease(plan);
    worker& w = lease.get();
    for (std::size_t t; (t = next.fetch_add(1, std::memory_order_relaxed)) < n_tasks;) {
      const std::size_t b = t / n_chunks, ch = t % n_chunks;
      const std::size_t s0 = b * site_block, s1 = std::min(n_site, s0 + site_block);
      const std::size_t r0 = n_rup * ch / n_chunks, r1 = n_rup * (ch + 1) / n_chunks;
      exact_sum* sums = n_chunks > 1 ? &chunk_sums[t * site_block * n_levels] : w.own.data();
      task_sums(plan, w, s0, s1, r0, r1, sums, first_bad_rjb);
      if (n_chunks > 1) {
        // The last chunk of a block to finish merges the block's chunks.
        if (chunks_done[b].fetch_add(1, std::memory_order_acq_rel) + 1 != n_chunks) continue;
        sums = &chunk_sums[b * n_chunks * site_block * n_levels];
        for (std::size_t k = 1; k < n_chunks; ++k) {
          const exact_sum* more = &chunk_sums[(b * n_chunks + k) * site_block * n_levels];
          for (std::size_t i = 0; i < (s1 - s0) * n_levels; ++i) sums[i].add(more[i]);
        }
      }
      sink(s0, s1, sums);
    }
  });
  const std::size_t bad = first_bad_rjb.load();
  if (bad < n_rup * n_site) {
    const std::size_t r = bad / n_site, s = bad % n_site;
    refuse("rjb must be >= 0 km: the first that is not at index (" + std::to_string(r) + ", " + std::to_string(s) +
           ") (" + number_text(distance_at(in.rjb, r, s)) + ")");
  }
}

}  // namespace

void hazard_curves(const prepared_coeffs& c, const hazard_input& in, std::span<double> out, std::size_t threads) {
  const curve_plan plan = plan_curves(c, in, threads);
  const std::size_t n_levels = plan.n_levels;
  if (out.size() != in.n_sites * n_levels) refuse("hazard_curves: out is not of size sites x levels");
  run_curves(plan, threads, [&](std::size_t s0, std::size_t s1, const exact_sum* sums) {
    for (std::size_t s = s0; s < s1; ++s) {
      for (std::size_t l = 0; l < n_levels; ++l) out[s * n_levels + plan.order[l]] = sums[(s - s0) * n_levels + l].value();
    }
  });
}

void hazard_sums(const prepared_coeffs& c, const hazard_input& in, std::span<exact_sum> sums, std::size_t threads) {
  const curve_plan plan = plan_curves(c, in, threads);
  const std::size_t n_levels = plan.n_levels;
  if (sums.size() != in.n_sites * n_levels) refuse("hazard_sums: sums is not of size sites x levels");
  run_curves(plan, threads, [&](std::size_t s0, std::size_t s1, const exact_sum* block) {
    for (std::size_t s = s0; s < s1; ++s) {
      for (std::size_t l = 0; l < n_levels; ++l) sums[s * n_levels + plan.order[l]] = block[(s - s0) * n_levels + l];
    }
  });
}

}  // namespace gmpe
