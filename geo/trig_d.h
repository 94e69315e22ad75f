#pragma once
// Trigonometric functions of a double argument in double, for the distances
// between points given by longitude and latitude (geo/distance.h).  Like the
// hazard functions (common/hazard_math.h) they are the library's own, built
// from IEEE double arithmetic and their own polynomials, so that their bits
// are the same whatever the C library, compiler or processor.  They are not
// exactly rounded; each one's error has a bound in units in the last place of
// the result (ulp; below 2^-1022, the ulp is the least subnormal, 2^-1074),
// checked against MPFR by the unit tests:
//   sin_deg, cos_deg, sincos_deg   below 0.65 ulp
//   asin_d                         below 0.7 ulp
// The sine and cosine take their argument in degrees, the unit of the
// coordinates: the reduction to [-45, 45] degrees is exact for every finite
// argument, so that the error does not grow with it, and the multiples of 90
// degrees give exact results (sin_deg(180) = 0, cos_deg(90) = 0, cos_deg(60)
// within the bound of 1/2).  An infinite argument or NaN gives NaN.

namespace gmpe {

double sin_deg(double x);  // sin(x pi / 180), x in degrees
double cos_deg(double x);  // cos(x pi / 180)
struct sin_cos {
  double sin, cos;
};
sin_cos sincos_deg(double x);  // both, the bits of sin_deg(x) and cos_deg(x)

// The arcsine in radians, in [-pi/2, pi/2]; NaN outside [-1, 1].
double asin_d(double x);

}  // namespace gmpe
