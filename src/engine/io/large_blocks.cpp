/*
 * Keeps large page mappings for reuse by size class. take() looks for a kept block of the exact
 * mapped size before mapping a new one, and give() puts blocks back, tagged with the current
 * round, until the bound is reached. The first block into an empty cache wakes the idle_release
 * thread, whose calls to releaseIdle() unmap what has gone unused. One mutex guards the list and
 * its byte total; unmapping happens outside it.
 */
#include "engine/io/large_blocks.hpp"

#include <algorithm>
#include <bit>
#include <mutex>

#include "engine/io/idle_release.hpp"

#include "engine/platform/platform.hpp"

#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

namespace tagsmith::large_blocks {

namespace {

constexpr size_t kPageSize = 4096;

struct Kept {
  void* block;
  size_t size;
  uint64_t round;  // when it was let go
};

struct Cache {
  std::mutex mutex;
  std::vector<Kept> blocks;
  // Sum of the sizes in blocks; both change together under the mutex.
  size_t kept = 0;
};

Cache& cache() {
  static auto* instance = new Cache();
  return *instance;
}

void unmap(void* block, size_t size) {
  // Poison belongs to the addresses, so it is lifted before a later mapping can land on them.
  ASAN_UNPOISON_MEMORY_REGION(block, size);
  platform::unmapPages(block, size);
}

bool releaseIdle(uint64_t endedRound) {
  std::vector<Kept> idle;
  bool keeps = false;
  {
    Cache& shared = cache();
    std::lock_guard lock(shared.mutex);
    for (size_t i = 0; i < shared.blocks.size();) {
      // Strictly older: a block tagged 5 survives the end of round 5 and goes at the end of round
      // 6.
      if (shared.blocks[i].round < endedRound) {
        shared.kept -= shared.blocks[i].size;
        idle.push_back(shared.blocks[i]);
        shared.blocks[i] = shared.blocks.back();
        shared.blocks.pop_back();
      } else {
        ++i;
      }
    }
    keeps = !shared.blocks.empty();
  }
  for (const Kept& block : idle) unmap(block.block, block.size);
  return keeps;
}

}  // namespace

size_t mappedSize(size_t size) {
  // For 300 KiB the power of two below is 256 KiB, so the step is 64 KiB and the result 320 KiB.
  const size_t step = std::max(std::bit_floor(size) / 4, kPageSize);
  return (size + step - 1) / step * step;
}

void* take(size_t size) {
  const size_t mapped = mappedSize(size);
  // Rounding up a size near SIZE_MAX wraps to a smaller number.
  if (mapped < size) throw std::bad_alloc();
  void* block = nullptr;
  {
    Cache& shared = cache();
    std::lock_guard lock(shared.mutex);
    // The block let go last: its pages are the likeliest to be in the caches still.
    for (size_t i = shared.blocks.size(); i-- > 0;) {
      if (shared.blocks[i].size == mapped) {
        block = shared.blocks[i].block;
        shared.kept -= mapped;
        shared.blocks.erase(shared.blocks.begin() + std::ptrdiff_t(i));
        break;
      }
    }
  }
  if (block == nullptr) {
    block = platform::mapPages(mapped);
    if (block == nullptr) throw std::bad_alloc();
  }
  // What lies past the array is off limits, as past the end of any allocation.
  ASAN_UNPOISON_MEMORY_REGION(block, size);
  ASAN_POISON_MEMORY_REGION(static_cast<uint8_t*>(block) + size, mapped - size);
  return block;
}

void give(void* block, size_t size) noexcept {
  if (block == nullptr) return;
  // Recomputed rather than stored, so size must be the one passed to take().
  const size_t mapped = mappedSize(size);
  ASAN_POISON_MEMORY_REGION(block, mapped);
  Cache& shared = cache();
  bool first = false;
  {
    std::lock_guard lock(shared.mutex);
    if (shared.kept + mapped <= kMostKept) {
      try {
        shared.blocks.push_back(Kept{block, mapped, idle_release::currentRound()});
        shared.kept += mapped;
        first = shared.blocks.size() == 1;
        // Null now means kept; if push_back throws, the block stays set and is unmapped below.
        block = nullptr;
      } catch (...) {
      }
    }
  }
  if (block != nullptr) {
    unmap(block, mapped);
  } else if (first && !idle_release::wake(releaseIdle)) {
    releaseKept();
  }
}

size_t keptBytes() {
  Cache& shared = cache();
  std::lock_guard lock(shared.mutex);
  return shared.kept;
}

void releaseKept() {
  std::vector<Kept> blocks;
  {
    Cache& shared = cache();
    std::lock_guard lock(shared.mutex);
    blocks.swap(shared.blocks);
    shared.kept = 0;
  }
  for (const Kept& block : blocks) unmap(block.block, block.size);
}

}  // namespace tagsmith::large_blocks
