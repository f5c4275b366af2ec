/*
 * Checks how memory for large arrays is sized, kept for reuse and given back. The kept memory is
 * shared between tests, so those that measure it call releaseKept first; blocks left by an earlier
 * test would change the counts.
 */
#include "engine/io/large_blocks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace tagsmith {
namespace {

TEST(LargeBlocks, SizesFallIntoFourClassesPerPowerOfTwoInWholePages) {
  struct Case {
    size_t size;
    size_t mapped;
  };
  constexpr size_t kMiB = size_t(1) << 20;
  // Between 8 and 16 MiB the classes lie 2 MiB apart, so 10 MiB + 44 goes up to 12 MiB.
  const Case cases[] = {
      {kMiB, kMiB},           {kMiB + 1, kMiB + kMiB / 4}, {10 * kMiB + 44, 12 * kMiB},
      {12 * kMiB, 12 * kMiB}, {16 * kMiB - 1, 16 * kMiB},  {5000, 8192},
  };
  for (const Case& c : cases) EXPECT_EQ(large_blocks::mappedSize(c.size), c.mapped) << c.size;
}

TEST(LargeBlocks, AnArrayLetGoServesTheNextOfItsClassAndSmallOnesStayOnTheHeap) {
  large_blocks::releaseKept();
  // This size and 1000 bytes more both fall into the 3.5 MiB class; twice the size needs 7 MiB.
  constexpr size_t kSize = (size_t(3) << 20) + 100;
  const uint8_t* memory = nullptr;
  {
    FileBytes first(kSize, 7);
    memory = first.data();
  }
  EXPECT_EQ(large_blocks::keptBytes(), large_blocks::mappedSize(kSize));
  FileBytes other(kSize * 2);  // another class: new memory
  EXPECT_NE(other.data(), memory);
  FileBytes next(kSize + 1000);
  EXPECT_EQ(next.data(), memory);
  EXPECT_EQ(large_blocks::keptBytes(), 0u);
  // The block was last filled with 7, so it has to be cleared before the new array reads as zeros.
  EXPECT_EQ(std::count(next.begin(), next.end(), 0), std::ptrdiff_t(next.size()));

  FileBytes small(100'000);
  small = {};
  EXPECT_EQ(large_blocks::keptBytes(), 0u);
}

TEST(LargeBlocks, WhatIsKeptIsBoundedAndGoesBackOnceUnused) {
  large_blocks::releaseKept();
  // Blocks taken and let go untouched, so that they cost no memory.
  constexpr size_t kSize = size_t(64) << 20;
  std::vector<void*> blocks;
  // Two blocks more than the limit holds, so that some are turned away.
  for (size_t i = 0; i < large_blocks::kMostKept / kSize + 2; ++i) {
    blocks.push_back(large_blocks::take(kSize));
  }
  for (void* block : blocks) large_blocks::give(block, kSize);
  EXPECT_EQ(large_blocks::keptBytes(), large_blocks::kMostKept);
  // Within two idle periods of the trimmer, and a margin for a loaded machine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (large_blocks::keptBytes() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(large_blocks::keptBytes(), 0u);
}

}  // namespace
}  // namespace tagsmith
