#pragma once
// The standard normal distribution over arrays: Φc of each element, with the
// bits of normal_sf_d (common/hazard_math.h) whatever the processor.
//
// The elements are sorted by the piece of Φc that takes them, and each
// piece's elements evaluated in a loop of the kernels of
// common/hazard_math_impl.h, which the compiler turns into vector code: the
// operations of each element are those of normal_sf_d, in the same order, so
// the results do not depend on the vector width.  On x86-64 the loops are
// compiled for AVX-512 and AVX2 too, and the widest the processor has runs;
// GMPE_SIMD (avx512, avx2, portable), as the lanes of predict_scenarios read
// it (lanes.h), chooses one the processor has.  Internal to the library: not
// installed.
#include <span>

namespace gmpe {

// out[i] = normal_sf_d(x[i]); x and out of one size (else
// std::invalid_argument), which may be the same array.
void normal_sf_n(std::span<const double> x, std::span<double> out);

// The loops' target: "avx512", "avx2" or "portable".
const char* normal_n_target();

}  // namespace gmpe
