// A library to load ahead of the C library's maths (LD_PRELOAD): each of its
// exponential, logarithm and power functions, float and double, ends the
// process.  A run under it that finishes shows none of them was called.
#include <cstdlib>

extern "C" {
float expf(float) { std::abort(); }
float logf(float) { std::abort(); }
float log10f(float) { std::abort(); }
float powf(float, float) { std::abort(); }
float exp2f(float) { std::abort(); }
float exp10f(float) { std::abort(); }
float expm1f(float) { std::abort(); }
float log1pf(float) { std::abort(); }
float log2f(float) { std::abort(); }
double exp(double) { std::abort(); }
double log(double) { std::abort(); }
double log10(double) { std::abort(); }
double pow(double, double) { std::abort(); }
double exp2(double) { std::abort(); }
double exp10(double) { std::abort(); }
double expm1(double) { std::abort(); }
double log1p(double) { std::abort(); }
double log2(double) { std::abort(); }
}
