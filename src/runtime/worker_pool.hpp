#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <ctime>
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

// How far a pool may grow past its base size while its threads are stuck, and how soon the
// extra threads go again.
struct PoolGrowth {
  // The most threads the pool runs at once; 0 chooses four times the base size, at least 64.
  // The base size or less keeps the pool at its base size.
  unsigned maxThreads = 0;
  // How long a thread beyond the base size waits for work before it ends.
  std::chrono::milliseconds idleTime{2000};
};

// A set of threads running jobs in the order they were submitted. It has a base size, and grows
// past it while its threads are blocked: when work has waited for a while, no thread has taken
// any in that time, and threads sit blocked in the kernel (a save on a file system that does not
// answer), the pool starts a thread for each blocked one, so that the base size of threads is
// free to run again, up to its bound. A thread beyond the base size ends when it has been idle.
class WorkerPool {
 public:
  // One thread per CPU this process may run on (its affinity mask), at least one.
  static unsigned defaultThreadCount();
  // Null when the threads cannot be started.
  static std::unique_ptr<WorkerPool> create(unsigned threadCount = defaultThreadCount(),
                                            PoolGrowth growth = {});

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

  // The threads running now (0 after shutdown).
  unsigned threadCount() const;

 private:
  // A sleeping thread waits on its own semaphore, listed while nobody has woken it. Waking one
  // never blocks the thread that submits (the JavaScript thread, mostly), where signalling a
  // shared condition variable can wait until threads woken before it have run, and wakes that
  // thread alone. Each on a cache line of its own, so that waking one thread does not take the
  // line from under another's wait.
  struct alignas(64) Sleeper {
    std::binary_semaphore woken{0};
  };
  // A pool thread. Its `thread` and `cpuClock` are set as it starts (by create(), before the
  // watcher starts, or by the watcher); until shutdown only the watcher reads them.
  struct Worker {
    Sleeper sleeper;
    std::thread thread;
    std::optional<clockid_t> cpuClock;
    // The watcher's last reading of the thread's CPU time.
    std::optional<std::chrono::nanoseconds> cpuSeen;
  };
  // What the watcher saw at its last look: work waiting, and how many jobs had been taken.
  struct Sighting {
    bool workWaiting = false;
    size_t taken = 0;
    std::chrono::steady_clock::time_point at;
  };

  WorkerPool() = default;
  // A pool thread's life, in steps taken under the lock: look for work a little while, sleep
  // until there is some, take a job (waking threads for what it leaves behind), run it out of
  // the lock.
  void workLoop(Worker& self);
  // Spins a little while out of the lock for a job to come, unless there is work already or
  // enough threads are looking.
  void lookForWork(std::unique_lock<std::mutex>& lock);
  // Returns with a job queued; false when the thread ends instead (it retired, or the pool
  // stops).
  bool waitForWork(Worker& self, std::unique_lock<std::mutex>& lock);
  // Takes the first job and fills `wakes` with the sleepers to wake for the jobs left behind.
  std::unique_ptr<Job> takeJob(std::vector<Sleeper*>& wakes);
  static void runJob(std::unique_ptr<Job> job);
  // Stops the process, saying which, when the counts below break one of their rules; under the
  // lock.
  void checkCounts() const;
  // Sleeps on the list until woken, with the lock held before and after. False when the thread
  // should end instead: it waited its idle time unwoken, no work waits, and the pool is beyond
  // its base size.
  bool sleepUntilWoken(Worker& self, std::unique_lock<std::mutex>& lock);
  // Takes the worker out of the pool's running threads for the watcher to join; under the lock.
  void retire(Worker& self);
  std::vector<std::unique_ptr<Worker>>::iterator findWorker(const Worker& worker);
  bool stop(std::optional<std::chrono::milliseconds> grace);

  // The watcher: while jobs are in flight it looks every tick whether the pool is stuck (work
  // waited for the stall time and no thread took any), and grows it; it joins retired threads;
  // after a long idle stretch it parks until the next submit.
  struct Watch {
    Sighting last;
    std::chrono::steady_clock::time_point busyAt;
    std::vector<Worker*> workers;  // room for the workers whose CPU times are read
  };
  void watch();
  // Waits a tick, or while parked until a submit; the lock held before and after. True when it
  // was parked.
  bool waitForTick(std::unique_lock<std::mutex>& lock);
  void joinRetired(std::unique_lock<std::mutex>& lock);
  // Parks the watcher after an idle stretch; true when no work waits, so there is no stall to
  // look for.
  bool parkWhenIdle(Watch& watch, std::chrono::steady_clock::time_point now);
  // Takes a new sighting, reading the workers' CPU times out of the lock; when work has waited
  // the stall time since the last one with no job taken, the threads to add for the blocked ones.
  size_t threadsForStall(Watch& watch, std::unique_lock<std::mutex>& lock);
  // How many threads to add now; under the lock, with `blocked` threads seen stuck in the kernel.
  size_t threadsWanted(size_t blocked) const;
  // Reads the workers' CPU times, out of the lock, and counts those that used less than a quarter
  // of `elapsed` since the last reading.
  static size_t countBlocked(const std::vector<Worker*>& workers, std::chrono::nanoseconds elapsed);
  // Starts up to `count` threads.
  void grow(size_t count);
  bool startWorker(Worker& worker);

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<std::unique_ptr<Job>> queue_;
  size_t running_ = 0;
  // Jobs taken off the queue since the start; the watcher tells a stuck pool by it.
  size_t taken_ = 0;
  // Threads waiting for work that nobody has woken yet, threads that look for work a little
  // longer before they sleep, and wake-ups sent that no thread has answered yet. A submit wakes
  // a sleeper only when nobody is looking and no wake-up is on its way; a thread that takes a job
  // wakes one thread for each job it leaves behind that nobody is on the way to. So a burst of
  // submits costs the submitting thread at most one wake-up, usually none, the jobs of a burst
  // start together, and no more threads wake than there are jobs. checkCounts() holds these
  // counts, with the running jobs and the queue, to their rules at each step of a thread.
  bool wakeWanted() const;
  // The sleeper to wake, taken off the list; under the lock, with one listed.
  Sleeper* takeSleeper();
  std::vector<Sleeper*> sleepers_;
  size_t spinning_ = 0;
  // How many threads may look for work at once, fixed by the base size.
  size_t spinLimit_ = 0;
  size_t wakesInFlight_ = 0;
  std::atomic<size_t> queued_{0};
  std::atomic<bool> stopRequested_{false};
  bool stopping_ = false;
  // The running threads, those that ended and wait to be joined, and those detached by a
  // shutdown that gave up on their jobs. Until shutdown, base_ <= workers_.size() <= max_: only
  // the watcher adds a thread, and a thread leaves only through retire(), idle and beyond the
  // base size; every listed sleeper is a thread of workers_.
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<std::unique_ptr<Worker>> retired_;
  std::vector<std::unique_ptr<Worker>> detached_;
  unsigned base_ = 0;
  unsigned max_ = 0;
  std::chrono::milliseconds idleTime_{0};
  std::thread watcher_;
  // Wakes the watcher from a tick or from parking. Counting: a submit that unparks it and a
  // shutdown may both release it.
  std::counting_semaphore<> watcherWake_{0};
  // Set by the watcher before it parks; the submit that finds it set clears it and wakes it.
  bool watcherParked_ = false;
};

}  // namespace tagsmith::runtime
