/*
 * Runs up to ahead_ pieces on the pool and hands their strings out in index order: start_more
 * appends to running_ as it starts a piece, and next takes the front result and then refills the
 * window.
 */
#include "programs/ahead.h"

#include <thread>

namespace gmpe {

namespace {
std::atomic<std::size_t> pieces_under_way{0};
}  // namespace

std::size_t work_under_way() { return pieces_under_way.load(); }

std::size_t work_ahead() {
  const unsigned processors = std::thread::hardware_concurrency();
  return processors > 1 ? (processors < 8 ? processors : 8) : 0;
}

ordered_work::ordered_work(std::size_t n, work_fn work, std::size_t ahead)
    : n_(n), ahead_(ahead), work_(std::move(work)) {
  // With ahead_ 8 and n_ 3 the group gets 3; when either is 0, start_more's loop is not entered
  // and pool_ stays unused.
  if (ahead_ > 0 && n_ > 0) pool_ = std::make_unique<task_group>(ahead_ < n_ ? ahead_ : n_);
  start_more();
}

ordered_work::~ordered_work() { stop(); }

void ordered_work::start_more() {
  while (running_.size() < ahead_ && started_ < n_) {
    const std::size_t i = started_++;
    ++pieces_under_way;
    running_.push_back(pool_->run([this, i] {
      // Counted down as the piece returns, before its result is ready.
      struct count_down {
        ~count_down() { --pieces_under_way; }
      } done;
      return work_(i);
    }));
  }
}

void ordered_work::stop() {
  for (auto& f : running_) f.wait();
  running_.clear();
  // Makes the condition in start_more false from here on.
  n_ = started_;
}

std::string ordered_work::next() {
  if (ahead_ == 0) return work_(taken_++);
  std::string result = running_.front().get();
  running_.pop_front();
  ++taken_;
  start_more();
  return result;
}

}  // namespace gmpe
