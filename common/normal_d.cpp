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
#include <cstdint>

#include "common/hazard_math.h"
#include "common/hazard_math_impl.h"

namespace gmpe {

namespace elem {

dd eval_piece(const sf_piece& p, double s) {
  double q = p.rest[p.top];
  for (std::int32_t k = p.top - 1; k >= 0; --k) q = q * s + p.rest[k];
  dd t = add_d(p.lead[2], s * q);
  t = add(p.lead[1], mul_d(t, s));
  return add(p.lead[0], mul_d(t, s));
}

exp_parts sf_parts(double a) {
  std::int32_t i;
  if (a < 8.0) {
    i = a < 1.0 ? 0 : static_cast<std::int32_t>(a);
  } else {
    i = 8 + static_cast<std::int32_t>((a - 8.0) * 0.25);  // a - 8 is exact
  }
  const sf_piece& p = sf_pieces[i];
  const dd g = eval_piece(p, a - p.centre);  // exact: the centre is within a factor 2 of a
  const dd sq = two_prod(a, a);
  const exp_parts e = exp_core(-0.5 * sq.hi, -0.5 * sq.lo);
  return {mul(e.v, g), e.m};
}

}  // namespace elem

double normal_sf_d(double x) {
  using namespace elem;
  if (x != x) return x + x;
  if (x >= 38.5) return 0.0;
  if (x < -9.0) return 1.0;
  const double a = x < 0.0 ? -x : x;
  if (a <= 0.5) {
    const dd xa = mul_d(eval_piece(sf_small, x * x), x);  // Φ(x) - 1/2
    const dd d = two_sum(0.5, -xa.hi);
    return d.hi + (d.lo - xa.lo);
  }
  const exp_parts t = sf_parts(a);
  if (x > 0.0) return round_scaled(t.v, t.m);
  const double sc = pow2i(t.m);  // m >= -60 here: exact
  const dd d = two_sum(1.0, -t.v.hi * sc);
  return d.hi + (d.lo - t.v.lo * sc);
}

double normal_cdf_d(double x) { return normal_sf_d(-x); }

}  // namespace gmpe
