/*
 * Drives a worker pool through job submission, ordering, faults and both kinds of shutdown,
 * checking the results with GoogleTest. Jobs report back through promises, atomics and a countdown
 * latch, so a test waits for an event rather than guessing at timing. Where the state of the queue
 * matters, a first job signals that it has started and then blocks on a shared future, which holds
 * the only worker while the test queues more work or starts a shutdown. Releasing that gate lets
 * the worker go on.
 */
#include "runtime/worker_pool.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tagsmith::runtime {
namespace {

using namespace std::chrono_literals;

// Counts down once per finished job; wait() gives up after a generous time instead of hanging.
class Latch {
 public:
  // The count must be positive: from zero, the first countDown() would see 0 rather than 1 and the
  // latch would never open.
  explicit Latch(int count) : count_(count) {}
  void countDown() {
    // fetch_sub returns the value before the subtraction, so exactly one caller sees 1. With a
    // count of 3 the callers see 3, 2 and 1, and the last sets the promise, which may be set only
    // once.
    if (count_.fetch_sub(1) == 1) done_.set_value();
  }
  // Call this once per latch, since a promise hands out its future a single time and throws on a
  // second request.
  bool wait() { return done_.get_future().wait_for(30s) == std::future_status::ready; }

 private:
  std::atomic<int> count_;
  std::promise<void> done_;
};

TEST(WorkerPool, RunsEveryJobOnItsOwnThreads) {
  auto pool = WorkerPool::create(4);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->threadCount(), 4u);
  Latch finished(200);
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> ranOnCaller{false};
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(pool->post([&] {
      // The flag is written before the countdown, so once the latch has opened all 200 jobs have
      // made their check.
      if (std::this_thread::get_id() == caller) ranOnCaller = true;
      finished.countDown();
    }));
  }
  EXPECT_TRUE(finished.wait());
  EXPECT_FALSE(ranOnCaller.load());
}

// Bursts from several threads with pauses between them, so that the pool keeps going to sleep
// and being woken: a wake-up lost between a submit and a thread going to sleep leaves a job
// behind and the latch never opens.
TEST(WorkerPool, LosesNoJobWhenSubmitsComeInBurstsFromManyThreads) {
  auto pool = WorkerPool::create(3);
  constexpr int kSubmitters = 4;
  constexpr int kBursts = 200;
  constexpr int kBurst = 10;
  // 4 submitters * 200 bursts * 10 jobs = 8000 countdowns; a single lost job keeps the latch shut
  // until the timeout.
  Latch finished(kSubmitters * kBursts * kBurst);
  std::vector<std::thread> submitters;
  for (int t = 0; t < kSubmitters; ++t) {
    submitters.emplace_back([&, t] {
      for (int burst = 0; burst < kBursts; ++burst) {
        for (int i = 0; i < kBurst; ++i) pool->post([&] { finished.countDown(); });
        // Adding t staggers the pauses: submitter 0 sleeps after bursts 0, 7 and 14, submitter 1
        // after bursts 6, 13 and 20.
        if ((burst + t) % 7 == 0) std::this_thread::sleep_for(200us);
      }
    });
  }
  for (auto& submitter : submitters) submitter.join();
  EXPECT_TRUE(finished.wait());
}

TEST(WorkerPool, SizesItselfByTheCpusTheProcessMayRunOn) {
  cpu_set_t original;
  CPU_ZERO(&original);
  ASSERT_EQ(sched_getaffinity(0, sizeof(original), &original), 0);
  EXPECT_EQ(WorkerPool::defaultThreadCount(), static_cast<unsigned>(CPU_COUNT(&original)));

  // CPU 0 may lie outside the allowed set, so take the first CPU that is in it.
  int first = 0;
  while (!CPU_ISSET(first, &original)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  // The count was already asked for above under the full mask, so getting 1 here shows that it
  // follows the current affinity.
  const unsigned onOneCpu = WorkerPool::defaultThreadCount();
  // Restore the mask before checking the result, so that a failed expectation can't leave this
  // thread pinned for later tests.
  ASSERT_EQ(sched_setaffinity(0, sizeof(original), &original), 0);
  EXPECT_EQ(onOneCpu, 1u);

  // A request for zero threads still yields one worker.
  auto pool = WorkerPool::create(0);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->threadCount(), 1u);
}

// A job that keeps itself for later, as a call waiting to be settled does.
class KeepsItself final : public Job {
 public:
  KeepsItself(std::unique_ptr<Job>* keeper, std::promise<void>* ran, std::atomic<bool>* destroyed)
      : keeper_(keeper), ran_(ran), destroyed_(destroyed) {}
  ~KeepsItself() override { *destroyed_ = true; }
  // Moving self into the keeper stops the job from being destroyed when run() returns. The promise
  // is set after the move, so whoever waits on it finds the keeper filled.
  void run(std::unique_ptr<Job> self) override {
    EXPECT_EQ(self.get(), this);
    *keeper_ = std::move(self);
    ran_->set_value();
  }

 private:
  std::unique_ptr<Job>* keeper_;
  std::promise<void>* ran_;
  std::atomic<bool>* destroyed_;
};

TEST(WorkerPool, HandsAJobItsOwnOwnershipWhenItRuns) {
  auto pool = WorkerPool::create(1);
  std::unique_ptr<Job> kept;
  std::promise<void> ran;
  std::atomic<bool> destroyed{false};
  // A null return means the pool took the job; a refused job comes back to the caller.
  EXPECT_EQ(pool->submit(std::make_unique<KeepsItself>(&kept, &ran, &destroyed)), nullptr);
  ran.get_future().wait();
  pool->shutdown();  // the pool is done with it, the job lives on
  EXPECT_FALSE(destroyed.load());
  // shutdown() has waited for run() to return, so dropping the last owner here can't destroy the
  // job while it is executing.
  kept.reset();
  EXPECT_TRUE(destroyed.load());
}

TEST(WorkerPool, AJobThatThrowsEndsOnlyItself) {
  const std::vector<void (*)()> raises = {
      [] { throw std::runtime_error("disk on fire"); },
      [] { throw 42; },
  };
  // With a single worker, the job posted after each throw can run only if that same thread
  // survived the exception.
  auto pool = WorkerPool::create(1);
  for (auto raise : raises) {
    pool->post(raise);
    std::promise<void> after;
    pool->post([&] { after.set_value(); });
    EXPECT_EQ(after.get_future().wait_for(30s), std::future_status::ready);
  }
}

TEST(WorkerPool, FaultTextIsTheLiteralTextAFaultCarries) {
  struct Case {
    const char* name;
    void (*raise)();
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"std::exception", [] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
      {"C string", [] { throw "plain text"; }, "plain text"},
      {"std::string", [] { throw std::string("owned text"); }, "owned text"},
      {"bad_alloc", [] { throw std::bad_alloc(); }, std::bad_alloc().what()},
      {"int", [] { throw 42; }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::exception_ptr fault;
    try {
      c.raise();
    } catch (...) {
      // The exception_ptr keeps the exception alive after the handler ends, so its text can still
      // be read.
      fault = std::current_exception();
    }
    EXPECT_EQ(faultText(fault), c.text);
  }
  EXPECT_EQ(faultText(nullptr), std::nullopt);
}

TEST(WorkerPool, HousekeepingSubmittedFirstRunsAheadOfQueuedWork) {
  auto pool = WorkerPool::create(1);
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::promise<void> started;
  pool->post([&started, gate] {
    started.set_value();
    gate.wait();
  });
  // The only worker is now blocked, so the next three jobs are all queued before any of them runs.
  started.get_future().wait();
  std::vector<int> order;
  Latch finished(3);
  pool->post([&] { order.push_back(1), finished.countDown(); });
  pool->post([&] { order.push_back(2), finished.countDown(); });
  pool->post([&] { order.push_back(0), finished.countDown(); }, WorkerPool::Order::First);
  release.set_value();
  ASSERT_TRUE(finished.wait());
  // Job 0 was posted last but jumps the queue; 1 and 2 keep their posting order. The vector needs
  // no lock, as one worker fills it and the latch orders this read after the writes.
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(WorkerPool, ShutdownDropsQueuedJobsAndWaitsForTheRunningOne) {
  auto pool = WorkerPool::create(1);
  std::promise<void> started;
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::atomic<bool> runningFinished{false};
  pool->post([&, gate] {
    started.set_value();
    gate.wait();
    runningFinished = true;
  });
  // Without this wait, shutdown could drop the blocking job along with the queued ones.
  started.get_future().wait();

  std::atomic<int> queuedRan{0};
  auto owned = std::make_shared<int>(0);
  std::weak_ptr<int> watch = owned;
  for (int i = 0; i < 3; ++i) pool->post([&queuedRan, owned] { ++queuedRan; });
  // From here only the queued jobs own the integer, so the weak pointer expires exactly when the
  // last of them is destroyed.
  owned.reset();

  // shutdown() blocks until the running job ends, so it needs its own thread while this one holds
  // the gate.
  std::thread stopper([&] { pool->shutdown(); });
  while (!watch.expired()) std::this_thread::sleep_for(1ms);  // the queued jobs were dropped
  EXPECT_FALSE(runningFinished.load());
  release.set_value();
  stopper.join();  // returns only once the running job is done
  EXPECT_TRUE(runningFinished.load());
  EXPECT_EQ(queuedRan.load(), 0);

  std::atomic<bool> destroyed{false};
  std::unique_ptr<Job> kept;
  std::promise<void> ran;
  auto refused = pool->submit(std::make_unique<KeepsItself>(&kept, &ran, &destroyed));
  EXPECT_NE(refused, nullptr);  // handed back unrun
  EXPECT_FALSE(pool->post([] {}));
  pool->shutdown();  // a second shutdown is harmless
}

// A pool whose threads may still run after shutdown must never be destroyed; kept reachable so
// that leak checkers do not report it.
WorkerPool* outlivingPool(unsigned threads) {
  // The vector is never deleted, so no pool destructor runs at exit. Growth moves only the
  // unique_ptrs, so pointers returned earlier stay valid.
  static std::vector<std::unique_ptr<WorkerPool>>* pools =
      new std::vector<std::unique_ptr<WorkerPool>>();
  return pools->emplace_back(WorkerPool::create(threads)).get();
}

TEST(WorkerPool, ABoundedShutdownGivesUpOnAJobThatOutlivesIt) {
  WorkerPool* const pool = outlivingPool(1);
  std::promise<void> started;
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::promise<void> stuckEnded;
  pool->post([&started, &stuckEnded, gate] {
    started.set_value();
    gate.wait();
    stuckEnded.set_value();
  });
  started.get_future().wait();
  std::atomic<bool> queuedRan{false};
  pool->post([&] { queuedRan = true; });
  EXPECT_FALSE(pool->shutdownWithin(20ms));
  release.set_value();
  // The job refers to promises on this stack, so the test waits for its last statement before
  // leaving.
  EXPECT_EQ(stuckEnded.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_FALSE(queuedRan.load());
}

TEST(WorkerPool, ABoundedShutdownOfAnIdlePoolJoinsItsThreads) {
  auto pool = WorkerPool::create(2);
  std::promise<void> ran;
  pool->post([&] { ran.set_value(); });
  ran.get_future().wait();
  EXPECT_TRUE(pool->shutdownWithin(5000ms));
  // Joined threads no longer count, so a completed shutdown leaves zero.
  EXPECT_EQ(pool->threadCount(), 0u);
}

// A job may end the process (exit() runs the shutdown on a pool thread); it must not wait for
// itself.
TEST(WorkerPool, AJobCanShutItsOwnPoolDown) {
  WorkerPool* const pool = outlivingPool(2);
  std::promise<bool> result;
  // The 5 s limit is shorter than the 10 s wait below, so a pool that waited for its own thread
  // would show up as a false result rather than a timeout.
  pool->post([&] { result.set_value(pool->shutdownWithin(5000ms)); });
  auto future = result.get_future();
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(future.get());
}

}  // namespace
}  // namespace tagsmith::runtime
