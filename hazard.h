// Probabilities of exceedance and hazard curves, in double, with results
// that do not depend on the order of the work.
//
// The motion Y of a scenario is lognormal: ln Y is normal with the mean ln_y
// and the standard deviation sigma that predict_scenarios gives (predict.h,
// float).  For a level x > 0 the deviate is
//
//   eps = (ln x - ln_y) / sigma
//
// formed in double: ln x by log_d (common/hazard_math.h), ln_y and sigma
// widened exactly to double, one subtraction and one division, each rounded
// once.  With Φ = normal_cdf_d and Φc = normal_sf_d, the library's own, the
// probability that Y exceeds x is
//
//   no truncation      P = Φc(eps)
//   n, both sides      the normal cut at -n and +n standard deviations and
//                      renormalised, as the open hazard libraries truncate
//                      it: P = (Φ(n) - Φ(eps)) / (2 Φ(n) - 1), evaluated as
//                        eps >= n:       P = 0
//                        eps <= -n:      P = 1
//                        0 < eps < n:    P = (Φc(eps) - Φc(n)) / D
//                        -n < eps <= 0:  P = (Φ(n) - Φ(eps)) / D
//                      with D = 1 - 2 Φc(n) (2 Φ(n) - 1 without its
//                      cancellation), so that above the median, where the
//                      probability is small, no term near 1 cancels;
//   n, upper side      the normal cut at +n alone and renormalised:
//                        eps >= n:  P = 0
//                        eps < n:   P = (Φc(eps) - Φc(n)) / (1 - Φc(n))
//
// each operation in double rounded once in the order written, and the result
// clipped to [0, 1] (a difference of two roundings just inside the cut can
// otherwise come out below 0 by an ulp of Φc(n)).  NaN gives NaN.  Where
// the difference of the two values of Φc cancels, just inside the cut, its
// error is that of Φc(n) in double, some ulp of Φc(n) absolute: below 1e-18
// for n from 2.42 up (Φc(n) < 2^-7); elsewhere P is within a few ulp.
//
// A hazard curve is, for one site s and each level x_l,
//
//   lambda[s, l] = sum over ruptures r of rate_r P(Y_rs > x_l)
//
// where Y_rs is the motion of rupture r (magnitude, mechanism) at site s
// (rjb[r, s], v30[s]) for one period.  Each term rate_r P is the product
// rounded to double; the terms are summed exactly (exact_sum,
// common/exact_sum.h), starting from +0, and the sum is rounded once.  So the
// bits of a curve do not depend on the order of the ruptures, on how the work
// is split into blocks or threads, nor on the processor's vector width: every
// value entering the sum is the same double however it is reached.  A NaN
// term (a NaN magnitude, distance or site velocity, a scenario the model
// leaves undefined) makes that value NaN.
//
// Nothing here writes or ends the process.  Bad inputs throw
// std::invalid_argument naming the argument and, for an element, its index;
// a GMPE_SIMD that names no target throws run_stopped, as predict_scenarios
// does.
#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "common/exact_sum.h"
#include "predict.h"

namespace gmpe {

enum class truncation_side : std::uint8_t { both, upper };

// P(Y > x) as a function of eps, for one truncation.
class exceedance {
 public:
  // n: standard deviations, above 0; infinity for no truncation (then the
  // side does not matter).  NaN or n <= 0 throws std::invalid_argument.
  explicit exceedance(double n = std::numeric_limits<double>::infinity(),
                      truncation_side side = truncation_side::both);

  double n() const { return n_; }
  truncation_side side() const { return side_; }
  bool truncated() const { return truncated_; }

  // P for a deviate, as above.
  double of_eps(double eps) const;
  // P for ln x, ln_y and sigma: eps formed as above.
  double operator()(double ln_level, float ln_y, float sigma) const {
    return of_eps((ln_level - static_cast<double>(ln_y)) / static_cast<double>(sigma));
  }

  // P is exactly 1 for eps <= one_to() and exactly 0 for eps >= zero_from():
  // for both sides -n and n; for the upper side, below -9 (where Φc is 1)
  // and n; without truncation below -9 and from 38.5 (where Φc is 0).
  double one_to() const { return one_to_; }
  double zero_from() const { return zero_from_; }

  // of_eps in two steps, for eps strictly between one_to() and zero_from(),
  // so that Φc can be evaluated over arrays in between: P is
  // from_sf(eps, normal_sf_d(sf_argument(eps))).  (For both sides Φ(eps) is
  // taken as Φc(-eps): Φc of |eps| on either side of the median.)
  double sf_argument(double eps) const { return truncated_ && side_ == truncation_side::both && eps <= 0.0 ? -eps : eps; }
  double from_sf(double eps, double sf) const {
    if (!truncated_) return sf;
    // both differences formed, one taken: a selection, which vector code can make
    const double below = cdf_n_ - sf, above = sf - sf_n_;
    const double p = (side_ == truncation_side::both && eps <= 0.0 ? below : above) / den_;
    return p > 1.0 ? 1.0 : p > 0.0 ? p : 0.0;
  }

 private:
  double n_;
  truncation_side side_;
  bool truncated_;
  double sf_n_ = 0.0;   // Φc(n)
  double cdf_n_ = 1.0;  // Φ(n)
  double den_ = 1.0;    // D, or 1 - Φc(n)
  double one_to_, zero_from_;
};

// P for each element i of ln_y and sigma (of one size n) and each level
// x_l > 0: out[i L + l], of size n L.  Spread over up to `threads` threads
// (at least 1) of the library's pool; the values do not depend on it.
void exceedance_probabilities(std::span<const float> ln_y, std::span<const float> sigma,
                              std::span<const double> levels, const exceedance& p, std::span<double> out,
                              std::size_t threads);

// Distances rjb[r, s] (km, >= 0) as the caller holds them: float or double
// elements (exactly one of the two pointers set) at strides in elements, so
// that a large matrix is read in place.  Doubles are rounded to the nearest
// float, as predict takes them.
struct distance_matrix {
  const float* f32 = nullptr;
  const double* f64 = nullptr;
  std::ptrdiff_t rupture_stride = 0, site_stride = 0;
};

// What a hazard curve is made of.  R ruptures, S sites, L levels.
struct hazard_input {
  float period = 0.0f;                  // s: a row's period, as predict_scenario takes it
  std::span<const float> magnitude;     // R
  std::span<const double> rate;         // R, annual rates, finite and >= 0
  std::span<const char> mechanism;      // R: 'U', 'S', 'N', 'R' (either case)
  std::span<const float> v30;           // S, m/s, above 0 (NaN gives NaN curves)
  distance_matrix rjb;                  // R x S, km, >= 0
  std::size_t n_ruptures = 0, n_sites = 0;
  std::span<const double> levels;       // L, above 0 (+infinity allowed), in any order
  exceedance p;
};

// lambda[s, l] into out[s L + l] (size S L), each the exact sum rounded once.
// The ruptures' ln_y and sigma come from predict_scenarios block by block;
// the work is spread over up to `threads` threads (at least 1) of the
// library's pool.  Throws std::invalid_argument for spans of other sizes than
// n_ruptures, n_sites, a distance matrix without elements, rates that are
// negative or not finite, levels not above 0, v30 not above 0, rjb below 0,
// a mechanism that is none (index of the first) and a period without a row.
void hazard_curves(const prepared_coeffs& c, const hazard_input& in, std::span<double> out,
                   std::size_t threads);

// The same sums unrounded: sums[s L + l] (size S L), so that partial sums
// over blocks of ruptures can be merged (exact_sum::add) and rounded once,
// here or in another process (exact_sum::to_bytes and from_bytes).  Their
// value() is what hazard_curves gives; merged, the sums over blocks of the
// ruptures have the state of the sum over all of them.
void hazard_sums(const prepared_coeffs& c, const hazard_input& in, std::span<exact_sum> sums,
                 std::size_t threads);

}  // namespace gmpe
