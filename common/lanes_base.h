#pragma once
// What the lane code of every module shares (common/elementary_lanes.h,
// common/fields_lanes.h, kv_gm_lanes.h): the block of lanes, its arrays, and
// how a lane function is declared.
//
// A block of lanes is a set of arrays, one per quantity, and each stage a
// loop over the block that the compiler turns into vector instructions of the
// target the loop is compiled for.  The lane functions are kernels
// (common/kernel.h: static, always inlined), so that only lanes.cpp, which
// instantiates them once per target and holds the one table of entry points,
// has code of them, and no copy compiled for a wider target is shared with
// baseline code.  Internal to the library: not installed.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "common/kernel.h"

namespace gmpe::lanes {

inline constexpr std::size_t block = 64;  // lanes of a block

// The elementary functions the lanes evaluate (lanes::elementary).
enum class function : std::uint8_t { exp, log, log10, pow };

#define GMPE_LANE GMPE_KERNEL

// The arrays of a block.
using lanes_f = float[block];
using lanes_d = double[block];  // a stage of the elementary functions (common/elementary_lanes.h)
using lanes_i = std::int32_t[block];
using lanes_b = std::int32_t[block];  // 0 or 1: a mask of the width of a float lane

GMPE_LANE std::uint32_t bits_f(float v) { return __builtin_bit_cast(std::uint32_t, v); }
GMPE_LANE float float_of(std::uint32_t b) { return __builtin_bit_cast(float, b); }
GMPE_LANE double abs_of(double v) { return v < 0.0 ? -v : v; }

inline constexpr float inf_f = std::numeric_limits<float>::infinity();

// The lanes whose rounding test failed (or whose argument the fast path does
// not take) given to the scalar function instead: out[i] = scalar(i); how many.
template <class Scalar>
GMPE_LANE std::size_t redo_failed(const lanes_b& fail, lanes_f& out, Scalar&& scalar) {
  std::int32_t any = 0;
  for (std::size_t i = 0; i < block; ++i) any |= fail[i];
  std::size_t redone = 0;
  for (std::size_t i = 0; any != 0 && i < block; ++i) {
    if (fail[i]) {
      out[i] = scalar(i);
      ++redone;
    }
  }
  return redone;
}

// The number of lanes of the block that starts at `first` of n elements.
GMPE_LANE std::size_t block_count(std::size_t n, std::size_t first) { return n - first < block ? n - first : block; }

}  // namespace gmpe::lanes
