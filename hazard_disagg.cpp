// Disaggregation of the hazard (hazard_disagg.h).
//
// The work is split into tasks of one site and a chunk of the ruptures, as
// the curves' (hazard.cpp).  A task asks predict_scenarios for ln_y and sigma
// of its site and a block of ruptures at a time, then splits each pair's
// exceedance over the bins of eps and adds the terms to the exact sums of
// their cells.  A worker keeps the sums of the cells its task has touched
// (a slot per cell of the site, and the sums of the touched ones), so that
// the memory is that of the cells used, not of every cell; the chunks of a
// site are merged by the task that completes the site.
//
// Φc at the edges of the eps bins does not depend on the rupture: it is
// evaluated once per call, and each pair needs Φc at its eps* alone.
#include "hazard_disagg.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/hazard_math.h"
#include "kv_gm_sub4y.h"
#include "pool.h"

namespace gmpe {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// The most cells of one site: a worker holds a slot for each.
constexpr std::size_t most_cells = std::size_t{1} << 22;

[[noreturn]] void refuse(const std::string& what) { throw std::invalid_argument(what); }

std::string number_text(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

std::size_t bins_of(std::span<const double> edges, const char* what) {
  if (edges.size() < 2) refuse(std::string(what) + " bins: expected at least 2 edges, got " + std::to_string(edges.size()));
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (!(edges[i] > -inf && edges[i] < inf)) {
      refuse(std::string(what) + " bins: the edges must be finite: the first that is not at index " + std::to_string(i) +
             " (" + number_text(edges[i]) + ")");
    }
    if (i > 0 && !(edges[i] > edges[i - 1])) {
      refuse(std::string(what) + " bins: the edges must be strictly ascending: index " + std::to_string(i) + " (" +
             number_text(edges[i]) + ") is not above the one before it (" + number_text(edges[i - 1]) + ")");
    }
  }
  return edges.size() - 1;
}

// The bin of v among the edges (as numpy.histogram: [e_j, e_{j+1}), the last
// closed), or n_bins when v is outside them or NaN.
std::size_t bin_of(std::span<const double> edges, double v) {
  const std::size_t n = edges.size() - 1;
  if (!(v >= edges.front() && v <= edges.back())) return n;
  if (v == edges.back()) return n - 1;
  return static_cast<std::size_t>(std::upper_bound(edges.begin(), edges.end(), v) - edges.begin()) - 1;
}

// A deviate cut to the truncation's range, with Φc of its magnitude.
struct deviate_point {
  double x;
  double sf;  // Φc(|x|)
};

// The eps bins of one call: their bounds cut to the truncation's range
// (the outer ones at -infinity and +infinity before the cut), with Φc at
// each, and the renormalisation.
class eps_splitter {
 public:
  eps_splitter(const exceedance& p, std::span<const double> edges) {
    if (p.truncated()) {
      const double sf_n = normal_sf_d(p.n());
      hi_cut_ = p.n();
      if (p.side() == truncation_side::both) {
        lo_cut_ = -p.n();
        den_ = 1.0 - 2.0 * sf_n;
      } else {
        den_ = 1.0 - sf_n;
      }
    }
    const std::size_t n = edges.size() - 1;
    bounds_.resize(n + 1);
    for (std::size_t i = 0; i <= n; ++i) {
      bounds_[i] = point(i == 0 ? -inf : i == n ? inf : edges[i]);
    }
  }

  std::size_t bins() const { return bounds_.size() - 1; }
  // The deviates at or above which every bin takes 0.
  double zero_from() const { return hi_cut_; }

  // q of each bin for eps* (out: bins()).
  void split(double eps_star, double* out) const {
    const std::size_t n = bins();
    if (eps_star != eps_star) {
      std::fill(out, out + n, eps_star);
      return;
    }
    if (eps_star >= hi_cut_) {
      std::fill(out, out + n, 0.0);
      return;
    }
    const deviate_point e = point(eps_star);
    for (std::size_t i = 0; i < n; ++i) {
      const deviate_point& lo = bounds_[i];
      const deviate_point& hi = bounds_[i + 1];
      out[i] = hi.x > e.x ? q(lo.x > e.x ? lo : e, hi) : 0.0;
    }
  }

 private:
  deviate_point point(double x) const {
    const double c = x < lo_cut_ ? lo_cut_ : x > hi_cut_ ? hi_cut_ : x;
    return {c, normal_sf_d(c < 0.0 ? -c : c)};
  }

  // The probability between a and b: the mass without cancelling a value
  // near 1, renormalised, clipped to [0, 1].
  double q(const deviate_point& a, const deviate_point& b) const {
    if (!(a.x < b.x)) return 0.0;
    double m;
    if (a.x >= 0.0) {
      m = a.sf - b.sf;  // Φc(a) - Φc(b)
    } else if (b.x <= 0.0) {
      m = b.sf - a.sf;  // Φc(-b) - Φc(-a)
    } else {
      m = (0.5 - b.sf) + (0.5 - a.sf);
    }
    const double v = m / den_;
    return v > 1.0 ? 1.0 : v > 0.0 ? v : 0.0;
  }

  double lo_cut_ = -inf, hi_cut_ = inf, den_ = 1.0;
  std::vector<deviate_point> bounds_;
};

// The inputs checked, and what every task shares.
struct disagg_plan {
  const prepared_coeffs* c;
  const disagg_input* in;
  disagg_shape shape;
  std::vector<float> m32;                  // the magnitudes for the model
  std::vector<std::uint32_t> rupture_cell; // (m D E) K + k of each rupture: its cell less the distance and eps
  std::vector<double> ln_level;            // of each site
};

double distance_at(const distance_matrix& d, std::size_t r, std::size_t s) {
  const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(r) * d.rupture_stride + static_cast<std::ptrdiff_t>(s) * d.site_stride;
  return d.f32 != nullptr ? static_cast<double>(d.f32[at]) : d.f64[at];
}

disagg_plan plan_disaggregation(const prepared_coeffs& c, const disagg_input& in, std::size_t threads) {
  if (threads < 1) refuse("threads must be at least 1");
  disagg_plan plan{&c, &in, disagg_shape_of(in.bins), {}, {}, {}};
  const std::size_t n_rup = in.n_ruptures, n_site = in.n_sites;
  if (in.magnitude.size() != n_rup) refuse("magnitude: expected one per rupture");
  if (in.rate.size() != n_rup) refuse("rate: expected one per rupture");
  if (in.mechanism.size() != n_rup) refuse("mechanism: expected one per rupture");
  if (in.v30.size() != n_site) refuse("v30: expected one per site");
  if (in.levels.size() != n_site) refuse("levels: expected one per site");
  if ((in.rjb.f32 == nullptr) == (in.rjb.f64 == nullptr) && n_rup > 0 && n_site > 0) {
    refuse("rjb: expected a matrix of float or of double elements");
  }
  for (std::size_t r = 0; r < n_rup; ++r) {
    const double v = in.rate[r];
    if (!(v >= 0.0 && v < inf)) {
      refuse("rate must be finite and >= 0: the first that is not at index " + std::to_string(r) + " (" +
             number_text(v) + ")");
    }
  }
  const disagg_shape& sh = plan.shape;
  plan.m32.resize(n_rup);
  plan.rupture_cell.resize(n_rup);
  for (std::size_t r = 0; r < n_rup; ++r) {
    const double m = in.magnitude[r];
    const std::size_t b = bin_of(in.bins.magnitude, m);
    if (b == sh.magnitudes) {
      refuse("magnitude must be within the magnitude bins [" + number_text(in.bins.magnitude.front()) + ", " +
             number_text(in.bins.magnitude.back()) + "]: the first that is not at index " + std::to_string(r) + " (" +
             number_text(m) + ")");
    }
    const char letter = in.mechanism[r];
    const std::int32_t k = mechanism_index({&letter, 1});
    if (k == 0) refuse("mechanism: expected U, S, N or R: the first that is not at index " + std::to_string(r));
    plan.m32[r] = static_cast<float>(m);
    plan.rupture_cell[r] = static_cast<std::uint32_t>(b * sh.distances * sh.epsilons * disagg_mechanisms +
                                                      static_cast<std::size_t>(k - 1));
  }
  for (std::size_t s = 0; s < n_site; ++s) {
    if (in.v30[s] <= 0.0f) {
      refuse("v30 must be above 0 m/s: the first that is not at index " + std::to_string(s) + " (" +
             number_text(in.v30[s]) + ")");
    }
  }
  plan.ln_level.resize(n_site);
  for (std::size_t s = 0; s < n_site; ++s) {
    if (!(in.levels[s] > 0.0)) {
      refuse("levels must be above 0: the first that is not at index " + std::to_string(s) + " (" +
             number_text(in.levels[s]) + ")");
    }
    plan.ln_level[s] = log_d(in.levels[s]);
  }
  // The period, as predict_scenarios looks it up.
  const float per = in.period, m = 6.0f, rjb = 10.0f, v30 = 760.0f;
  const char mech = 'U';
  const predict_summary sum = predict_scenarios(c, {{&per, 1}, {&m, 1}, {&rjb, 1}, {&v30, 1}, {&mech, 1}}, output_spans{});
  if (sum.period_not_found > 0) refuse("period: the coefficient file has no row of period " + number_text(in.period) + " s");
  return plan;
}

// The exact sums of the cells of one site that receive terms.
class cell_sums {
 public:
  explicit cell_sums(std::size_t n_cells) : slot_(n_cells, -1) {}

  exact_sum& at(std::size_t cell) {
    std::int32_t& k = slot_[cell];
    if (k < 0) {
      k = static_cast<std::int32_t>(cells_.size());
      cells_.push_back(cell);
      if (sums_.size() < cells_.size()) sums_.emplace_back();
    }
    return sums_[static_cast<std::size_t>(k)];
  }

  // The sums of the site, sorted by cell; the accumulator emptied.
  std::vector<disagg_cell_sum> take(std::size_t site) {
    std::vector<std::size_t> order(cells_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) { return cells_[a] < cells_[b]; });
    std::vector<disagg_cell_sum> out(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      const std::size_t k = order[i];
      out[i].site = site;
      out[i].cell = cells_[k];
      out[i].sum = sums_[k];
      sums_[k] = exact_sum();
      slot_[cells_[k]] = -1;
    }
    cells_.clear();
    return out;
  }

 private:
  std::vector<std::int32_t> slot_;
  std::vector<std::size_t> cells_;  // in the order touched
  std::vector<exact_sum> sums_;     // of cells_, kept empty beyond them
};

constexpr std::size_t rupture_block = 1024;

// One thread's scratch, kept from task to task.
struct worker {
  explicit worker(const disagg_plan& plan)
      : per(rupture_block, plan.in->period), m(rupture_block), rjb(rupture_block), v30(rupture_block),
        mech(rupture_block), ln_y(rupture_block), sigma(rupture_block), cell_base(rupture_block),
        q(plan.shape.epsilons), sums(plan.shape.cells()) {}
  std::vector<float> per, m, rjb, v30;
  std::vector<char> mech;
  std::vector<float> ln_y, sigma;
  std::vector<std::size_t> cell_base;  // a pair's cell of eps bin 0, or past the cells for a pair out of the bins
  std::vector<double> q;
  cell_sums sums;
};

// The terms of site s and ruptures [r0, r1) into the worker's sums.
void task_sums(const disagg_plan& plan, const eps_splitter& split, worker& w, std::size_t s, std::size_t r0,
               std::size_t r1, std::atomic<std::size_t>& first_bad_rjb) {
  const prepared_coeffs& c = *plan.c;
  const disagg_input& in = *plan.in;
  const disagg_shape& sh = plan.shape;
  const std::size_t n_eps = sh.epsilons, n_cells = sh.cells();
  const double ln_x = plan.ln_level[s];
  for (std::size_t b0 = r0; b0 < r1; b0 += rupture_block) {
    const std::size_t b1 = std::min(r1, b0 + rupture_block), n = b1 - b0;
    for (std::size_t r = b0; r < b1; ++r) {
      const std::size_t k = r - b0;
      const double d = distance_at(in.rjb, r, s);
      const std::size_t db = d >= 0.0 ? bin_of(in.bins.distance, d) : sh.distances;
      if (db == sh.distances) {
        const std::size_t flat = r * in.n_sites + s;
        std::size_t seen = first_bad_rjb.load(std::memory_order_relaxed);
        while (flat < seen && !first_bad_rjb.compare_exchange_weak(seen, flat, std::memory_order_relaxed)) {
        }
        w.cell_base[k] = n_cells;
      } else {
        w.cell_base[k] = plan.rupture_cell[r] + db * n_eps * disagg_mechanisms;
      }
      w.m[k] = plan.m32[r];
      w.rjb[k] = static_cast<float>(d);
      w.v30[k] = in.v30[s];
      w.mech[k] = in.mechanism[r];
    }
    output_spans out{};
    out[output_index("ln_y")] = std::span<float>(w.ln_y.data(), n);
    out[output_index("sigma")] = std::span<float>(w.sigma.data(), n);
    predict_scenarios(c, {{w.per.data(), n}, {w.m.data(), n}, {w.rjb.data(), n}, {w.v30.data(), n}, {w.mech.data(), n}},
                      out);
    for (std::size_t k = 0; k < n; ++k) {
      const double rate = in.rate[b0 + k];
      const std::size_t base = w.cell_base[k];
      if (rate == 0.0 || base == n_cells) continue;  // every term +0, or a pair refused at the end
      const double eps = (ln_x - static_cast<double>(w.ln_y[k])) / static_cast<double>(w.sigma[k]);
      if (eps >= split.zero_from()) continue;
      split.split(eps, w.q.data());
      for (std::size_t e = 0; e < n_eps; ++e) {
        const double t = rate * w.q[e];
        if (t != 0.0) w.sums.at(base + e * disagg_mechanisms).add(t);
      }
    }
  }
}

// Every site's sums, handed to sink(site, sorted sums) once per site, the
// chunks of the ruptures merged first.
template <typename Sink>
void run_disaggregation(const disagg_plan& plan, std::size_t threads, Sink&& sink) {
  const disagg_input& in = *plan.in;
  const std::size_t n_rup = in.n_ruptures, n_site = in.n_sites;
  if (n_site == 0) return;
  const eps_splitter split(in.p, in.bins.epsilon);
  const std::size_t wanted = threads > 1 ? 4 * threads : 1;
  const std::size_t most_chunks = std::max<std::size_t>(1, (n_rup + rupture_block - 1) / rupture_block);
  const std::size_t n_chunks = std::min(most_chunks, std::max<std::size_t>(1, (wanted + n_site - 1) / n_site));
  const std::size_t n_tasks = n_site * n_chunks;
  std::vector<std::vector<disagg_cell_sum>> chunk_sums(n_chunks > 1 ? n_tasks : 0);
  std::vector<std::atomic<std::size_t>> chunks_done(n_chunks > 1 ? n_site : 0);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> first_bad_rjb{n_rup * n_site};
  const std::size_t n_workers = std::min(threads, n_tasks);
  parallel_for(n_workers, n_workers, [&](std::size_t) {
    worker w(plan);
    for (std::size_t t; (t = next.fetch_add(1, std::memory_order_relaxed)) < n_tasks;) {
      const std::size_t s = t / n_chunks, ch = t % n_chunks;
      const std::size_t r0 = n_rup * ch / n_chunks, r1 = n_rup * (ch + 1) / n_chunks;
      task_sums(plan, split, w, s, r0, r1, first_bad_rjb);
      if (n_chunks == 1) {
        sink(s, w.sums.take(s));
        continue;
      }
      chunk_sums[t] = w.sums.take(s);
      // The last chunk of a site to finish merges the site's chunks.
      if (chunks_done[s].fetch_add(1, std::memory_order_acq_rel) + 1 != n_chunks) continue;
      for (std::size_t k = 0; k < n_chunks; ++k) {
        std::vector<disagg_cell_sum>& part = chunk_sums[s * n_chunks + k];
        for (const disagg_cell_sum& x : part) w.sums.at(x.cell).add(x.sum);
        std::vector<disagg_cell_sum>().swap(part);
      }
      sink(s, w.sums.take(s));
    }
  });
  const std::size_t bad = first_bad_rjb.load();
  if (bad < n_rup * n_site) {
    const std::size_t r = bad / n_site, s = bad % n_site;
    const double d = distance_at(in.rjb, r, s);
    const std::string where = "the first that is not at index (" + std::to_string(r) + ", " + std::to_string(s) +
                              ") (" + number_text(d) + ")";
    if (d < 0.0) refuse("rjb must be >= 0 km: " + where);
    refuse("rjb must be within the distance bins [" + number_text(in.bins.distance.front()) + ", " +
           number_text(in.bins.distance.back()) + "] km: " + where);
  }
}

// The values of one site's sorted sums into its cells and bins.
void site_values(const disagg_cell_sum* first, const disagg_cell_sum* last, const disagg_shape& shape,
                 double* by_mechanism, double* total) {
  std::fill(by_mechanism, by_mechanism + shape.cells(), 0.0);
  std::fill(total, total + shape.bins(), 0.0);
  for (const disagg_cell_sum* p = first; p != last;) {
    const std::size_t bin = p->cell / disagg_mechanisms;
    exact_sum all;
    for (; p != last && p->cell / disagg_mechanisms == bin; ++p) {
      by_mechanism[p->cell] = p->sum.value();
      all.add(p->sum);
    }
    total[bin] = all.value();
  }
}

}  // namespace

disagg_shape disagg_shape_of(const disagg_bins& bins) {
  disagg_shape sh;
  sh.magnitudes = bins_of(bins.magnitude, "magnitude");
  sh.distances = bins_of(bins.distance, "distance");
  sh.epsilons = bins_of(bins.epsilon, "epsilon");
  const double cells = static_cast<double>(sh.magnitudes) * static_cast<double>(sh.distances) *
                       static_cast<double>(sh.epsilons) * static_cast<double>(disagg_mechanisms);
  if (cells > static_cast<double>(most_cells)) {
    refuse("bins: " + number_text(cells / disagg_mechanisms) + " bins of magnitude, distance and epsilon, more than " +
           std::to_string(most_cells / disagg_mechanisms));
  }
  return sh;
}

void epsilon_split(const exceedance& p, double eps_star, std::span<const double> edges, std::span<double> out) {
  const std::size_t n = bins_of(edges, "epsilon");
  if (out.size() != n) refuse("epsilon_split: out is not of size edges.size() - 1");
  eps_splitter(p, edges).split(eps_star, out.data());
}

std::vector<disagg_cell_sum> disaggregation_sums(const prepared_coeffs& c, const disagg_input& in,
                                                 std::size_t threads) {
  const disagg_plan plan = plan_disaggregation(c, in, threads);
  std::vector<std::vector<disagg_cell_sum>> by_site(in.n_sites);
  run_disaggregation(plan, threads, [&](std::size_t s, std::vector<disagg_cell_sum>&& sums) { by_site[s] = std::move(sums); });
  std::size_t n = 0;
  for (const auto& v : by_site) n += v.size();
  std::vector<disagg_cell_sum> out;
  out.reserve(n);
  for (auto& v : by_site) {
    for (disagg_cell_sum& x : v) out.push_back(std::move(x));
    std::vector<disagg_cell_sum>().swap(v);
  }
  return out;
}

std::vector<disagg_cell_sum> merge_cell_sums(std::vector<disagg_cell_sum> sums) {
  std::vector<std::size_t> order(sums.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&sums](std::size_t a, std::size_t b) {
    return sums[a].site != sums[b].site ? sums[a].site < sums[b].site : sums[a].cell < sums[b].cell;
  });
  std::vector<disagg_cell_sum> out;
  for (const std::size_t k : order) {
    if (!out.empty() && out.back().site == sums[k].site && out.back().cell == sums[k].cell) {
      out.back().sum.add(sums[k].sum);
    } else {
      out.push_back(std::move(sums[k]));
    }
  }
  return out;
}

void disaggregation_values(std::span<const disagg_cell_sum> sums, std::size_t n_sites, const disagg_shape& shape,
                           std::span<double> by_mechanism, std::span<double> total) {
  const std::size_t n_cells = shape.cells(), n_bins = shape.bins();
  if (by_mechanism.size() != n_sites * n_cells) refuse("disaggregation_values: by_mechanism is not of size sites x cells");
  if (total.size() != n_sites * n_bins) refuse("disaggregation_values: total is not of size sites x bins");
  for (std::size_t i = 0; i < sums.size(); ++i) {
    if (sums[i].site >= n_sites || sums[i].cell >= n_cells) {
      refuse("disaggregation_values: the sum at index " + std::to_string(i) + " is of no site and cell of the shape");
    }
    if (i > 0 && !(sums[i - 1].site < sums[i].site || (sums[i - 1].site == sums[i].site && sums[i - 1].cell < sums[i].cell))) {
      refuse("disaggregation_values: the sums are not sorted by site and cell, each once (index " + std::to_string(i) + ")");
    }
  }
  const disagg_cell_sum* p = sums.data();
  const disagg_cell_sum* end = p + sums.size();
  for (std::size_t s = 0; s < n_sites; ++s) {
    const disagg_cell_sum* q = p;
    while (q != end && q->site == s) ++q;
    site_values(p, q, shape, by_mechanism.data() + s * n_cells, total.data() + s * n_bins);
    p = q;
  }
}

void disaggregation(const prepared_coeffs& c, const disagg_input& in, std::span<double> by_mechanism,
                    std::span<double> total, std::size_t threads) {
  const disagg_plan plan = plan_disaggregation(c, in, threads);
  const std::size_t n_cells = plan.shape.cells(), n_bins = plan.shape.bins();
  if (by_mechanism.size() != in.n_sites * n_cells) refuse("disaggregation: by_mechanism is not of size sites x cells");
  if (total.size() != in.n_sites * n_bins) refuse("disaggregation: total is not of size sites x bins");
  run_disaggregation(plan, threads, [&](std::size_t s, std::vector<disagg_cell_sum>&& sums) {
    site_values(sums.data(), sums.data() + sums.size(), plan.shape, by_mechanism.data() + s * n_cells,
                total.data() + s * n_bins);
  });
}

}  // namespace gmpe
