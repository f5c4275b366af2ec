#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <semaphore>

namespace tagsmith {

// The result bytes that wait undelivered in an environment's inbox. While more than the limit
// would wait, a worker holding a large result waits before it queues it, so that results cannot
// pile up faster than the JavaScript thread takes them. One result always gets through, however
// large.
class ResultBudget {
 public:
  static constexpr size_t kDefaultLimit = size_t{64} << 20;

  explicit ResultBudget(size_t limit = kDefaultLimit) : limit_(limit) {}

  // Worker: returns once `bytes` more may wait undelivered, or once `giveUp()` is true.
  template <class GiveUp>
  void waitForRoom(size_t bytes, GiveUp giveUp) {
    if (roomFor(bytes)) return;
    // Counted before the check: the taking thread lowers the queued bytes before it reads the
    // count, so either this sees the room or that thread sees this waiter and releases a token.
    waiting_.fetch_add(1);
    while (!giveUp() && !roomFor(bytes)) {
      (void)roomMade_.try_acquire_for(std::chrono::milliseconds(50));
    }
    waiting_.fetch_sub(1);
  }

  // Worker: `bytes` more wait undelivered.
  void queued(size_t bytes) { queuedBytes_.fetch_add(bytes); }

  // Taking thread: `bytes` that waited have been delivered.
  void delivered(size_t bytes) {
    if (bytes == 0) return;
    queuedBytes_.fetch_sub(bytes);
    wakeWaiters();
  }

  // Wakes the workers waiting now, so that they check again (when room is made or they are to
  // give up). Releasing never blocks the taking thread, where waking the waiters of a condition
  // variable can wait until all of them have run; a token nobody takes wakes a later wait for
  // nothing, and that wait checks again.
  void wakeWaiters() {
    const size_t waiting = waiting_.load();
    if (waiting > 0) roomMade_.release(std::ptrdiff_t(waiting));
  }

  // Nothing waits undelivered any more: what waited was dropped.
  void clear() { queuedBytes_.store(0); }

  size_t queuedBytes() const { return queuedBytes_.load(); }

 private:
  bool roomFor(size_t bytes) const {
    const size_t queued = queuedBytes_.load();
    return queued == 0 || queued + bytes <= limit_;
  }

  const size_t limit_;
  std::atomic<size_t> queuedBytes_{0};
  std::atomic<size_t> waiting_{0};
  std::counting_semaphore<> roomMade_{0};
};

}  // namespace tagsmith
