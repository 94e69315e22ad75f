// Disaggregation of the hazard at one level per site: the contribution of
// each bin of magnitude, distance and deviate (and mechanism) to the annual
// rate of exceeding the level, so that the bins add up to the curve's value
// there (hazard.h).
//
// For rupture r, site s and the site's level x, the deviate of the level is
// eps* = (ln x - ln_y) / sigma, formed as hazard.h forms eps.  The rupture
// exceeds x when its deviate eps is above eps*; that probability is split
// over the bins of eps.  Bin i of the edges e_0 < e_1 < ... < e_E spans
// [e_i, e_{i+1}], except that the first reaches down to -infinity and the
// last up to +infinity (they take what lies beyond the outer edges).  Bin i
// takes the probability of eps between max(lo_i, eps*) and hi_i, of the
// normal cut and renormalised as the exceedance's truncation and side say:
//
//   q(a, b) = mass(a', b') / D,  a' = max(a, -n) (both sides), b' = min(b, n)
//
// with D = 1 - 2 Φc(n) (both sides), 1 - Φc(n) (upper side) or 1 (no
// truncation), the mass of the standard normal between a' and b' formed
// without cancelling a value near 1:
//
//   0 <= a':      Φc(a') - Φc(b')
//   b' <= 0:      Φc(-b') - Φc(-a')
//   a' < 0 < b':  (1/2 - Φc(b')) + (1/2 - Φc(-a'))
//
// (Φc = normal_sf_d), 0 when a' >= b', each operation in double rounded once
// and the result clipped to [0, 1].  A NaN eps* gives NaN in every bin.  The
// bins' probabilities add up to the exceedance's P(eps*) within a few ulp.
//
// The term of bin i is rate_r q_i rounded to double.  It goes to the cell of
// (site, magnitude bin of r, distance bin of (r, s), bin i, mechanism of r);
// the terms of a cell are summed exactly (exact_sum, common/exact_sum.h) and
// the sum rounded once, so that, as the curves, the cells' bits do not
// depend on the order of the ruptures, the threads or the blocks.  The cells
// of every mechanism of a (site, magnitude, distance, eps) bin are merged
// exactly and rounded once for the bin's total.
//
// A magnitude or distance falls in bin j of its edges e_0 < ... < e_n when
// e_j <= v < e_{j+1}, the last bin closed at e_n (as numpy.histogram bins).
// Magnitudes are binned as given, in double, and rounded to the nearest
// float for the model, as predict takes them; distances are binned as the
// matrix holds them.  A rupture or a pair outside the bins, which would
// leave its part of the curve out, is refused.
//
// Nothing here writes or ends the process; bad inputs throw
// std::invalid_argument naming the argument and the first bad index.
#pragma once
#include <cstddef>
#include <span>
#include <vector>

#include "common/exact_sum.h"
#include "hazard.h"
#include "predict.h"

namespace gmpe {

// The mechanisms' axis of the cells, in the order of their index
// (mechanism_letter(1) to mechanism_letter(4): U, S, N, R).
inline constexpr std::size_t disagg_mechanisms = 4;

// The edges of the bins: each at least two, finite and strictly ascending.
struct disagg_bins {
  std::span<const double> magnitude;
  std::span<const double> distance;  // km
  std::span<const double> epsilon;
};

// The number of bins along each axis, and the cells of one site: cell
// ((m D + d) E + e) K + k of magnitude bin m, distance bin d, eps bin e and
// mechanism k (K = disagg_mechanisms); the total of the mechanisms of
// (m, d, e) is at (m D + d) E + e.
struct disagg_shape {
  std::size_t magnitudes = 0, distances = 0, epsilons = 0;
  std::size_t bins() const { return magnitudes * distances * epsilons; }
  std::size_t cells() const { return bins() * disagg_mechanisms; }
};

// What a disaggregation is made of.  R ruptures, S sites.
struct disagg_input {
  float period = 0.0f;                // s: a row's period
  std::span<const double> magnitude;  // R
  std::span<const double> rate;       // R, annual rates, finite and >= 0
  std::span<const char> mechanism;    // R: 'U', 'S', 'N', 'R' (either case)
  std::span<const float> v30;         // S, m/s, above 0
  distance_matrix rjb;                // R x S, km, >= 0
  std::size_t n_ruptures = 0, n_sites = 0;
  std::span<const double> levels;     // S: each site's level, above 0 (+infinity allowed)
  exceedance p;
  disagg_bins bins;
};

// The bins' shape, the edges checked (std::invalid_argument naming the axis).
disagg_shape disagg_shape_of(const disagg_bins& bins);

// The probability q of each eps bin of the edges (out: edges.size() - 1)
// for a rupture whose level has the deviate eps_star, as above.
void epsilon_split(const exceedance& p, double eps_star, std::span<const double> edges, std::span<double> out);

// The exact sum of one cell of one site.
struct disagg_cell_sum {
  std::size_t site = 0;
  std::size_t cell = 0;
  exact_sum sum;
};

// The sums of the cells that receive a term (others are +0), sorted by site
// and cell, each once.  The work is spread over up to `threads` threads (at
// least 1) of the library's pool, by sites and, when the sites are few,
// chunks of the ruptures; the sums do not depend on it.  Throws
// std::invalid_argument for the inputs hazard_curves refuses (the levels
// being one per site), bad edges, a magnitude outside its bins (index of the
// first) and a distance outside its bins (index of the first pair).
std::vector<disagg_cell_sum> disaggregation_sums(const prepared_coeffs& c, const disagg_input& in,
                                                 std::size_t threads);

// Sums of cells in any order, those of one site and cell merged (exactly):
// sorted by site and cell, each once.
std::vector<disagg_cell_sum> merge_cell_sums(std::vector<disagg_cell_sum> sums);

// The values of sorted sums (each site and cell once, site < n_sites, cell
// < shape.cells(); else std::invalid_argument): by_mechanism[s cells + cell]
// (size n_sites cells) and total[s bins + bin] (size n_sites bins), each the
// exact sum rounded once, +0 where no term went.
void disaggregation_values(std::span<const disagg_cell_sum> sums, std::size_t n_sites, const disagg_shape& shape,
                           std::span<double> by_mechanism, std::span<double> total);

// disaggregation_sums and their values at once.
void disaggregation(const prepared_coeffs& c, const disagg_input& in, std::span<double> by_mechanism,
                    std::span<double> total, std::size_t threads);

}  // namespace gmpe
