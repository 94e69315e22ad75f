// Work computed ahead on other threads and handed out in order.
//
// The programs write their files strictly one line after another, but the
// lines of one result file (or one batch of scenarios) do not depend on any
// other: on a machine with several processors, the next pieces are computed
// while the current one is written.  Work handed to another thread only
// computes: it does not stop the run, use a unit or write to the console.
#pragma once
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <string>
#include <utility>

namespace gmpe {

// How many pieces of work to keep running on other threads: the number of
// processors, at most eight; 0 on a single processor, where each piece is
// computed when it is needed.
std::size_t work_ahead();

// The results of work(0), work(1), ... work(n - 1), handed out by next() in
// that order, up to work_ahead() of them computed at once.  What work reads
// must not change until the last result has been taken (or the object is
// gone: its destructor waits for the work under way).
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
  std::deque<std::future<std::string>> running_;
};

// Batches handed in one after another, evaluated, and their results written
// in the same order: up to `ahead` batches are evaluated at once on other
// threads (with 0, each is evaluated and written as it is handed in).  write
// runs on the caller's thread, from add() and finish().
template <typename Batch, typename Result>
class ordered_batches {
 public:
  using evaluate_fn = std::function<Result(const Batch&)>;
  using write_fn = std::function<void(const Result&)>;
  ordered_batches(evaluate_fn evaluate, write_fn write, std::size_t ahead = work_ahead())
      : evaluate_(std::move(evaluate)), write_(std::move(write)), ahead_(ahead) {}
  ~ordered_batches() {
    for (auto& f : running_) f.wait();
  }
  ordered_batches(const ordered_batches&) = delete;
  ordered_batches& operator=(const ordered_batches&) = delete;

  void add(Batch batch) {
    if (ahead_ == 0) {
      write_(evaluate_(batch));
      return;
    }
    running_.push_back(std::async(std::launch::async, [this, b = std::move(batch)] { return evaluate_(b); }));
    while (running_.size() > ahead_) write_oldest();
  }
  // Write the results of every batch handed in.
  void finish() {
    while (!running_.empty()) write_oldest();
  }
  // Wait for the batches under way and drop their results: for a run that
  // stops where nothing more can be written.
  void stop() { running_.clear(); }

 private:
  void write_oldest() {
    const Result r = running_.front().get();
    running_.pop_front();
    write_(r);
  }

  evaluate_fn evaluate_;
  write_fn write_;
  std::size_t ahead_;
  std::deque<std::future<Result>> running_;
};

}  // namespace gmpe
