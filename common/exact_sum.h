#pragma once
// The exact sum of any number of doubles, rounded once.
//
// The sum is held as a fixed-point integer in units of 2^-1074, the least
// subnormal, wide enough for every double and carries: 68 signed 64-bit
// digits of 32 bits each (2176 bits, 544 bytes), digit i weighing 2^(32 i).
// Adding a double adds its 53-bit significand into the three digits it
// spans, with no carry; carries are propagated only when the digits could
// otherwise overflow (after 2^30 additions) and when the sum is read, so that
// an addition costs a few integer operations.  Integer arithmetic makes the
// sum exact: its value, and the bytes of its state, do not depend on the
// order of the additions nor on how partial sums were merged.
//
// value() is the exact sum rounded once to nearest, ties to even: subnormal
// when it is below the least normal double, infinity past the largest.  A NaN
// addend makes it NaN, and so do infinities of both signs; infinities of one
// sign give that infinity.  An empty sum is +0; a sum whose addends are all
// -0 is -0, and an exact zero otherwise +0 (as IEEE addition gives them).
// The sum stays exact up to 2^62 addends.
//
// to_bytes() gives the state (state_bytes bytes, little-endian, versioned and
// with a check value) so that partial sums can be made in other threads or
// processes and merged; from_bytes() refuses anything that is not such a
// state, throwing run_stopped (common/fatal.h, status exit_input).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace gmpe {

class exact_sum {
 public:
  static constexpr std::int32_t digit_count = 68;
  static constexpr std::uint32_t state_version = 1;
  static constexpr std::size_t state_bytes = 8 + 4 + 4 + 4 + 8 * digit_count + 8;

  void add(double x);
  void add(const exact_sum& other);  // merge another partial sum
  double value() const;

  std::vector<std::uint8_t> to_bytes() const;
  static exact_sum from_bytes(std::span<const std::uint8_t> bytes);

 private:
  void normalise();

  // digits 0 .. digit_count - 2 hold 32 bits each after normalise(), in
  // [0, 2^32); the last one is signed and holds the rest (two's complement
  // over the whole).  Between normalisations each digit's magnitude is below
  // load_ 2^32.
  std::array<std::int64_t, digit_count> d_{};
  std::int64_t load_ = 0;
  std::uint32_t flags_ = 0;
};

}  // namespace gmpe
