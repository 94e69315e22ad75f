#pragma once
// The elementary functions of the model, exactly rounded: each returns the
// value of the mathematical function at its argument rounded once to nearest
// (ties to even), for every argument, with the IEEE 754 and C Annex F results
// at zeros, infinities, NaN, overflow and underflow.  They are the library's
// own and call no function of the C library, so that results are the same
// whatever the C library, compiler or processor.

namespace gmpe {

float exp_f(float x);    // e^x
float log_f(float x);    // natural logarithm
float log10_f(float x);  // common logarithm
float pow_f(float x, float y);  // x^y, Annex F's pow for the special cases

// Of a float argument, rounded once to double: the distance series of the
// distance sweep.
double log10_d(float x);  // common logarithm
double exp10_d(float x);  // 10^x

}  // namespace gmpe
