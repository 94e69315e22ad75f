// The standard normal distribution in double: Φc(x) = 1 - Φ(x) = Φ(-x) =
// erfc(x / sqrt 2) / 2, and Φ(x) = Φc(-x).
//
// The approximations are in x itself, not in x / sqrt 2, whose rounding would
// cost 2 z^2 times 2^-53 of the result in the tail (some 700 ulp at x = 37.5).
//   |x| <= 1/2:  Φc(x) = 1/2 - x A(x^2), A a polynomial of degree 8 in x^2.
//   x > 1/2:     Φc(x) = e^(-x^2/2) G(x), G(x) = Φc(x) e^(x^2/2) (the Mills
//                ratio over sqrt(2 pi), an entire function, about 1/(2.5 x)
//                for large x) a polynomial on each of 16 intervals of x up to
//                40 (degrees 11 to 21, in x minus the interval's centre,
//                which is exact); x^2/2 is exact as a pair (Dekker's
//                product) and e^(-x^2/2) = v 2^m of common/exp_d.cpp, relative
//                error below 2^-66, to the subnormals (m down to -1077).
//   x < -1/2:    1 - (the same), formed in a pair, which cannot cancel
//                (Φc(-x) < 0.31); 1 below x = -9, Φc(9) being < 2^-62.
// Past x = 38.5 the result is 0 (Φc(38.4854) = 2^-1075).  The polynomials'
// coefficients come from scripts/gen_hazard_tables.py, which measures each
// one's relative error on its interval, with the coefficients as stored:
// below 2^-61 everywhere.  Their evaluation keeps the three leading terms in
// pairs, so that the one rounding at the end dominates: the pair before it is
// within 2^-58.5 of Φc (2^-59.2 the largest bench/check_hazard_math found,
// at the ends of [1, 2)), below 0.55 ulp over every argument, subnormal
// results included (round_scaled).
#include <cstddef>
#include <cstdint>
#include <utility>

#include "common/hazard_math.h"
#include "common/hazard_math_impl.h"

namespace gmpe {

namespace elem {

namespace {

// The kernels (common/hazard_math_impl.h) by a piece's top, known at compile
// time in each.
template <std::int32_t Top>
dd eval_piece_at(const sf_piece& p, double s) {
  return eval_piece_kernel<Top>(p, s);
}
template <std::int32_t Top>
exp_parts sf_parts_at(const sf_piece& p, double a) {
  return sf_parts_kernel<Top>(p, a);
}
template <std::int32_t Top>
double sf_small_at(double x) {
  return sf_small_kernel<Top>(x);
}
template <std::int32_t... Top>
struct by_top {
  static constexpr dd (*eval[])(const sf_piece&, double) = {&eval_piece_at<Top>...};
  static constexpr exp_parts (*parts[])(const sf_piece&, double) = {&sf_parts_at<Top>...};
  static constexpr double (*small[])(double) = {&sf_small_at<Top>...};
};
template <std::size_t... I>
constexpr auto make_by_top(std::index_sequence<I...>) {
  return by_top<static_cast<std::int32_t>(I)...>{};
}
using kernels = decltype(make_by_top(std::make_index_sequence<sf_max_rest>{}));

}  // namespace

dd eval_piece(const sf_piece& p, double s) { return kernels::eval[p.top](p, s); }

exp_parts sf_parts(double a) {
  const sf_piece& p = sf_pieces[sf_piece_index(a)];
  return kernels::parts[p.top](p, a);
}

}  // namespace elem

double normal_sf_d(double x) {
  using namespace elem;
  if (x != x) return x + x;
  if (x >= 38.5) return 0.0;
  if (x < -9.0) return 1.0;
  const double a = x < 0.0 ? -x : x;
  if (a <= 0.5) return kernels::small[sf_small.top](x);
  return sf_from_parts_kernel(x, sf_parts(a));
}

double normal_cdf_d(double x) { return normal_sf_d(-x); }

}  // namespace gmpe
