#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>

namespace tagsmith {

// Whether an environment is closing, and the workers its teardown waits for before it frees what
// they use: tasks reading the environment's Buffers (leases) and workers queuing into its inbox.
// A worker is counted before it checks whether the environment is closing, and the teardown
// marks it closing before it waits for the counts: either the worker sees it closing, or the
// teardown waits for the worker.
class TeardownGate {
 public:
  // Held by a worker from its check that the environment is not closing until it is done with
  // what the teardown frees; empty when the environment was closing.
  class Pass {
   public:
    Pass() = default;
    Pass(Pass&& other) noexcept
        : gate_(std::exchange(other.gate_, nullptr)),
          count_(std::exchange(other.count_, nullptr)) {}
    Pass& operator=(Pass&& other) noexcept {
      if (this != &other) {
        end();
        gate_ = std::exchange(other.gate_, nullptr);
        count_ = std::exchange(other.count_, nullptr);
      }
      return *this;
    }
    ~Pass() { end(); }
    explicit operator bool() const { return gate_ != nullptr; }

   private:
    friend class TeardownGate;
    Pass(TeardownGate* gate, std::atomic<size_t>* count) : gate_(gate), count_(count) {}
    void end() {
      if (gate_ == nullptr) return;
      std::exchange(gate_, nullptr)->leave(*count_);
    }
    TeardownGate* gate_ = nullptr;
    std::atomic<size_t>* count_ = nullptr;
  };

  // Held by a task for as long as it may read the bytes of the environment's Buffers.
  Pass leaseBuffers() { return enter(leases_); }
  // Held by a worker queuing into the inbox, to the end of its wake-up of the channel.
  Pass enterInbox() { return enter(queuing_); }

  bool closing() const { return closing_.load(); }

  // The environment is closing: no pass is given out any more.
  void beginClosing() {
    std::lock_guard lock(mutex_);
    closing_.store(true);
  }

  // After beginClosing(): waits until no worker queues into the inbox and, with `leasesToo`, no
  // task holds a lease.
  void waitForPasses(bool leasesToo) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return queuing_.load() == 0 && (!leasesToo || leases_.load() == 0); });
  }

 private:
  Pass enter(std::atomic<size_t>& count) {
    count.fetch_add(1);
    if (closing_.load()) {
      leave(count);
      return Pass();
    }
    return Pass(this, &count);
  }

  void leave(std::atomic<size_t>& count) {
    if (count.fetch_sub(1) != 1 || !closing_.load()) return;
    // The last pass of a closing environment wakes its teardown; the lock orders the wake-up
    // after the teardown's check of the counts.
    { std::lock_guard lock(mutex_); }
    done_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable done_;
  // Set when Node.js begins tearing the environment down (its cleanup hooks run before its heap
  // is freed), at the latest when it finalizes the environment's channel.
  std::atomic<bool> closing_{false};
  std::atomic<size_t> leases_{0};
  std::atomic<size_t> queuing_{0};
};

}  // namespace tagsmith
