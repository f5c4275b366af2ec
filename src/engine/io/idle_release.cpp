/*
 * Runs one detached thread that calls registered releasers at the end of timed rounds. wake()
 * claims a slot for the caller's releaser, starts the thread on first use and marks the slot
 * watched; run() then calls it once a round until it reports nothing kept. One mutex guards the
 * slots, while the round number is atomic so that currentRound() needs no lock.
 */
#include "engine/io/idle_release.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tagsmith::idle_release {

namespace {

// A few stores use this.
constexpr size_t kMostReleasers = 4;

struct Watched {
  Releaser releaser = nullptr;
  // Wakes since the store last said it keeps nothing; a wake that comes while it is saying so
  // keeps it watched.
  uint64_t wakes = 0;
  bool watched = false;
};

struct Rounds {
  std::mutex mutex;
  std::condition_variable wake;
  std::array<Watched, kMostReleasers> stores{};
  std::atomic<uint64_t> round{0};
  bool started = false;
  bool failed = false;
};

Rounds& rounds() {
  // Never deleted: the detached thread may still use it while static objects are destroyed at
  // exit.
  static auto* instance = new Rounds();
  return *instance;
}

bool anyWatched(const Rounds& shared) {
  for (const Watched& store : shared.stores)
    if (store.watched) return true;
  return false;
}

[[noreturn]] void run(Rounds& shared) {
  std::unique_lock lock(shared.mutex);
  for (;;) {
    shared.wake.wait(lock, [&] { return anyWatched(shared); });
    const uint64_t round = shared.round.fetch_add(1) + 1;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kRoundMilliseconds);
    // The predicate stays false, so a notify cannot cut the round short; the wait frees the mutex
    // for wake() meanwhile.
    shared.wake.wait_until(lock, deadline, [] { return false; });
    for (Watched& store : shared.stores) {
      if (!store.watched) continue;
      const uint64_t wakes = store.wakes;
      // Unlocked because a releaser takes its store's lock and wake() must not block behind it.
      lock.unlock();
      const bool keeps = store.releaser(round);
      lock.lock();
      if (!keeps && store.wakes == wakes) store.watched = false;
    }
  }
}

}  // namespace

uint64_t currentRound() {
  return rounds().round.load();
}

bool wake(Releaser releaser) {
  Rounds& shared = rounds();
  std::lock_guard lock(shared.mutex);
  if (!shared.started) {
    if (shared.failed) return false;
    try {
      std::thread(run, std::ref(shared)).detach();
      shared.started = true;
    } catch (...) {
      // A failed start is remembered and not tried again.
      shared.failed = true;
      return false;
    }
  }
  for (Watched& store : shared.stores) {
    // The first free slot is claimed for good; with all slots taken by other releasers, the loop
    // ends in false.
    if (store.releaser == nullptr) store.releaser = releaser;
    if (store.releaser != releaser) continue;
    ++store.wakes;
    if (!store.watched) {
      store.watched = true;
      shared.wake.notify_one();
    }
    return true;
  }
  return false;
}

}  // namespace tagsmith::idle_release
