/*
 * Keeps a queue of futures in index order: start_more fills it up to ahead_, and next waits for
 * the front one, removes it and refills.
 */
#include "common/ahead.h"

#include <thread>

namespace gmpe {

std::size_t work_ahead() {
  // May be 0 when the count is unknown, which then also means no threads.
  const unsigned processors = std::thread::hardware_concurrency();
  return processors > 1 ? (processors < 8 ? processors : 8) : 0;
}

ordered_work::ordered_work(std::size_t n, work_fn work, std::size_t ahead)
    : n_(n), ahead_(ahead), work_(std::move(work)) {
  start_more();
}

ordered_work::~ordered_work() {
  for (auto& f : running_) f.wait();
}

void ordered_work::start_more() {
  while (running_.size() < ahead_ && started_ < n_) {
    running_.push_back(std::async(std::launch::async, work_, started_++));
  }
}

void ordered_work::stop() {
  running_.clear();  // each future waits for its work, and its thread ends
  n_ = started_;
}

// Call at most n times: an empty queue has no front.
std::string ordered_work::next() {
  if (ahead_ == 0) return work_(taken_++);
  std::string result = running_.front().get();
  running_.pop_front();
  ++taken_;
  start_more();
  return result;
}

}  // namespace gmpe
