/*
 * Checks that byte buffers handed to keep come back from later requests of a similar size, and
 * that they are freed when nobody asks. Reuse is proved by comparing data() addresses, not
 * contents. Kept blocks outlast the test that gave them, so what one test leaves behind can change
 * what the next one sees.
 */
#include "engine/io/byte_blocks.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "engine/engine.hpp"

namespace tagsmith {
namespace {

std::vector<uint8_t> pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  // The value wraps modulo 256: index 8 gives 255, index 9 gives 30.
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 31 + 7);
  return bytes;
}

TEST(ByteBlocks, AKeptBlockServesALaterBlockOfAboutItsSize) {
  const auto source = pattern(100'000);
  std::vector<uint8_t> first = byte_blocks::copyOf(source);
  EXPECT_EQ(first, source);
  // Taken before keep empties the vector, as the address is the only way to recognise the block
  // later.
  const uint8_t* memory = first.data();
  ASSERT_TRUE(byte_blocks::keep(first));
  EXPECT_TRUE(first.empty());

  // Too small to take half of the kept block: new memory.
  const auto small = pattern(30'000);
  std::vector<uint8_t> other = byte_blocks::copyOf(small);
  EXPECT_EQ(other, small);
  EXPECT_NE(other.data(), memory);

  const auto next = pattern(80'000);
  std::vector<uint8_t> reused = byte_blocks::copyOf(next);
  EXPECT_EQ(reused.data(), memory);
  EXPECT_EQ(reused, next);
  ASSERT_TRUE(byte_blocks::keep(reused));
  // The block last held 80,000 pattern bytes, so this shows both that old contents are cleared and
  // that the full capacity, not the last size, counts.
  std::vector<uint8_t> zeroed = byte_blocks::zeros(90'000);
  EXPECT_EQ(zeroed.data(), memory);
  EXPECT_EQ(zeroed, std::vector<uint8_t>(90'000, 0));
  ASSERT_TRUE(byte_blocks::keep(zeroed));
  EXPECT_EQ(byte_blocks::forOverwrite(85'000).size(), 85'000u);
}

TEST(ByteBlocks, AReadFileGivesBackTheBlocksItsTagsStillHold) {
  GenericTag tag(TagFormat::Ape);
  TagItem cover;
  cover.key = ItemKey::customKey("Cover Art (Front)");
  cover.kind = ValueKind::Binary;
  cover.binary = pattern(100'000);
  // Moving a vector hands over its buffer, so this address still holds after the moves into the
  // tag and the file.
  const uint8_t* binary = cover.binary.data();
  tag.push(std::move(cover));
  Picture picture;
  picture.data = pattern(50'000);
  const uint8_t* data = picture.data.data();
  tag.pictures().push_back(std::move(picture));
  TaggedAudioFile file{AudioFileType::WavPack, {}, {}};
  file.tags.push_back(std::move(tag));

  recycleBlocks(file);
  EXPECT_TRUE(file.tags[0].items()[0].binary.empty());
  // 90,000 bytes fit only the cover's block, and 40,000 is at least half of the picture's block
  // alone, so each request can match just one.
  std::vector<uint8_t> first = byte_blocks::zeros(90'000);
  std::vector<uint8_t> second = byte_blocks::zeros(40'000);
  EXPECT_EQ(first.data(), binary);
  EXPECT_EQ(second.data(), data);
}

TEST(ByteBlocks, KeepsNoSmallBlocksAndNoMoreThanItsBound) {
  std::vector<uint8_t> small(byte_blocks::kSmallestKept - 1, 1);
  EXPECT_FALSE(byte_blocks::keep(small));
  EXPECT_EQ(small.size(), byte_blocks::kSmallestKept - 1);

  std::vector<std::vector<uint8_t>> kept;
  size_t keptBytes = 0;
  for (int i = 0; i < 64; ++i) {
    std::vector<uint8_t> block(size_t(1) << 20, 2);
    if (byte_blocks::keep(block)) {
      keptBytes += size_t(1) << 20;
    } else {
      EXPECT_EQ(block.size(), size_t(1) << 20);  // left with the caller, whole
    }
  }
  EXPECT_LE(keptBytes, byte_blocks::kMostKept);
  EXPECT_GT(keptBytes, 0u);
  // Take them out again so the other tests start from the same state.
  for (size_t taken = 0; taken < keptBytes; taken += size_t(1) << 20) {
    // Held until the test ends, then freed by the vectors' destructors instead of being kept
    // again.
    kept.push_back(byte_blocks::zeros(size_t(1) << 20));
  }
}

TEST(ByteBlocks, WhatIsKeptGoesBackOnceUnused) {
  std::vector<uint8_t> block(200'000, 3);
  ASSERT_TRUE(byte_blocks::keep(block));
  EXPECT_GE(byte_blocks::keptBytes(), size_t(200'000));
  // Within two idle rounds, and a margin for a loaded machine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The test only waits here: the count must fall without another call for a block. The deadline
  // turns a hang into a failure below.
  while (byte_blocks::keptBytes() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(byte_blocks::keptBytes(), 0u);
}

}  // namespace
}  // namespace tagsmith
