#pragma once
// Functions of a double argument in double, for hazard curves: the
// exponential, e^x - 1, the natural logarithm and the standard normal
// distribution.  Like the elementary functions (common/elementary.h) they are
// the library's own, built from IEEE double arithmetic and their own tables,
// so that their bits are the same whatever the C library, compiler or
// processor.  Unlike those they are not exactly rounded (the double
// arguments whose exact rounding would need more than pairs of doubles are
// not known), but each one's error has a bound, in units in the last place
// of the result (ulp; below the least normal double, the ulp is the least
// subnormal, 2^-1074):
//   exp_d         below 0.501 ulp
//   expm1_d       below 0.52 ulp
//   log_d         below 0.51 ulp
//   normal_cdf_d  below 0.55 ulp
//   normal_sf_d   below 0.55 ulp
// over every finite argument, with results that overflow to infinity and
// underflow to subnormals and 0 as IEEE 754 rounds them, and the C Annex F
// results at zeros, infinities and NaN.

namespace gmpe {

double exp_d(double x);    // e^x
double expm1_d(double x);  // e^x - 1, accurate near 0; -1 below x = -38
double log_d(double x);    // natural logarithm

// The standard normal distribution Φ(x) and its complement Φc(x) = 1 - Φ(x)
// = Φ(-x), each computed directly (Φc of a large x is not 1 - Φ(x)):
// Φc(37.5) = 4.6e-308, subnormal from x = 37.52 on, 0 from x = 38.49.
// NaN gives NaN; normal_cdf_d(-inf) = 0, normal_cdf_d(inf) = 1.
double normal_cdf_d(double x);
double normal_sf_d(double x);

}  // namespace gmpe
