#pragma once
// The standard normal distribution over arrays: Φc of each element, with the
// bits of normal_sf_d (common/hazard_math.h) whatever the processor.
//
// The elements are sorted by the piece of Φc that takes them, and each
// piece's elements evaluated in a loop of the kernels of
// common/hazard_math_impl.h over the lanes of the target in use (lanes.h,
// common/normal_lanes.h), which the compiler turns into vector code: the
// operations of each element are those of normal_sf_d, in the same order, so
// the results do not depend on the target.  Internal to the library: not
// installed.
#include <cstdint>
#include <span>

#include "common/hazard_math_impl.h"

namespace gmpe {

// out[i] = normal_sf_d(x[i]); x and out of one size (else
// std::invalid_argument), which may be the same array.
void normal_sf_n(std::span<const double> x, std::span<double> out);

// The same in two steps, for a caller that sorts its elements itself: the
// class of an element (0 to 15 the pieces of Φc for 1/2 < |x| < 38.5, 16
// |x| <= 1/2, 17 the rest: NaN, 0 from 38.5, 1 below -9), then Φc of
// elements all of one class.
inline constexpr std::int32_t normal_sf_classes = 18;
inline constexpr std::int32_t normal_sf_small_class = 16, normal_sf_done_class = 17;
inline constexpr std::int32_t normal_sf_batch = 1024;  // the most elements normal_sf_of_class takes
inline std::int32_t normal_sf_class(double x) {
  const double a = x < 0.0 ? -x : x;
  const std::int32_t piece = elem::sf_piece_index(a < 38.5 ? a : 38.5);  // NaN: 38.5
  const std::int32_t c = a <= 0.5 ? normal_sf_small_class : piece;
  return x >= -9.0 && x < 38.5 ? c : normal_sf_done_class;
}
// out[i] = normal_sf_d(x[i]) for elements x of class c (others give other
// values), at most 1024 of them; x and out of one size, which may be the
// same array (unchecked).
void normal_sf_of_class(std::int32_t c, std::span<const double> x, std::span<double> out);


}  // namespace gmpe
