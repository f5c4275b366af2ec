#include "runtime/worker_pool.hpp"

#include <algorithm>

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

// The pool whose task the current thread is running, if any.
thread_local const WorkerPool* currentPool = nullptr;

}  // namespace

namespace detail {

class TaskState {
 public:
  void finish(TaskOutcome outcome) {
    std::vector<TaskHandle::Continuation> continuations;
    {
      std::lock_guard lock(mutex_);
      outcome_ = std::move(outcome);
      continuations.swap(continuations_);
    }
    ended_.notify_all();
    for (auto& continuation : continuations) runContinuation(continuation, *outcome_);
  }

  void onEnd(TaskHandle::Continuation continuation) {
    std::unique_lock lock(mutex_);
    if (!outcome_) {
      continuations_.push_back(std::move(continuation));
      return;
    }
    lock.unlock();
    // The outcome is written once, before any continuation can see it, so reading it unlocked
    // after the end is safe.
    runContinuation(continuation, *outcome_);
  }

  TaskOutcome wait() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return outcome_.has_value(); });
    return *outcome_;
  }

  bool ended() {
    std::lock_guard lock(mutex_);
    return outcome_.has_value();
  }

 private:
  // A continuation that throws must not take the worker thread down with it.
  static void runContinuation(TaskHandle::Continuation& continuation, const TaskOutcome& outcome) {
    try {
      continuation(outcome);
    } catch (...) {
    }
  }

  std::mutex mutex_;
  std::condition_variable ended_;
  std::optional<TaskOutcome> outcome_;
  std::vector<TaskHandle::Continuation> continuations_;
};

}  // namespace detail

void TaskHandle::onEnd(Continuation continuation) const {
  state_->onEnd(std::move(continuation));
}

TaskOutcome TaskHandle::wait() const {
  return state_->wait();
}

bool TaskHandle::ended() const {
  return state_->ended();
}

unsigned WorkerPool::defaultThreadCount() {
  return std::max(1u, std::thread::hardware_concurrency());
}

std::unique_ptr<WorkerPool> WorkerPool::create(unsigned threadCount) {
  std::unique_ptr<WorkerPool> pool(new WorkerPool());
  try {
    pool->threads_.reserve(std::max(1u, threadCount));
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

TaskHandle WorkerPool::enqueue(std::unique_ptr<detail::Task> task) {
  auto state = std::make_shared<detail::TaskState>();
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      queue_.push_back(Queued{std::move(task), state});
      wake_.notify_one();
      return TaskHandle(std::move(state));
    }
  }
  task.reset();
  state->finish(TaskOutcome{TaskEnd::Cancelled, nullptr});
  return TaskHandle(std::move(state));
}

void WorkerPool::workLoop() {
  currentPool = this;
  for (;;) {
    Queued job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      ++running_;
    }
    TaskOutcome outcome;
    try {
      job.task->run();
    } catch (...) {
      outcome = TaskOutcome{TaskEnd::Faulted, std::current_exception()};
    }
    // What the task owns is dropped before anyone learns that it ended.
    job.task.reset();
    job.state->finish(std::move(outcome));
    std::lock_guard lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
  }
}

void WorkerPool::shutdown() {
  stop(std::nullopt);
}

bool WorkerPool::shutdownWithin(std::chrono::milliseconds grace) {
  return stop(grace);
}

bool WorkerPool::stop(std::optional<std::chrono::milliseconds> grace) {
  std::deque<Queued> dropped;
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (auto& job : dropped) {
    job.task.reset();
    job.state->finish(TaskOutcome{TaskEnd::Cancelled, nullptr});
  }

  // A task that shuts its own pool down cannot wait for itself.
  const size_t ownTask = currentPool == this ? 1 : 0;
  bool idle = true;
  {
    std::unique_lock lock(mutex_);
    auto settled = [&] { return running_ <= ownTask; };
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
