#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace tagsmith::runtime {

// The literal text a fault carries: what() of a std::exception, or a thrown C string or
// std::string. Any other payload has no text.
std::optional<std::string> faultText(const std::exception_ptr& fault);

// A unit of work for the pool. The pool hands a job its own ownership when it runs it, so a job
// that must outlive its run (a call waiting to be settled on a JavaScript thread) passes itself
// on instead of being copied into a second object. A job the pool drops unrun (at shutdown) is
// destroyed: that is its cancellation.
class Job {
 public:
  Job() = default;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  virtual ~Job() = default;
  // `self` owns this job. A job catches its own faults; one that escapes anyway is swallowed
  // there, so that it cannot take the pool thread down.
  virtual void run(std::unique_ptr<Job> self) = 0;
};

namespace detail {

template <class F>
class FunctionJob final : public Job {
 public:
  explicit FunctionJob(F body) : body_(std::move(body)) {}
  void run(std::unique_ptr<Job>) override { body_(); }

 private:
  F body_;
};

}  // namespace detail

// A fixed set of threads running jobs in the order they were submitted.
class WorkerPool {
 public:
  // One thread per CPU this process may run on (its affinity mask), at least one.
  static unsigned defaultThreadCount();
  // Null when the threads cannot be started.
  static std::unique_ptr<WorkerPool> create(unsigned threadCount = defaultThreadCount());

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  enum class Order { Last, First };

  // Queues the job, behind the queued ones or, for short housekeeping that must not wait for
  // them, in front. After shutdown the job is handed back unrun.
  std::unique_ptr<Job> submit(std::unique_ptr<Job> job, Order order = Order::Last);

  // Runs a callable without arguments (it may be move-only); false when the pool has shut
  // down, and the callable is then dropped.
  template <class F>
  bool post(F&& body, Order order = Order::Last) {
    auto job = std::make_unique<detail::FunctionJob<std::decay_t<F>>>(std::forward<F>(body));
    return submit(std::move(job), order) == nullptr;
  }

  // Drops every job still queued, waits for the running ones and joins the threads.
  // Idempotent.
  void shutdown();
  // As shutdown(), but waits at most `grace` for the running jobs. False when some still run:
  // their threads are then detached and go on using the pool, which must never be destroyed.
  bool shutdownWithin(std::chrono::milliseconds grace);

  unsigned threadCount() const { return static_cast<unsigned>(threads_.size()); }

 private:
  WorkerPool() = default;
  void workLoop();
  bool stop(std::optional<std::chrono::milliseconds> grace);

  // A sleeping thread waits on its own semaphore, listed while nobody has woken it. Waking one
  // never blocks the thread that submits (the JavaScript thread, mostly), where signalling a
  // shared condition variable can wait until threads woken before it have run, and wakes that
  // thread alone.
  struct Sleeper {
    std::binary_semaphore woken{0};
  };

  std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<std::unique_ptr<Job>> queue_;
  size_t running_ = 0;
  // Threads waiting for work that nobody has woken yet, threads that look for work a little
  // longer before they sleep, and wake-ups sent that no thread has answered yet. A submit wakes
  // a sleeper only when nobody is looking and no wake-up is on its way; a thread that takes a job
  // wakes one thread for each job it leaves behind that nobody is on the way to. So a burst of
  // submits costs the submitting thread at most one wake-up, usually none, the jobs of a burst
  // start together, and no more threads wake than there are jobs.
  bool wakeWanted() const;
  // The sleeper to wake, taken off the list; under the lock, with one listed.
  Sleeper* takeSleeper();
  std::vector<Sleeper*> sleepers_;
  size_t spinning_ = 0;
  size_t wakesInFlight_ = 0;
  std::atomic<size_t> queued_{0};
  std::atomic<bool> stopRequested_{false};
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  unsigned capacity_ = 0;  // the threads started, set before they start
};

}  // namespace tagsmith::runtime
