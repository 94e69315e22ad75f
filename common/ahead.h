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
  ordered_work(std::size_t n, work_fn work);
  ~ordered_work();
  ordered_work(const ordered_work&) = delete;
  ordered_work& operator=(const ordered_work&) = delete;

  std::string next();

 private:
  void start_more();

  std::size_t n_, started_ = 0, taken_ = 0, ahead_;
  work_fn work_;
  std::deque<std::future<std::string>> running_;
};

}  // namespace gmpe
