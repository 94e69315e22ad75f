#include "programs/ahead.h"

#include <new>
#include <stdexcept>

#include "common/fatal.h"

namespace gmpe {

namespace {
std::atomic<std::size_t> pieces_under_way{0};
}  // namespace

carried_exception carried_exception::current() noexcept {
  carried_exception c;
  try {
    try {
      throw;
    } catch (const run_stopped& e) {
      c.kind_ = kind::stop;
      c.message_line_ = e.message_line();
      c.status_ = e.status();
      c.file_ = e.file();
      c.line_ = e.line();
      c.reason_ = e.reason();
    } catch (const std::bad_alloc&) {
      c.kind_ = kind::out_of_memory;
    } catch (const std::exception& e) {
      c.kind_ = kind::other;
      c.message_line_ = e.what();
    } catch (...) {
      c.kind_ = kind::other;
      c.message_line_ = "unknown exception";
    }
  } catch (...) {
    c = carried_exception();  // no memory for the copies
  }
  return c;
}

void carried_exception::rethrow() const {
  switch (kind_) {
    case kind::stop:
      throw run_stopped(message_line_, status_, file_, line_, reason_);
    case kind::other:
      throw std::runtime_error(message_line_);
    case kind::out_of_memory:
      break;
  }
  throw std::bad_alloc();
}

std::size_t work_under_way() { return pieces_under_way.load(); }

std::size_t work_ahead() {
  const unsigned processors = std::thread::hardware_concurrency();
  return processors > 1 ? (processors < 8 ? processors : 8) : 0;
}

thread_pool::~thread_pool() {
  {
    const std::lock_guard<std::mutex> lock(m_);
    done_ = true;
  }
  for (const auto& w : workers_) w->wake.notify_one();
  for (const auto& w : workers_) w->thread.join();
}

void thread_pool::push(std::function<void()> task) {
  std::unique_lock<std::mutex> lock(m_);
  if (!idle_.empty()) {
    // A thread is idle only while no task waits.
    worker* const w = idle_.back();
    idle_.pop_back();
    w->task = std::move(task);
    lock.unlock();
    w->wake.notify_one();
    return;
  }
  tasks_.push_back(std::move(task));
  if (workers_.size() < max_threads_) {
    workers_.push_back(std::make_unique<worker>());
    worker& w = *workers_.back();
    w.thread = std::thread([this, &w] { serve(w); });
  }
}

void thread_pool::serve(worker& w) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(m_);
      if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
      } else if (done_) {
        return;
      } else {
        idle_.push_back(&w);
        w.wake.wait(lock, [&] { return w.task != nullptr || done_; });
        if (w.task == nullptr) return;  // done, and nothing left to run
        task = std::move(w.task);
        w.task = nullptr;
      }
    }
    task();
  }
}

ordered_work::ordered_work(std::size_t n, work_fn work, std::size_t ahead)
    : n_(n), ahead_(ahead), work_(std::move(work)) {
  if (ahead_ > 0 && n_ > 0) pool_ = std::make_unique<thread_pool>(ahead_ < n_ ? ahead_ : n_);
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
