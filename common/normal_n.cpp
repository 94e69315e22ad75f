// Φc over arrays (common/normal_n.h).
#include "common/normal_n.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "common/hazard_math.h"
#include "common/hazard_math_impl.h"
#include "lanes.h"

namespace gmpe {

namespace {

// A whole chunk may fall in one class, so a chunk is no longer than the batch that the scratch
// arrays of a piece hold.
constexpr std::int32_t chunk = normal_sf_batch;

}  // namespace

// Every x must belong to class c, with at most normal_sf_batch of them, and out needs room for
// x.size() results.
void normal_sf_of_class(std::int32_t c, std::span<const double> x, std::span<double> out) {
  lanes::normal_sf_piece(c, x.data(), out.data(), x.size());
}

void normal_sf_n(std::span<const double> x, std::span<double> out) {
  if (x.size() != out.size()) throw std::invalid_argument("normal_sf_n: x and out of different sizes");
  std::int32_t cls[chunk], at[chunk];
  double xs[chunk], ys[chunk];
  for (std::size_t base = 0; base < x.size(); base += chunk) {
    const auto m = static_cast<std::int32_t>(std::min<std::size_t>(chunk, x.size() - base));
    for (std::int32_t i = 0; i < m; ++i) cls[i] = normal_sf_class(x[base + i]);
    // The elements by class, in four interleaved sequences (element i in
    // sequence i mod 4), so that consecutive elements of one class do not
    // wait for each other's count.
    std::int32_t tally[4][normal_sf_classes] = {};
    for (std::int32_t i = 0; i < m; ++i) ++tally[i & 3][cls[i]];
    std::int32_t start[normal_sf_classes + 1], next[4][normal_sf_classes];
    std::int32_t s = 0;
    // Running sums give each class one contiguous range, split among the four sequences: tallies
    // 2, 1, 0, 1 for class 0 make its next entries 0, 2, 3, 3, and class 1 starts at 4.
    for (std::int32_t c = 0; c < normal_sf_classes; ++c) {
      start[c] = s;
      for (std::int32_t q = 0; q < 4; ++q) {
        next[q][c] = s;
        s += tally[q][c];
      }
    }
    start[normal_sf_classes] = s;
    for (std::int32_t i = 0; i < m; ++i) {
      const std::int32_t j = next[i & 3][cls[i]]++;
      // Remembers where the element came from, so that its result can go back there.
      at[j] = i;
      xs[j] = x[base + i];
    }
    for (std::int32_t c = 0; c < normal_sf_classes; ++c) {
      const std::int32_t k = start[c], count = start[c + 1] - k;
      if (count > 0) normal_sf_of_class(c, {xs + k, static_cast<std::size_t>(count)}, {ys + k, static_cast<std::size_t>(count)});
    }
    // The chunk's inputs were all copied to xs before this first write, so out may be the same
    // array as x.
    for (std::int32_t j = 0; j < m; ++j) out[base + at[j]] = ys[j];
  }
}

}  // namespace gmpe
