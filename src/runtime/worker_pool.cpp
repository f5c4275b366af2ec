#include "runtime/worker_pool.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>

#include "runtime/spin_hint.hpp"

namespace tagsmith::runtime {

std::optional<std::string> faultText(const std::exception_ptr& fault) {
  if (!fault) return std::nullopt;
  try {
    std::rethrow_exception(fault);
  } catch (const std::exception& error) {
    return std::string(error.what());
  } catch (const char* text) {
    if (text == nullptr) return std::nullopt;
    return std::string(text);
  } catch (const std::string& text) {
    return text;
  } catch (...) {
    return std::nullopt;
  }
}

namespace {

// The pool whose job the current thread is running, if any.
thread_local const WorkerPool* currentPool = nullptr;

// How many threads may look for work before they sleep, and for how long. A call from a
// JavaScript thread comes back soon after the previous one settled; a thread that is still
// looking takes it without the cost of a wake-up on either side.
constexpr size_t kSpinningThreads = 2;
constexpr auto kSpinTime = std::chrono::microseconds(200);

// The CPUs the calling thread may run on; 0 when the system cannot say. The mask grows until
// it holds every CPU the kernel knows of.
unsigned affinityCpuCount() {
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return 0;
    const size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const int got = sched_getaffinity(0, size, set);
    const int count = got == 0 ? CPU_COUNT_S(size, set) : 0;
    const bool tooSmall = got != 0 && errno == EINVAL;
    CPU_FREE(set);
    if (!tooSmall) return static_cast<unsigned>(count);
  }
  return 0;
}

}  // namespace

unsigned WorkerPool::defaultThreadCount() {
  unsigned count = affinityCpuCount();
  if (count == 0) count = std::thread::hardware_concurrency();
  return std::max(1u, count);
}

std::unique_ptr<WorkerPool> WorkerPool::create(unsigned threadCount) {
  std::unique_ptr<WorkerPool> pool(new WorkerPool());
  try {
    pool->capacity_ = std::max(1u, threadCount);
    pool->threads_.reserve(pool->capacity_);
    pool->sleepers_.reserve(pool->capacity_);
    for (unsigned i = 0; i < std::max(1u, threadCount); ++i) {
      pool->threads_.emplace_back([raw = pool.get()] { raw->workLoop(); });
    }
  } catch (...) {
    pool->shutdown();
    return nullptr;
  }
  return pool;
}

WorkerPool::~WorkerPool() {
  shutdown();
}

std::unique_ptr<Job> WorkerPool::submit(std::unique_ptr<Job> job, Order order) {
  Sleeper* wake = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return job;
    if (order == Order::First) {
      queue_.push_front(std::move(job));
    } else {
      queue_.push_back(std::move(job));
    }
    queued_.store(queue_.size(), std::memory_order_relaxed);
    if (wakeWanted()) {
      ++wakesInFlight_;
      wake = takeSleeper();
    }
  }
  if (wake != nullptr) wake->woken.release();
  return nullptr;
}

WorkerPool::Sleeper* WorkerPool::takeSleeper() {
  // The thread that slept last: its caches are the warmest.
  Sleeper* const sleeper = sleepers_.back();
  sleepers_.pop_back();
  return sleeper;
}

bool WorkerPool::wakeWanted() const {
  return !queue_.empty() && !sleepers_.empty() && spinning_ == 0 && wakesInFlight_ == 0;
}

void WorkerPool::workLoop() {
  currentPool = this;
  // Named so that a profile or a debugger tells the pool's threads apart.
  pthread_setname_np(pthread_self(), "tagsmith-pool");
  Sleeper self;
  // Room for every other thread, so that no wake-up is lost to an allocation under the lock.
  std::vector<Sleeper*> wakes;
  wakes.reserve(capacity_);
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!stopping_ && queue_.empty() && spinning_ < kSpinningThreads) {
      ++spinning_;
      lock.unlock();
      const auto until = std::chrono::steady_clock::now() + kSpinTime;
      for (unsigned round = 1;; ++round) {
        if (queued_.load(std::memory_order_relaxed) > 0 || stopRequested_.load()) break;
        spinHint();
        if (round % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
      }
      lock.lock();
      --spinning_;
    }
    // Whoever looks at the queue under the lock before sleeping cannot miss a job.
    while (!stopping_ && queue_.empty()) {
      sleepers_.push_back(&self);
      lock.unlock();
      // Whoever took this thread off the list releases it, before or after this wait.
      self.woken.acquire();
      lock.lock();
      if (wakesInFlight_ > 0) --wakesInFlight_;
    }
    if (stopping_) return;
    std::unique_ptr<Job> job = std::move(queue_.front());
    queue_.pop_front();
    queued_.store(queue_.size(), std::memory_order_relaxed);
    ++running_;
    // Work left behind that no looking thread and no wake-up on its way will take: wake a
    // thread for each such job at once, rather than one after another.
    wakes.clear();
    while (queue_.size() > spinning_ + wakesInFlight_ && !sleepers_.empty()) {
      ++wakesInFlight_;
      wakes.push_back(takeSleeper());
    }
    lock.unlock();
    for (Sleeper* sleeper : wakes) sleeper->woken.release();

    Job* const raw = job.get();
    try {
      raw->run(std::move(job));
    } catch (...) {
      // A job settles its own faults; this one is dropped rather than end the thread.
    }
    job.reset();

    lock.lock();
    if (--running_ == 0 && stopping_) idle_.notify_all();
  }
}

void WorkerPool::shutdown() {
  stop(std::nullopt);
}

bool WorkerPool::shutdownWithin(std::chrono::milliseconds grace) {
  return stop(grace);
}

bool WorkerPool::stop(std::optional<std::chrono::milliseconds> grace) {
  std::deque<std::unique_ptr<Job>> dropped;
  std::vector<std::thread> threads;
  std::vector<Sleeper*> wakes;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    stopRequested_.store(true);
    dropped.swap(queue_);
    queued_.store(0);
    threads.swap(threads_);
    wakes.swap(sleepers_);
  }
  for (Sleeper* sleeper : wakes) sleeper->woken.release();
  dropped.clear();

  // A job that shuts its own pool down cannot wait for itself.
  const size_t ownJob = currentPool == this ? 1 : 0;
  bool idle = true;
  {
    std::unique_lock lock(mutex_);
    auto settled = [&] { return running_ <= ownJob; };
    if (grace) {
      idle = idle_.wait_for(lock, *grace, settled);
    } else {
      idle_.wait(lock, settled);
    }
  }
  for (auto& thread : threads) {
    if (idle && thread.get_id() != std::this_thread::get_id()) {
      thread.join();
    } else {
      thread.detach();
    }
  }
  return idle;
}

}  // namespace tagsmith::runtime
