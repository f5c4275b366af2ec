#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace tagsmith::runtime {

enum class TaskEnd {
  Completed,  // the task returned
  Faulted,    // an exception escaped the task
  Cancelled,  // the pool dropped the task unfinished at shutdown
};

struct TaskOutcome {
  TaskEnd end = TaskEnd::Completed;
  std::exception_ptr fault;  // the escaped exception, only when Faulted
};

// The literal text a fault carries: what() of a std::exception, or a thrown C string or
// std::string. Any other payload has no text.
std::optional<std::string> faultText(const std::exception_ptr& fault);

namespace detail {

class TaskState;

class Task {
 public:
  virtual ~Task() = default;
  virtual void run() = 0;
};

template <class F>
class TaskOf final : public Task {
 public:
  explicit TaskOf(F body) : body_(std::move(body)) {}
  void run() override { body_(); }

 private:
  F body_;
};

}  // namespace detail

// Reports how a spawned task ended. Copies share one completion.
class TaskHandle {
 public:
  using Continuation = std::function<void(const TaskOutcome&)>;

  // Runs the continuation exactly once with the outcome: on the thread that ends the task, or at
  // once on this thread when the task has already ended. A continuation never blocks a worker
  // on another task, so waiting on a task from inside the pool cannot starve it.
  void onEnd(Continuation continuation) const;
  // Blocks until the task has ended. Never call it from a pool thread for a task of the same pool.
  TaskOutcome wait() const;
  bool ended() const;

 private:
  friend class WorkerPool;
  explicit TaskHandle(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::TaskState> state_;
};

// A fixed set of threads running tasks in the order they were spawned.
class WorkerPool {
 public:
  // One thread per hardware thread, at least one.
  static unsigned defaultThreadCount();
  // Null when the threads cannot be started.
  static std::unique_ptr<WorkerPool> create(unsigned threadCount = defaultThreadCount());

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  // The task must be callable without arguments; it may be move-only. After shutdown the task
  // is dropped and the handle reports Cancelled.
  template <class F>
  TaskHandle spawn(F&& body) {
    return enqueue(std::make_unique<detail::TaskOf<std::decay_t<F>>>(std::forward<F>(body)));
  }

  // Cancels every task still queued, waits for the running ones and joins the threads.
  // Idempotent.
  void shutdown();
  // As shutdown(), but waits at most `grace` for the running tasks. False when some still run:
  // their threads are then detached and go on using the pool, which must never be destroyed.
  bool shutdownWithin(std::chrono::milliseconds grace);

  unsigned threadCount() const { return static_cast<unsigned>(threads_.size()); }

 private:
  struct Queued {
    std::unique_ptr<detail::Task> task;
    std::shared_ptr<detail::TaskState> state;
  };

  WorkerPool() = default;
  TaskHandle enqueue(std::unique_ptr<detail::Task> task);
  void workLoop();
  bool stop(std::optional<std::chrono::milliseconds> grace);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Queued> queue_;
  size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tagsmith::runtime
