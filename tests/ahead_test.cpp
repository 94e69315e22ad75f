// Work computed ahead comes out in the order it went in, whatever the order
// in which the threads finish, and the same with no thread at all.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/fatal.h"
#include "programs/ahead.h"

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
    std::vector<int> written;            // read only once the batches are finished
    std::atomic<std::size_t> count = 0;  // read while they are written
    {
      ordered_batches<std::vector<int>, std::vector<int>> batches(
          [](const std::vector<int>& b) {
            uneven_pause(static_cast<std::size_t>(b.front()), 1000);
            std::vector<int> r = b;
            for (int& v : r) v *= 2;
            return r;
          },
          [&](const std::vector<int>& r) {
            written.insert(written.end(), r.begin(), r.end());
            count += r.size();
            return true;
          },
          ahead);
      for (int k = 0; k < 30; ++k) batches.add({3 * k, 3 * k + 1, 3 * k + 2});
      // Without threads every batch is written as it is handed in; with
      // them, at most `ahead` are still to come.
      EXPECT_GE(count.load(), 3 * (30 - ahead)) << "ahead " << ahead;
      batches.finish();
      EXPECT_EQ(count.load(), 90u) << "ahead " << ahead;
    }
    ASSERT_EQ(written.size(), 90u) << "ahead " << ahead;
    for (int i = 0; i < 90; ++i) ASSERT_EQ(written[static_cast<std::size_t>(i)], 2 * i) << "ahead " << ahead;
  }
}

TEST(Ahead, OrderedBatchesWriteNothingAfterAFailedWrite) {
  for (std::size_t ahead : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{8}}) {
    std::vector<int> written;
    ordered_batches<int, int> batches(
        [](const int& b) {
          uneven_pause(static_cast<std::size_t>(b), 1000);
          return b;
        },
        [&](const int& r) {
          if (r == 12) return false;  // this write fails
          written.push_back(r);
          return true;
        },
        ahead);
    for (int k = 0; k < 40; ++k) {
      batches.add(k);
      // Known by the time the batches after it have been handed in.
      const bool should_know = k >= 12 + static_cast<int>(ahead);
      if (k < 12 || should_know) {
        EXPECT_EQ(batches.failed(), k >= 12) << "ahead " << ahead << ", k " << k;
      }
    }
    batches.finish();
    EXPECT_TRUE(batches.failed()) << "ahead " << ahead;
    ASSERT_EQ(written.size(), 12u) << "ahead " << ahead;
    for (int i = 0; i < 12; ++i) EXPECT_EQ(written[static_cast<std::size_t>(i)], i) << "ahead " << ahead;
  }
}

TEST(Ahead, OrderedBatchesPassTheTurnOnWhenABatchThrows) {
  // The batches after one whose evaluation throws are still written, in
  // order, and the exception reaches the caller instead of a thread waiting
  // for its turn forever.
  for (std::size_t ahead : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{8}}) {
    std::vector<int> written;
    bool thrown = false;
    {
      ordered_batches<int, int> batches(
          [](const int& b) {
            uneven_pause(static_cast<std::size_t>(b), 1000);
            if (b == 5) throw std::runtime_error("batch 5");
            return b;
          },
          [&](const int& r) {
            written.push_back(r);
            return true;
          },
          ahead);
      try {
        for (int k = 0; k < 20; ++k) batches.add(k);
        batches.finish();
      } catch (const std::runtime_error& e) {
        thrown = true;
        EXPECT_STREQ(e.what(), "batch 5");
      }
      batches.finish();  // the rest, as a run that stops finishes its batches
    }
    EXPECT_TRUE(thrown) << "ahead " << ahead;
    ASSERT_GE(written.size(), 5u) << "ahead " << ahead;
    for (std::size_t i = 1; i < written.size(); ++i) EXPECT_LT(written[i - 1], written[i]) << "ahead " << ahead;
    EXPECT_EQ(std::count(written.begin(), written.end(), 5), 0) << "ahead " << ahead;
  }
}

TEST(Ahead, TaskGroupRunsEveryTaskAndOneThreadKeepsTheirOrder) {
  std::vector<int> order;
  std::vector<task_result<int>> results;
  {
    task_group one(1);
    for (int i = 0; i < 50; ++i) {
      results.push_back(one.run([i, &order] {
        order.push_back(i);
        return i * i;
      }));
    }
  }  // the destructor runs what is still queued
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(results[static_cast<std::size_t>(i)].get(), i * i);
  }
  task_group four(4);
  std::atomic<int> sum = 0;
  std::vector<task_result<void>> done;
  for (int i = 1; i <= 100; ++i) done.push_back(four.run([i, &sum] { sum += i; }));
  for (auto& d : done) d.get();
  EXPECT_EQ(sum.load(), 5050);
}

namespace {

// An exception that counts its live copies and notes the thread that ended
// the last one.
std::atomic<int> tracked_alive{0};
std::atomic<bool> tracked_ended_elsewhere{false};
std::thread::id tracked_reader;  // the thread that takes the results

struct tracked_error : std::runtime_error {
  tracked_error() : std::runtime_error("tracked") { ++tracked_alive; }
  tracked_error(const tracked_error& e) : std::runtime_error(e) { ++tracked_alive; }
  ~tracked_error() override {
    --tracked_alive;
    if (std::this_thread::get_id() == tracked_reader) tracked_ended_elsewhere = true;
  }
};

}  // namespace

TEST(Ahead, WhatATaskThrowsIsThrownAfreshWhereItsResultIsTaken) {
  // The exception object a task throws is gone, on the thread that ran the
  // task, before the result is ready; the thread that takes the result gets
  // a new exception of the same kind and text.  (Handing the object itself
  // over leaves its last reference to whichever thread drops it last, which
  // a race detector reports.)
  tracked_reader = std::this_thread::get_id();
  task_group pool(2);
  for (int round = 0; round < 20; ++round) {
    auto r = pool.run([]() -> int { throw tracked_error(); });
    try {
      r.get();
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "tracked");
      EXPECT_EQ(dynamic_cast<const tracked_error*>(&e), nullptr) << "the task's own object";
      EXPECT_EQ(tracked_alive.load(), 0) << "round " << round;
    }
  }
  EXPECT_FALSE(tracked_ended_elsewhere.load());

  // A stop keeps every field; running out of memory stays std::bad_alloc; a
  // throw of something that is no std::exception still ends as one.
  auto stop = pool.run([] { input_error_line("c.txt", 12, "expected a number"); });
  try {
    stop.get();
    ADD_FAILURE() << "no stop";
  } catch (const run_stopped& e) {
    EXPECT_EQ(e.message_line(), " input error: c.txt, line 12: expected a number");
    EXPECT_STREQ(e.what(), "input error: c.txt, line 12: expected a number");
    EXPECT_EQ(e.status(), exit_input);
    EXPECT_EQ(e.file(), "c.txt");
    EXPECT_EQ(e.line(), 12);
    EXPECT_EQ(e.reason(), "expected a number");
  }
  auto memory = pool.run([]() -> std::string { throw std::bad_alloc(); });
  EXPECT_THROW(memory.get(), std::bad_alloc);
  auto other = pool.run([] { throw 7; });
  EXPECT_THROW(other.get(), std::runtime_error);
}

TEST(Ahead, AGroupRunsAtMostItsThreadsAtOnce) {
  for (std::size_t threads : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    std::atomic<int> now = 0, most = 0;
    {
      task_group group(threads);
      for (int i = 0; i < 30; ++i) {
        group.run([&] {
          const int n = ++now;
          int seen = most.load();
          while (n > seen && !most.compare_exchange_weak(seen, n)) {
          }
          std::this_thread::sleep_for(std::chrono::microseconds(300));
          --now;
        });
      }
    }
    EXPECT_LE(most.load(), static_cast<int>(threads)) << "threads " << threads;
    EXPECT_GE(most.load(), 1);
  }
}

TEST(Ahead, WorkHandedInFromInsideATaskRunsInline) {
  // A task that hands out work of its own has it done on its own thread, so
  // that no worker waits for a task that waits for a worker: with as many
  // outer tasks as the pool has workers, each of which hands out more.
  const std::size_t outer = pool_threads();
  std::atomic<int> inner_done = 0, inline_runs = 0;
  {
    task_group group(outer);
    for (std::size_t k = 0; k < outer; ++k) {
      group.run([&] {
        EXPECT_TRUE(in_pool_task());
        const std::thread::id me = std::this_thread::get_id();
        task_group inner(4);
        std::vector<task_result<void>> r;
        for (int i = 0; i < 8; ++i) {
          r.push_back(inner.run([&, me] {
            if (std::this_thread::get_id() == me) ++inline_runs;
            ++inner_done;
          }));
        }
        for (auto& x : r) x.get();
        std::atomic<int> calls = 0;
        parallel_for(10, 4, [&](std::size_t) {
          if (std::this_thread::get_id() == me) ++calls;
        });
        EXPECT_EQ(calls.load(), 10);
      });
    }
  }
  EXPECT_FALSE(in_pool_task());
  EXPECT_EQ(inner_done.load(), static_cast<int>(8 * outer));
  EXPECT_EQ(inline_runs.load(), static_cast<int>(8 * outer));
}

TEST(Ahead, ParallelForCallsEveryIndexOnceAndCarriesAThrow) {
  for (std::size_t threads : {std::size_t{1}, std::size_t{4}, std::size_t{64}}) {
    std::vector<std::atomic<int>> calls(1000);
    std::set<std::thread::id> ids;
    std::mutex m;
    parallel_for(calls.size(), threads, [&](std::size_t i) {
      ++calls[i];
      const std::lock_guard<std::mutex> lock(m);
      ids.insert(std::this_thread::get_id());
    });
    for (std::size_t i = 0; i < calls.size(); ++i) ASSERT_EQ(calls[i].load(), 1) << i << ", threads " << threads;
    EXPECT_LE(ids.size(), threads);
    if (threads == 1) {
      EXPECT_EQ(*ids.begin(), std::this_thread::get_id());
    }
  }
  std::atomic<int> made = 0;
  try {
    parallel_for(100, 4, [&](std::size_t i) {
      ++made;
      if (i == 3) input_error_line("c.txt", 3, "bad");
    });
    ADD_FAILURE() << "no stop";
  } catch (const run_stopped& e) {
    EXPECT_EQ(e.message_line(), " input error: c.txt, line 3: bad");
  }
  EXPECT_GE(made.load(), 4);
  parallel_for(0, 4, [](std::size_t) { ADD_FAILURE() << "a call for no index"; });
}

TEST(Ahead, AForkedProcessGetsAPoolOfItsOwn) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer does not follow threads started after a fork of a threaded process";
#elif defined(__SANITIZE_ADDRESS__)
  // A worker of the parent may be freeing what its last task held at the
  // moment of the fork; the sanitizer's allocator, unlike the C library's,
  // can then leave its lock held in the child.
  GTEST_SKIP() << "AddressSanitizer's allocator is not safe across a fork while another thread frees";
#else
  // The parent's pool has workers (threads that the child does not have);
  // the child's tasks still run, on workers of its own.
  parallel_for(8, 4, [](std::size_t) {});
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    alarm(60);  // a child left waiting on its parent's workers ends, and fails
    std::atomic<int> n = 0;
    parallel_for(100, 4, [&](std::size_t) { ++n; });
    task_group g(2);
    auto r = g.run([] { return 42; });
    _exit(n.load() == 100 && r.get() == 42 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
#endif
}
