// The library's threads: one pool of worker threads per process, which every
// caller that computes on several threads shares (the programs' work ahead,
// the Python extension's blocks).
//
// - The pool is made at its first use, and its workers as the work needs
//   them, up to the number of processors (at least one).  An idle worker
//   sleeps; a task goes to the worker that became idle last, whose caches
//   still hold what the tasks before it used.
// - A caller hands its tasks to a task_group, which runs at most `threads` of
//   them at once on the pool's workers, oldest first: with 1, strictly one
//   after another, in the order handed in.  A task starts only once every
//   task handed in before it to the same group has started, so a task may
//   wait for one handed in before it (ordered_batches does), never for one
//   handed in after it.
// - A task that hands tasks to a group of its own, or calls parallel_for, has
//   them run inline, on its own thread: a worker never waits for a task that
//   needs a worker.
// - In a process made by fork (Python's multiprocessing, a cluster's
//   workers), whose copy of the pool has no threads, the first use makes a
//   new pool.  A fork in the middle of a call is not supported.
// - What a task throws is caught on its thread and thrown afresh where its
//   result is taken (carried_exception): the exception object itself never
//   leaves the thread that threw it.
// Internal to the library and its programs: not installed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace gmpe {

// What a task threw, carried to the thread that takes its result as plain
// values and thrown there as a new exception: a run_stopped with the same
// message, status, file, line and reason; std::bad_alloc; any other exception
// as a std::runtime_error with its what().  (An exception object's reference
// count lives in the C++ runtime, out of a race detector's sight: an object
// read on one thread and freed on another, when each drops its reference, is
// reported as a race.)
class carried_exception {
 public:
  // In a catch block: what the exception being handled says.  Never throws;
  // when there is no memory to copy its text, it carries std::bad_alloc.
  static carried_exception current() noexcept;
  [[noreturn]] void rethrow() const;

 private:
  enum class kind { out_of_memory, stop, other };
  kind kind_ = kind::out_of_memory;
  std::string message_line_;  // a stop's, or another exception's what()
  int status_ = 0;
  std::string file_;
  std::int32_t line_ = 0;
  std::string reason_;
};

// A task's result, or what it threw, as a task_group hands it over.
template <typename R>
class task_result {
 public:
  using value_type = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  using outcome = std::variant<value_type, carried_exception>;

  task_result() = default;
  explicit task_result(std::future<outcome> f) : f_(std::move(f)) {}

  // Waits for the task; its value, or what it threw thrown afresh here.
  R get() {
    outcome o = f_.get();
    if (auto* e = std::get_if<carried_exception>(&o)) e->rethrow();
    if constexpr (!std::is_void_v<R>) return std::move(std::get<value_type>(o));
  }
  void wait() const { f_.wait(); }

 private:
  std::future<outcome> f_;
};

// The number of workers the pool may have: the processors, at least 1.
std::size_t pool_threads();

// Whether this thread is running a task of the pool.
bool in_pool_task();

// Tasks run on at most `threads` of the pool's workers at once (at least 1),
// oldest first.  The destructor waits for every task handed in, the queued
// ones run first.
class task_group {
 public:
  explicit task_group(std::size_t threads);
  ~task_group();
  task_group(const task_group&) = delete;
  task_group& operator=(const task_group&) = delete;

  template <typename F>
  auto run(F f) -> task_result<decltype(f())> {
    using R = decltype(f());
    using outcome = typename task_result<R>::outcome;
    auto task = std::make_shared<std::packaged_task<outcome()>>([f = std::move(f)]() mutable -> outcome {
      try {
        if constexpr (std::is_void_v<R>) {
          f();
          return outcome(std::in_place_index<0>);
        } else {
          return outcome(std::in_place_index<0>, f());
        }
      } catch (...) {
        return outcome(std::in_place_index<1>, carried_exception::current());
      }
    });
    task_result<R> result(task->get_future());
    if (in_pool_task()) {
      (*task)();
    } else {
      push([task] { (*task)(); });
    }
    return result;
  }

 private:
  struct state;  // shared with the workers that run the group's tasks
  void push(std::function<void()> task);

  std::shared_ptr<state> s_;
};

// body(i) for every i in [0, n), on the calling thread and up to threads - 1
// of the pool's workers (each taking the next i until none is left); returns
// when every call has returned.  What a call throws is thrown here once the
// others are done (the first to be caught; the calls not yet begun are not
// made).  Inside a pool task, every call is made on the calling thread; so
// they are when the pool can start no thread.
void parallel_for(std::size_t n, std::size_t threads, const std::function<void(std::size_t)>& body);

}  // namespace gmpe
