#pragma once

#include <memory>
#include <optional>
#include <shared_mutex>
#include <utility>

#include "runtime/worker_pool.hpp"

namespace tagsmith {

// True on the JavaScript thread of every environment that registered the module; worker
// runtime threads never touch a JavaScript value.
bool isJsThread();
void markJsThread();

// The process-wide worker runtime, created by the first registration and taken out by the exit
// handler. Spawns hold the read lock, so the runtime cannot go away under one.
class RuntimeSlot {
 public:
  // Creates the runtime unless there is one; false when it cannot be created.
  bool ensureCreated();
  // Empties the slot.
  std::unique_ptr<runtime::WorkerPool> take();

  // Queues the job; hands it back unrun when the runtime is gone.
  std::unique_ptr<runtime::Job> submit(
      std::unique_ptr<runtime::Job> job,
      runtime::WorkerPool::Order order = runtime::WorkerPool::Order::Last) {
    std::shared_lock lock(mutex_);
    if (!runtime_) return job;
    return runtime_->submit(std::move(job), order);
  }

 private:
  std::shared_mutex mutex_;
  std::unique_ptr<runtime::WorkerPool> runtime_;
};

RuntimeSlot& runtimeSlot();

// Registers, once per library, the handler that shuts the runtime down at process exit. Called
// by the static initialiser that follows an addon's export registrations.
bool registerExitHandler();

}  // namespace tagsmith
