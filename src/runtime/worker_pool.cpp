#include "runtime/worker_pool.hpp"

#include <pthread.h>
#include <sched.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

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
// looking takes it without the cost of a wake-up on either side. With many calls in flight the
// looking threads are taken one after another, and a call that finds none pays a wake-up on the
// JavaScript thread, the one thread that every call passes through: so a quarter of the pool's
// threads may look, at least two and at most four.
constexpr size_t kLeastSpinningThreads = 2;
constexpr size_t kMostSpinningThreads = 4;
constexpr auto kSpinTime = std::chrono::microseconds(200);

// The watcher looks every tick while jobs are in flight. Work that waited the stall time while no
// thread took any means every thread has been on one job all that time; a thread whose CPU time
// grew by less than a quarter of that time was blocked (in the kernel, mostly), and another thread
// may run in its place without crowding the CPUs. After an idle stretch the watcher parks, so
// that an idle pool costs nothing and a caller whose calls come one after another never pays
// for waking it.
constexpr auto kWatchTick = std::chrono::milliseconds(25);
constexpr auto kStallTime = std::chrono::milliseconds(50);
constexpr auto kParkAfter = std::chrono::seconds(1);
// The bound of a pool's growth, as a multiple of its base size and at least.
constexpr unsigned kGrowthFactor = 4;
constexpr unsigned kMinGrowthBound = 64;

// The pool's counts follow rules that its wake-ups rely on; a count that breaks one would lose a
// job or a thread without a trace, so the process stops at once, saying which rule broke. The
// checks are a few comparisons under a lock already held, and stay in every build.
void checkCount(bool holds, const char* rule) {
  if (holds) return;
  std::fprintf(stderr, "tagsmith: the worker pool broke its rule that %s\n", rule);
  std::abort();
}

std::optional<std::chrono::nanoseconds> cpuTimeOf(clockid_t clock) {
  timespec time{};
  if (clock_gettime(clock, &time) != 0) return std::nullopt;
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

// The CPUs the calling thread may run on; 0 when the system cannot say. The mask grows until
// it holds every CPU the kernel knows of.
unsigned affinityCpuCount() {
#ifdef _WIN32
  // The process's mask covers its processor group; a process across groups counts them all.
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<uint64_t>(process)));
  }
  return static_cast<unsigned>(::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
#else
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
#endif
}

}  // namespace

unsigned WorkerPool::defaultThreadCount() {
  unsigned count = affinityCpuCount();
  if (count == 0) count = std::thread::hardware_concurrency();
  return std::max(1u, count);
}

std::unique_ptr<WorkerPool> WorkerPool::create(unsigned threadCount, PoolGrowth growth) {
  std::unique_ptr<WorkerPool> pool(new WorkerPool());
  pool->base_ = std::max(1u, threadCount);
  pool->spinLimit_ = std::clamp((size_t(pool->base_) + 3) / 4, kLeastSpinningThreads,
                                kMostSpinningThreads);
  pool->max_ = growth.maxThreads == 0 ? std::max(pool->base_ * kGrowthFactor, kMinGrowthBound)
                                      : std::max(growth.maxThreads, pool->base_);
  pool->idleTime_ = growth.idleTime;
  try {
    pool->workers_.reserve(pool->max_);
    pool->sleepers_.reserve(pool->max_);
    for (unsigned i = 0; i < pool->base_; ++i) {
      auto worker = std::make_unique<Worker>();
      Worker& started = *worker;
      {
        std::lock_guard lock(pool->mutex_);
        pool->workers_.push_back(std::move(worker));
      }
      if (!pool->startWorker(started)) throw std::runtime_error("no thread");
    }
    if (pool->max_ > pool->base_) {
      // Idle at first: the first submit wakes it.
      pool->watcherParked_ = true;
      pool->watcher_ = std::thread([raw = pool.get()] { raw->watch(); });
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

unsigned WorkerPool::threadCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<unsigned>(workers_.size());
}

std::unique_ptr<Job> WorkerPool::submit(std::unique_ptr<Job> job, Order order) {
  Sleeper* wake = nullptr;
  bool wakeWatcher = false;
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
    if (watcherParked_) {
      watcherParked_ = false;
      wakeWatcher = true;
    }
  }
  if (wake != nullptr) wake->woken.release();
  if (wakeWatcher) watcherWake_.release();
  return nullptr;
}

WorkerPool::Sleeper* WorkerPool::takeSleeper() {
  // The thread that slept last: its caches are the warmest, and the others, left asleep, are
  // the ones that end when the pool is beyond its base size.
  Sleeper* const sleeper = sleepers_.back();
  sleepers_.pop_back();
  return sleeper;
}

bool WorkerPool::wakeWanted() const {
  return !queue_.empty() && !sleepers_.empty() && spinning_ == 0 && wakesInFlight_ == 0;
}

bool WorkerPool::startWorker(Worker& worker) {
  try {
    worker.thread = std::thread([this, &worker] { workLoop(worker); });
  } catch (...) {
    return false;
  }
  clockid_t clock{};
  if (pthread_getcpuclockid(worker.thread.native_handle(), &clock) == 0) worker.cpuClock = clock;
  return true;
}

void WorkerPool::workLoop(Worker& self) {
  currentPool = this;
  // Named so that a profile or a debugger tells the pool's threads apart.
  pthread_setname_np(pthread_self(), "tagsmith-pool");
  // Room for every other thread, so that no wake-up is lost to an allocation under the lock.
  std::vector<Sleeper*> wakes;
  wakes.reserve(max_);
  std::unique_lock lock(mutex_);
  for (;;) {
    checkCounts();
    lookForWork(lock);
    if (!waitForWork(self, lock)) return;
    std::unique_ptr<Job> job = takeJob(wakes);
    checkCounts();
    lock.unlock();
    for (Sleeper* sleeper : wakes) sleeper->woken.release();
    runJob(std::move(job));
    lock.lock();
    if (--running_ == 0 && stopping_) idle_.notify_all();
  }
}

void WorkerPool::lookForWork(std::unique_lock<std::mutex>& lock) {
  if (stopping_ || !queue_.empty() || spinning_ >= spinLimit_) return;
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

bool WorkerPool::waitForWork(Worker& self, std::unique_lock<std::mutex>& lock) {
  // Whoever looks at the queue under the lock before sleeping cannot miss a job.
  while (!stopping_ && queue_.empty()) {
    if (!sleepUntilWoken(self, lock)) {
      retire(self);
      return false;
    }
  }
  return !stopping_;
}

std::unique_ptr<Job> WorkerPool::takeJob(std::vector<Sleeper*>& wakes) {
  std::unique_ptr<Job> job = std::move(queue_.front());
  queue_.pop_front();
  queued_.store(queue_.size(), std::memory_order_relaxed);
  ++running_;
  ++taken_;
  // Work left behind that no looking thread and no wake-up on its way will take: wake a
  // thread for each such job at once, rather than one after another.
  wakes.clear();
  while (queue_.size() > spinning_ + wakesInFlight_ && !sleepers_.empty()) {
    ++wakesInFlight_;
    wakes.push_back(takeSleeper());
  }
  return job;
}

void WorkerPool::runJob(std::unique_ptr<Job> job) {
  Job* const raw = job.get();
  try {
    raw->run(std::move(job));
  } catch (...) {
    // A job settles its own faults; this one is dropped rather than end the thread.
  }
}

void WorkerPool::checkCounts() const {
  // A shutdown empties the lists while threads still finish their jobs.
  if (stopping_) return;
  checkCount(queued_.load(std::memory_order_relaxed) == queue_.size(),
             "the queue's length as the spinning threads read it is its length");
  checkCount(workers_.size() <= max_, "the pool is within its bound");
  checkCount(spinning_ <= spinLimit_, "no more threads spin than may");
  // Each thread is in one state at most: spinning, asleep on the list, woken and on its way,
  // or running a job (a thread that holds the lock, as this one, is in none).
  checkCount(spinning_ + sleepers_.size() + wakesInFlight_ + running_ <= workers_.size(),
             "no thread is counted twice");
  // A submit wakes no sleeper while a thread spins or a wake-up is on its way, and a thread that
  // takes a job wakes one for each it leaves behind; so no job waits while a thread sleeps with
  // nobody to take the job.
  checkCount(queue_.empty() || sleepers_.empty() || spinning_ > 0 || wakesInFlight_ > 0,
             "no job waits behind a sleeping thread that nobody wakes");
}

bool WorkerPool::sleepUntilWoken(Worker& self, std::unique_lock<std::mutex>& lock) {
  Sleeper* const sleeper = &self.sleeper;
  sleepers_.push_back(sleeper);
  const bool mayEnd = workers_.size() > base_;
  lock.unlock();
  // Whoever took this thread off the list releases it, before or after this wait.
  bool woken = true;
  if (mayEnd) {
    woken = sleeper->woken.try_acquire_for(idleTime_);
  } else {
    sleeper->woken.acquire();
  }
  lock.lock();
  if (!woken) {
    const auto listed = std::find(sleepers_.begin(), sleepers_.end(), sleeper);
    if (listed == sleepers_.end()) {
      // Taken off the list as the wait ran out: the wake-up is on its way.
      lock.unlock();
      sleeper->woken.acquire();
      lock.lock();
      woken = true;
    } else {
      sleepers_.erase(listed);
    }
  }
  if (woken) {
    if (wakesInFlight_ > 0) --wakesInFlight_;
    return true;
  }
  return stopping_ || !queue_.empty() || workers_.size() <= base_;
}

std::vector<std::unique_ptr<WorkerPool::Worker>>::iterator WorkerPool::findWorker(
    const Worker& worker) {
  return std::find_if(workers_.begin(), workers_.end(), [&](const std::unique_ptr<Worker>& listed) {
    return listed.get() == &worker;
  });
}

void WorkerPool::retire(Worker& self) {
  checkCount(workers_.size() > base_, "only a thread beyond the base size ends");
  const auto own = findWorker(self);
  checkCount(own != workers_.end(), "a thread that ends is one of the pool's");
  retired_.push_back(std::move(*own));
  workers_.erase(own);
}

size_t WorkerPool::threadsWanted(size_t blocked) const {
  const size_t live = workers_.size();
  checkCount(base_ <= live && live <= max_ && blocked <= live,
             "the watcher sees the pool within its size and bound");
  // The pool keeps its base size of threads free to run: one more for each blocked thread,
  // no more than the jobs that wait, within the bound.
  const size_t free = live - blocked;
  if (free >= base_) return 0;
  return std::min({base_ - free, queue_.size(), size_t{max_} - live});
}

size_t WorkerPool::countBlocked(const std::vector<Worker*>& workers,
                                std::chrono::nanoseconds elapsed) {
  size_t blocked = 0;
  for (Worker* worker : workers) {
    const auto now = worker->cpuClock ? cpuTimeOf(*worker->cpuClock) : std::nullopt;
    const auto before = std::exchange(worker->cpuSeen, now);
    // A thread whose CPU time cannot be read counts by its job alone: it has been on one job
    // since the last look.
    if (!now || (before && (*now - *before) * 4 < elapsed)) ++blocked;
  }
  return blocked;
}

void WorkerPool::grow(size_t count) {
  for (size_t i = 0; i < count; ++i) {
    auto worker = std::make_unique<Worker>();
    Worker& started = *worker;
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || workers_.size() >= max_) return;
      workers_.push_back(std::move(worker));
    }
    if (!startWorker(started)) {
      // Out of threads for now: the next stall tries again.
      std::lock_guard lock(mutex_);
      workers_.erase(findWorker(started));
      return;
    }
  }
}

void WorkerPool::watch() {
  pthread_setname_np(pthread_self(), "tagsmith-watch");
  Watch watch;
  watch.workers.reserve(max_);
  std::unique_lock lock(mutex_);
  for (;;) {
    const bool wasParked = waitForTick(lock);
    if (stopping_) return;
    joinRetired(lock);
    const auto now = std::chrono::steady_clock::now();
    if (wasParked) watch = Watch{Sighting{}, now, std::move(watch.workers)};
    if (parkWhenIdle(watch, now)) continue;
    const size_t wanted = threadsForStall(watch, lock);
    if (wanted == 0) continue;
    lock.unlock();
    grow(wanted);
    lock.lock();
    // The new threads are read from the next sighting on.
    watch.last = Sighting{};
  }
}

bool WorkerPool::waitForTick(std::unique_lock<std::mutex>& lock) {
  const bool parked = watcherParked_;
  lock.unlock();
  if (parked) {
    watcherWake_.acquire();
  } else {
    (void)watcherWake_.try_acquire_for(kWatchTick);
  }
  lock.lock();
  return parked;
}

void WorkerPool::joinRetired(std::unique_lock<std::mutex>& lock) {
  if (retired_.empty()) return;
  std::vector<std::unique_ptr<Worker>> retired;
  retired.swap(retired_);
  lock.unlock();
  for (auto& worker : retired) worker->thread.join();
  retired.clear();
  lock.lock();
}

bool WorkerPool::parkWhenIdle(Watch& watch, std::chrono::steady_clock::time_point now) {
  const bool idle = queue_.empty() && running_ == 0 && workers_.size() == base_ &&
                    retired_.empty() && taken_ == watch.last.taken;
  if (!idle) watch.busyAt = now;
  if (!queue_.empty()) return false;
  watch.last = Sighting{false, taken_, now};
  if (now - watch.busyAt >= kParkAfter) watcherParked_ = true;
  return true;
}

size_t WorkerPool::threadsForStall(Watch& watch, std::unique_lock<std::mutex>& lock) {
  const auto now = std::chrono::steady_clock::now();
  Sighting& last = watch.last;
  const bool stalled = last.workWaiting && last.taken == taken_;
  if (stalled && now - last.at < kStallTime) return 0;
  // A fresh sighting, or work that has waited the stall time while no thread took any: every
  // thread has been on one job all that time. Either way the CPU times are read.
  const size_t taken = taken_;
  watch.workers.clear();
  for (const auto& worker : workers_) watch.workers.push_back(worker.get());
  lock.unlock();
  const size_t blocked = countBlocked(watch.workers, now - last.at);
  lock.lock();
  last = Sighting{true, taken, now};
  if (!stalled || taken_ != taken || stopping_) return 0;
  return threadsWanted(std::min(blocked, workers_.size()));
}

void WorkerPool::shutdown() {
  stop(std::nullopt);
}

bool WorkerPool::shutdownWithin(std::chrono::milliseconds grace) {
  return stop(grace);
}

bool WorkerPool::stop(std::optional<std::chrono::milliseconds> grace) {
  std::deque<std::unique_ptr<Job>> dropped;
  std::vector<Sleeper*> wakes;
  std::thread watcher;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    stopRequested_.store(true);
    dropped.swap(queue_);
    queued_.store(0);
    wakes.swap(sleepers_);
    watcher.swap(watcher_);
  }
  for (Sleeper* sleeper : wakes) sleeper->woken.release();
  watcherWake_.release();
  dropped.clear();
  // Once the watcher has ended, no thread is added.
  if (watcher.joinable()) watcher.join();

  // A job that shuts its own pool down cannot wait for itself.
  const size_t ownJob = currentPool == this ? 1 : 0;
  bool idle = true;
  std::vector<std::unique_ptr<Worker>> workers;
  std::vector<std::unique_ptr<Worker>> retired;
  {
    std::unique_lock lock(mutex_);
    auto settled = [&] { return running_ <= ownJob; };
    if (grace) {
      idle = idle_.wait_for(lock, *grace, settled);
    } else {
      idle_.wait(lock, settled);
    }
    workers.swap(workers_);
    retired.swap(retired_);
  }
  for (auto& worker : retired) worker->thread.join();
  std::vector<std::unique_ptr<Worker>> stillRunning;
  for (auto& worker : workers) {
    if (!worker->thread.joinable()) continue;
    if (idle && worker->thread.get_id() != std::this_thread::get_id()) {
      worker->thread.join();
    } else {
      // It goes on using its worker, which the pool keeps.
      worker->thread.detach();
      stillRunning.push_back(std::move(worker));
    }
  }
  if (!stillRunning.empty()) {
    std::lock_guard lock(mutex_);
    for (auto& worker : stillRunning) detached_.push_back(std::move(worker));
  }
  return idle;
}

}  // namespace tagsmith::runtime
