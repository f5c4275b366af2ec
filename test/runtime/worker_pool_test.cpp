#include "runtime/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tagsmith::runtime {
namespace {

TEST(WorkerPool, RunsEveryTaskOnItsThreadsAndReportsTheirNormalEnd) {
  auto pool = WorkerPool::create(4);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->threadCount(), 4u);
  std::atomic<int> ran{0};
  std::vector<TaskHandle> handles;
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> ranOnCaller{false};
  for (int i = 0; i < 200; ++i) {
    handles.push_back(pool->spawn([&] {
      if (std::this_thread::get_id() == caller) ranOnCaller = true;
      ++ran;
    }));
  }
  for (const auto& handle : handles) EXPECT_EQ(handle.wait().end, TaskEnd::Completed);
  EXPECT_EQ(ran.load(), 200);
  EXPECT_FALSE(ranOnCaller.load());
}

TEST(WorkerPool, DefaultsToAtLeastOneThread) {
  EXPECT_GE(WorkerPool::defaultThreadCount(), 1u);
  auto pool = WorkerPool::create(0);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->threadCount(), 1u);
}

TEST(WorkerPool, AcceptsMoveOnlyTasksAndDropsWhatTheyOwnBeforeReportingTheEnd) {
  auto pool = WorkerPool::create(1);
  auto owned = std::make_shared<int>(7);
  std::weak_ptr<int> watch = owned;
  auto unique = std::make_unique<std::shared_ptr<int>>(std::move(owned));
  auto handle = pool->spawn([held = std::move(unique)] { EXPECT_EQ(**held, 7); });
  std::promise<bool> droppedAtEnd;
  handle.onEnd([&](const TaskOutcome&) { droppedAtEnd.set_value(watch.expired()); });
  EXPECT_TRUE(droppedAtEnd.get_future().get());
}

struct FaultCase {
  const char* name;
  void (*raise)();
  std::optional<std::string> text;
};

TEST(WorkerPool, AFaultEndsOnlyItsTaskAndCarriesItsPayload) {
  const FaultCase cases[] = {
      {"std::exception", [] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
      {"C string", [] { throw "plain text"; }, "plain text"},
      {"std::string", [] { throw std::string("owned text"); }, "owned text"},
      {"bad_alloc", [] { throw std::bad_alloc(); }, std::bad_alloc().what()},
      {"int", [] { throw 42; }, std::nullopt},
  };
  auto pool = WorkerPool::create(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TaskOutcome outcome = pool->spawn(c.raise).wait();
    EXPECT_EQ(outcome.end, TaskEnd::Faulted);
    ASSERT_TRUE(outcome.fault);
    EXPECT_EQ(faultText(outcome.fault), c.text);
    // The single thread survived the fault.
    EXPECT_EQ(pool->spawn([] {}).wait().end, TaskEnd::Completed);
  }
}

TEST(WorkerPool, AContinuationRunsOnceWhetherAttachedBeforeOrAfterTheEnd) {
  auto pool = WorkerPool::create(1);
  std::promise<void> release;
  auto gate = release.get_future().share();
  auto handle = pool->spawn([gate] {
    gate.wait();
    throw std::runtime_error("late");
  });
  std::atomic<int> calls{0};
  std::promise<std::string> seen;
  handle.onEnd([&](const TaskOutcome& outcome) {
    ++calls;
    seen.set_value(faultText(outcome.fault).value_or(""));
  });
  release.set_value();
  EXPECT_EQ(seen.get_future().get(), "late");

  TaskEnd afterward = TaskEnd::Completed;
  handle.onEnd([&](const TaskOutcome& outcome) {
    ++calls;
    afterward = outcome.end;
  });
  EXPECT_EQ(afterward, TaskEnd::Faulted);  // ran at once, on this thread
  EXPECT_EQ(calls.load(), 2);
}

// A watcher must not occupy a worker while it waits, or a one-thread pool would deadlock on the
// task it watches.
TEST(WorkerPool, ATaskCanWatchAnotherOnASingleThreadPool) {
  auto pool = WorkerPool::create(1);
  std::promise<TaskEnd> watched;
  pool->spawn([&] {
        auto inner = pool->spawn([] { throw 1; });
        inner.onEnd([&](const TaskOutcome& outcome) { watched.set_value(outcome.end); });
      })
      .wait();
  auto future = watched.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(future.get(), TaskEnd::Faulted);
}

TEST(WorkerPool, ShutdownCancelsQueuedTasksAndWaitsForTheRunningOne) {
  auto pool = WorkerPool::create(1);
  std::promise<void> started;
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::atomic<bool> runningFinished{false};
  auto running = pool->spawn([&, gate] {
    started.set_value();
    gate.wait();
    runningFinished = true;
  });
  started.get_future().wait();

  std::atomic<int> queuedRan{0};
  auto owned = std::make_shared<int>(0);
  std::weak_ptr<int> watch = owned;
  std::vector<TaskHandle> queued;
  for (int i = 0; i < 3; ++i) {
    queued.push_back(pool->spawn([&queuedRan, owned] { ++queuedRan; }));
  }
  owned.reset();

  std::thread stopper([&] { pool->shutdown(); });
  for (const auto& handle : queued) EXPECT_EQ(handle.wait().end, TaskEnd::Cancelled);
  EXPECT_TRUE(watch.expired());  // the cancelled tasks were dropped
  EXPECT_FALSE(running.ended());
  release.set_value();
  stopper.join();  // returns only once the running task is done
  EXPECT_TRUE(runningFinished.load());
  EXPECT_EQ(running.wait().end, TaskEnd::Completed);
  EXPECT_EQ(queuedRan.load(), 0);

  bool ranAfterShutdown = false;
  EXPECT_EQ(pool->spawn([&] { ranAfterShutdown = true; }).wait().end, TaskEnd::Cancelled);
  EXPECT_FALSE(ranAfterShutdown);
  pool->shutdown();  // a second shutdown is harmless
}

// A pool whose threads may still run after shutdown must never be destroyed; kept reachable so
// that leak checkers do not report it.
WorkerPool* outlivingPool(unsigned threads) {
  static std::vector<std::unique_ptr<WorkerPool>>* pools =
      new std::vector<std::unique_ptr<WorkerPool>>();
  return pools->emplace_back(WorkerPool::create(threads)).get();
}

TEST(WorkerPool, ABoundedShutdownGivesUpOnATaskThatOutlivesIt) {
  WorkerPool* const pool = outlivingPool(1);
  std::promise<void> started;
  std::promise<void> release;
  auto gate = release.get_future().share();
  auto stuck = pool->spawn([&started, gate] {
    started.set_value();
    gate.wait();
  });
  started.get_future().wait();
  auto queued = pool->spawn([] {});
  EXPECT_FALSE(pool->shutdownWithin(std::chrono::milliseconds(20)));
  EXPECT_EQ(queued.wait().end, TaskEnd::Cancelled);
  release.set_value();
  EXPECT_EQ(stuck.wait().end, TaskEnd::Completed);
}

TEST(WorkerPool, ABoundedShutdownOfAnIdlePoolJoinsItsThreads) {
  auto pool = WorkerPool::create(2);
  EXPECT_EQ(pool->spawn([] {}).wait().end, TaskEnd::Completed);
  EXPECT_TRUE(pool->shutdownWithin(std::chrono::milliseconds(5000)));
  EXPECT_EQ(pool->threadCount(), 0u);
}

// A task may end the process (exit() runs the shutdown on a pool thread); it must not wait for
// itself.
TEST(WorkerPool, ATaskCanShutItsOwnPoolDown) {
  WorkerPool* const pool = outlivingPool(2);
  std::promise<bool> result;
  pool->spawn([&] { result.set_value(pool->shutdownWithin(std::chrono::milliseconds(5000))); });
  auto future = result.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(future.get());
}

}  // namespace
}  // namespace tagsmith::runtime
