#include "engine/io/byte_blocks.hpp"

#ifdef __GLIBC__
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <mutex>

#include "engine/io/idle_release.hpp"
#include "engine/platform/platform.hpp"

namespace tagsmith::byte_blocks {

namespace {

// Four size classes per power of two, from kSmallestKept up to kLargestKept: the sizes 2^p,
// 1.25 * 2^p, 1.5 * 2^p and 1.75 * 2^p.
constexpr unsigned kSmallestPower = std::countr_zero(kSmallestKept);
constexpr size_t kClasses = 4 * (std::countr_zero(kLargestKept) - kSmallestPower) + 1;

constexpr size_t classSize(size_t index) {
  const size_t power = size_t(1) << (kSmallestPower + index / 4);
  return power + (index % 4) * (power / 4);
}

// The smallest class that holds `size` bytes (kSmallestKept <= size <= kLargestKept).
size_t classFor(size_t size) {
  const unsigned power = std::bit_width(size) - 1;
  const size_t step = (size_t(1) << power) / 4;
  const size_t quarters = (size - (size_t(1) << power) + step - 1) / step;
  return 4 * (power - kSmallestPower) + quarters;
}

// The largest class a block of `room` bytes can serve (kSmallestKept <= room).
size_t classOf(size_t room) {
  if (room >= kLargestKept) return kClasses - 1;
  const unsigned power = std::bit_width(room) - 1;
  const size_t step = (size_t(1) << power) / 4;
  return 4 * (power - kSmallestPower) + (room - (size_t(1) << power)) / step;
}

struct Kept {
  std::vector<uint8_t> block;
  uint64_t round;  // when it was let go
};

// Each class a stack, the block let go last on top: its memory is the likeliest to be in the
// caches still, and the bottom ones are those unused the longest.
struct Store {
  std::mutex mutex;
  std::array<std::vector<Kept>, kClasses> classes;
  size_t capacity = 0;
  size_t blocks = 0;
};

Store& store() {
  static auto* instance = new Store();
  return *instance;
}

bool releaseIdle(uint64_t endedRound) {
  std::vector<std::vector<uint8_t>> idle;
  bool keeps = false;
  {
    Store& shared = store();
    std::lock_guard lock(shared.mutex);
    for (auto& kept : shared.classes) {
      const auto firstUsed = std::find_if(
          kept.begin(), kept.end(), [&](const Kept& block) { return block.round >= endedRound; });
      for (auto it = kept.begin(); it != firstUsed; ++it) {
        shared.capacity -= it->block.capacity();
        --shared.blocks;
        idle.push_back(std::move(it->block));
      }
      kept.erase(kept.begin(), firstUsed);
    }
    keeps = shared.blocks > 0;
  }
  if (idle.empty()) return keeps;
  idle.clear();
  // The blocks go back to the arenas of the threads that made them, which keep free memory
  // below the top of their heaps until asked to give it back.
  if (!keeps) platform::giveFreeMemoryBack();
  return keeps;
}

// A vector with room for `size` bytes: a kept block of its class or of up to three classes above
// it, with the bytes it held when it was kept, else a new empty one of the whole class, so that
// it can serve its class again.
std::vector<uint8_t> blockFor(size_t size) {
  std::vector<uint8_t> block;
  if (size < kSmallestKept || size > kLargestKept) return block;
  const size_t wanted = classFor(size);
  {
    Store& shared = store();
    std::lock_guard lock(shared.mutex);
    for (size_t index = wanted; index < std::min(wanted + 4, kClasses); ++index) {
      auto& kept = shared.classes[index];
      if (kept.empty()) continue;
      block = std::move(kept.back().block);
      kept.pop_back();
      shared.capacity -= block.capacity();
      --shared.blocks;
      return block;
    }
  }
  block.reserve(classSize(wanted));
  return block;
}

}  // namespace

std::vector<uint8_t> copyOf(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> block = blockFor(bytes.size());
  block.assign(bytes.begin(), bytes.end());
  return block;
}

std::vector<uint8_t> zeros(size_t size) {
  std::vector<uint8_t> block = blockFor(size);
  block.clear();
  block.resize(size);
  return block;
}

std::vector<uint8_t> forOverwrite(size_t size) {
  std::vector<uint8_t> block = blockFor(size);
  block.resize(size);
  return block;
}

bool keep(std::vector<uint8_t>& block) {
  const size_t room = block.capacity();
  if (room < kSmallestKept || room > 2 * kLargestKept) return false;
  Store& shared = store();
  bool first = false;
  {
    std::lock_guard lock(shared.mutex);
    if (shared.capacity + room > kMostKept) return false;
    auto& kept = shared.classes[classOf(room)];
    try {
      kept.push_back(Kept{std::move(block), idle_release::currentRound()});
    } catch (...) {
      return false;
    }
    shared.capacity += room;
    first = ++shared.blocks == 1;
  }
  block = {};
  if (first && !idle_release::wake(releaseIdle)) releaseIdle(UINT64_MAX);
  return true;
}

size_t keptBytes() {
  Store& shared = store();
  std::lock_guard lock(shared.mutex);
  return shared.capacity;
}

}  // namespace tagsmith::byte_blocks
