#include "engine/io/byte_blocks.hpp"

#include <algorithm>
#include <mutex>

namespace tagsmith::byte_blocks {

namespace {

struct Kept {
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> blocks;
  size_t capacity = 0;
};

Kept& kept() {
  static auto* instance = new Kept();
  return *instance;
}

// An empty vector with room for `size` bytes: the smallest kept block that fits without wasting
// more than half of it, else a new one.
std::vector<uint8_t> blockFor(size_t size) {
  std::vector<uint8_t> block;
  if (size >= kSmallestKept) {
    Kept& shared = kept();
    std::lock_guard lock(shared.mutex);
    auto best = shared.blocks.end();
    for (auto it = shared.blocks.begin(); it != shared.blocks.end(); ++it) {
      const size_t room = it->capacity();
      if (room >= size && room / 2 <= size &&
          (best == shared.blocks.end() || room < best->capacity())) {
        best = it;
      }
    }
    if (best != shared.blocks.end()) {
      shared.capacity -= best->capacity();
      block = std::move(*best);
      if (best != shared.blocks.end() - 1) *best = std::move(shared.blocks.back());
      shared.blocks.pop_back();
    }
  }
  block.clear();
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
  block.resize(size);
  return block;
}

bool keep(std::vector<uint8_t>& block) {
  const size_t room = block.capacity();
  if (room < kSmallestKept) return false;
  Kept& shared = kept();
  std::lock_guard lock(shared.mutex);
  if (shared.capacity + room > kMostKept) return false;
  try {
    shared.blocks.push_back(std::move(block));
  } catch (...) {
    return false;
  }
  shared.capacity += room;
  block = {};
  return true;
}

}  // namespace tagsmith::byte_blocks
