// Work computed ahead comes out in the order it went in, whatever the order
// in which the threads finish, and the same with no thread at all.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/ahead.h"

using namespace gmpe;

namespace {

// Later pieces finish first: piece i sleeps longer the smaller i is.
void uneven_pause(std::size_t i, std::size_t n) {
  std::this_thread::sleep_for(std::chrono::microseconds(200 * ((n - i) % 7)));
}

}  // namespace

TEST(Ahead, OrderedWorkHandsOutInOrder) {
  for (std::size_t ahead : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{8}}) {
    const std::size_t n = 40;
    ordered_work work(
        n,
        [n](std::size_t i) {
          uneven_pause(i, n);
          return "piece " + std::to_string(i);
        },
        ahead);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(work.next(), "piece " + std::to_string(i)) << "ahead " << ahead;
  }
}

TEST(Ahead, OrderedBatchesWriteInOrderAndFinish) {
  for (std::size_t ahead : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{8}}) {
    std::vector<int> written;
    std::size_t writes_before_finish = 0;
    {
      ordered_batches<std::vector<int>, std::vector<int>> batches(
          [](const std::vector<int>& b) {
            uneven_pause(static_cast<std::size_t>(b.front()), 1000);
            std::vector<int> r = b;
            for (int& v : r) v *= 2;
            return r;
          },
          [&](const std::vector<int>& r) { written.insert(written.end(), r.begin(), r.end()); }, ahead);
      for (int k = 0; k < 30; ++k) batches.add({3 * k, 3 * k + 1, 3 * k + 2});
      // Without threads every batch is written as it is handed in; with
      // them, at most `ahead` are still to come.
      writes_before_finish = written.size();
      EXPECT_GE(writes_before_finish, 3 * (30 - ahead)) << "ahead " << ahead;
      batches.finish();
    }
    ASSERT_EQ(written.size(), 90u) << "ahead " << ahead;
    for (int i = 0; i < 90; ++i) ASSERT_EQ(written[static_cast<std::size_t>(i)], 2 * i) << "ahead " << ahead;
  }
}
