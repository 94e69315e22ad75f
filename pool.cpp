#include "pool.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/fatal.h"

namespace gmpe {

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

std::size_t pool_threads() {
  const unsigned processors = std::thread::hardware_concurrency();
  return processors > 1 ? processors : 1;
}

namespace {

thread_local bool running_a_task = false;

// The workers and the tasks that wait for one.  Never destroyed: its workers
// sleep while there is nothing to do, until the process ends.
class worker_pool {
 public:
  explicit worker_pool(pid_t owner) : pid(owner), max_threads_(pool_threads()) {}

  // Hands the task to the worker that became idle last, or queues it for the
  // first to be free (starting a worker when there are fewer than allowed).
  void push(std::function<void()> task) {
    std::unique_lock<std::mutex> lock(m_);
    if (!idle_.empty()) {
      // A worker is idle only while no task waits.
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
      try {
        w.thread = std::thread([this, &w] { serve(w); });
      } catch (...) {
        // No thread to be had: the workers there are take the task; with
        // none, the caller is told.
        workers_.pop_back();
        if (!workers_.empty()) return;
        tasks_.pop_back();
        throw;
      }
      w.thread.detach();
    }
  }

  const pid_t pid;  // the process whose threads these are

 private:
  struct worker {
    std::condition_variable wake;
    std::function<void()> task;  // handed to it while it was idle
    std::thread thread;
  };

  void serve(worker& w) {
    running_a_task = true;
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(m_);
        if (!tasks_.empty()) {
          task = std::move(tasks_.front());
          tasks_.pop_front();
        } else {
          idle_.push_back(&w);
          w.wake.wait(lock, [&] { return w.task != nullptr; });
          task = std::move(w.task);
          w.task = nullptr;
        }
      }
      task();
    }
  }

  std::mutex m_;
  std::deque<std::function<void()>> tasks_;  // waiting for a worker (none is idle)
  std::vector<worker*> idle_;                // the last to become idle at the back
  std::size_t max_threads_;
  std::vector<std::unique_ptr<worker>> workers_;
};

std::atomic<worker_pool*> the_pool{nullptr};

// This process's pool, made at the first use.  A process made by fork holds
// a copy of its parent's pool without the threads: it makes its own (the copy
// is left as it is, its locks perhaps held by threads that are not there).
worker_pool& pool() {
  const pid_t me = ::getpid();
  worker_pool* p = the_pool.load(std::memory_order_acquire);
  while (p == nullptr || p->pid != me) {
    auto fresh = std::make_unique<worker_pool>(me);
    if (the_pool.compare_exchange_strong(p, fresh.get(), std::memory_order_acq_rel, std::memory_order_acquire)) {
      p = fresh.release();
    }
  }
  return *p;
}

}  // namespace

bool in_pool_task() { return running_a_task; }

struct task_group::state {
  explicit state(std::size_t threads) : limit(threads) {}
  // Runs the task, then the group's tasks waiting, oldest first, until none
  // is left.
  void drain(std::function<void()> task) {
    for (;;) {
      task();
      task = nullptr;  // what the task holds goes before the group may end
      const std::lock_guard<std::mutex> lock(m);
      if (waiting.empty()) {
        if (--running == 0) done.notify_all();
        return;
      }
      task = std::move(waiting.front());
      waiting.pop_front();
    }
  }

  std::mutex m;
  std::condition_variable done;
  std::deque<std::function<void()>> waiting;  // not yet started: empty while fewer than limit run
  std::size_t running = 0;                    // workers draining waiting
  const std::size_t limit;
};

task_group::task_group(std::size_t threads) : s_(std::make_shared<state>(threads > 0 ? threads : 1)) {}

task_group::~task_group() {
  std::unique_lock<std::mutex> lock(s_->m);
  s_->done.wait(lock, [this] { return s_->running == 0; });
}

void task_group::push(std::function<void()> task) {
  {
    const std::lock_guard<std::mutex> lock(s_->m);
    if (s_->running >= s_->limit) {
      s_->waiting.push_back(std::move(task));
      return;
    }
    ++s_->running;
  }
  try {
    pool().push([s = s_, t = std::move(task)]() mutable { s->drain(std::move(t)); });
  } catch (...) {
    const std::lock_guard<std::mutex> lock(s_->m);
    --s_->running;
    throw;
  }
}

void parallel_for(std::size_t n, std::size_t threads, const std::function<void(std::size_t)>& body) {
  if (n == 0) return;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex error_m;
  std::optional<carried_exception> error;
  auto work = [&] {
    for (std::size_t i; !failed.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < n;) {
      try {
        body(i);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(error_m);
        if (!error) error = carried_exception::current();
        failed = true;
      }
    }
  };
  const std::size_t others = in_pool_task() ? 0 : std::min(threads > 0 ? threads : 1, n) - 1;
  {
    task_group group(others);
    try {
      for (std::size_t k = 0; k < others; ++k) group.run(work);
    } catch (...) {
      // No thread to be had: those there are and this one make the calls.
    }
    work();
  }  // waits for the others
  if (error) error->rethrow();
}

}  // namespace gmpe
