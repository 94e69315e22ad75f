// Work computed ahead on other threads and handed out in order.
//
// The programs write their files strictly one line after another, but the
// lines of one result file (or one batch of scenarios) do not depend on any
// other: on a machine with several processors, the next pieces are computed
// (on the library's pool, pool.h) while the current one is written.  Work
// handed to another thread only computes (or, for ordered_batches, writes):
// it does not stop the run.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "pool.h"

namespace gmpe {

// How many pieces of work to keep running on other threads: the number of
// processors, at most eight; 0 on a single processor, where each piece is
// computed when it is needed.
std::size_t work_ahead();

// How many pieces of an ordered_work (below) are being computed on other
// threads of the process at this moment: 0 once every ordered_work has
// stopped, as a stop wants it.
std::size_t work_under_way();

// The results of work(0), work(1), ... work(n - 1), handed out by next() in
// that order, up to `ahead` of them computed at once.  What work reads must
// not change until the last result has been taken (or the object is gone: its
// destructor waits for the work under way).
class ordered_work {
 public:
  using work_fn = std::function<std::string(std::size_t)>;
  ordered_work(std::size_t n, work_fn work, std::size_t ahead = work_ahead());
  ~ordered_work();
  ordered_work(const ordered_work&) = delete;
  ordered_work& operator=(const ordered_work&) = delete;

  std::string next();
  // Wait for the work under way, and start no more: for a run that stops, so
  // that no thread is left when it ends.
  void stop();

 private:
  void start_more();

  std::size_t n_, started_ = 0, taken_ = 0, ahead_;
  work_fn work_;
  std::deque<task_result<std::string>> running_;
  std::unique_ptr<task_group> pool_;  // last: its tasks use the members above
};

// Batches handed in one after another, evaluated, and their results written
// in the same order.  With `ahead` > 0, up to `ahead` batches are evaluated at
// once on a pool of threads, and each thread then writes the result of its
// batch when the batch before it has been written (while the result is still
// in that processor's cache), so that the caller only has to hand the batches
// in; add() waits while `ahead` batches are still to be written.  With 0, each
// batch is evaluated and written as it is handed in.  write returns false
// when a write failed: nothing more is written after that, and failed() says
// so.
template <typename Batch, typename Result>
class ordered_batches {
 public:
  using evaluate_fn = std::function<Result(const Batch&)>;
  using write_fn = std::function<bool(const Result&)>;
  ordered_batches(evaluate_fn evaluate, write_fn write, std::size_t ahead = work_ahead())
      : evaluate_(std::move(evaluate)), write_(std::move(write)), ahead_(ahead) {
    if (ahead_ > 0) evaluators_ = std::make_unique<task_group>(ahead_);
  }
  ~ordered_batches() { finish(); }
  ordered_batches(const ordered_batches&) = delete;
  ordered_batches& operator=(const ordered_batches&) = delete;

  void add(Batch batch) {
    if (ahead_ == 0) {
      write_one(evaluate_(batch));
      return;
    }
    // A group starts its tasks oldest first, so every batch before this one
    // has a thread of its own (or is done) by the time this one waits for
    // its turn.
    written_.push_back(evaluators_->run([this, turn = handed_in_++, b = std::move(batch)] {
      turn_scope scope(*this, turn);
      const Result r = evaluate_(b);
      scope.wait();
      write_one(r);
      scope.pass();
    }));
    while (written_.size() > ahead_) wait_oldest();
  }
  // Wait until every batch handed in is written, or a write has failed.
  void finish() {
    while (!written_.empty()) wait_oldest();
  }
  bool failed() const { return failed_; }

 private:
  // A batch's turn to write: waited for, then passed to the next batch, also
  // when evaluating or writing throws (the exception then reaches add() or
  // finish() through the task's result).
  class turn_scope {
   public:
    turn_scope(ordered_batches& b, std::size_t turn) : b_(b), turn_(turn) {}
    ~turn_scope() { pass(); }
    turn_scope(const turn_scope&) = delete;
    turn_scope& operator=(const turn_scope&) = delete;
    void wait() {
      std::unique_lock<std::mutex> lock(b_.turn_m_);
      b_.turn_cv_.wait(lock, [this] { return b_.writing_ == turn_; });
    }
    void pass() {
      if (passed_) return;
      wait();
      {
        const std::lock_guard<std::mutex> lock(b_.turn_m_);
        ++b_.writing_;
      }
      b_.turn_cv_.notify_all();
      passed_ = true;
    }

   private:
    ordered_batches& b_;
    std::size_t turn_;
    bool passed_ = false;
  };

  void wait_oldest() {
    task_result<void> w = std::move(written_.front());
    written_.pop_front();
    w.get();
  }
  void write_one(const Result& r) {
    if (!failed_ && !write_(r)) failed_ = true;
  }

  evaluate_fn evaluate_;
  write_fn write_;
  std::size_t ahead_;
  std::atomic<bool> failed_ = false;
  std::deque<task_result<void>> written_;
  std::size_t handed_in_ = 0;  // batches handed in so far
  std::mutex turn_m_;
  std::condition_variable turn_cv_;
  std::size_t writing_ = 0;  // the batch whose turn it is to write
  // Last: its tasks use the members above.
  std::unique_ptr<task_group> evaluators_;
};

}  // namespace gmpe
