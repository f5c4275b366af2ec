#include "engine/io/save.hpp"

#include <gtest/gtest.h>

#include "engine/support/temp_file.hpp"

namespace tagsmith {
namespace {

using testing::TempFile;

std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> out(size);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  return out;
}

struct ReplaceCase {
  const char* name;
  size_t fileSize;
  uint64_t offset;
  uint64_t oldLength;
  size_t newLength;
};

constexpr size_t kMiB = kShiftBlockSize;

// Sizes chosen so that the moved tail spans several blocks and ends mid-block, and the shift is
// both smaller and larger than one block.
const ReplaceCase kReplaceCases[] = {
    {"GrowByOneByte", 2 * kMiB + 777, 10, 100, 101},
    {"GrowByMoreThanABlock", 2 * kMiB + 777, 10, 100, kMiB + 5000},
    {"GrowAtTheStart", 3 * kMiB + 1, 0, 0, 4096},
    {"ShrinkByOneByte", 2 * kMiB + 777, 10, 101, 100},
    {"ShrinkByMoreThanABlock", 3 * kMiB + 777, 10, kMiB + 5000, 100},
    {"RemoveEntirely", 2 * kMiB + 3, 0, 70000, 0},
    {"EqualSize", 2 * kMiB, kMiB - 5, 10, 10},
    {"ReplaceTheTail", kMiB + 10, kMiB, 10, 3000},
};

class ReplaceRange : public ::testing::TestWithParam<std::tuple<ReplaceCase, bool>> {};

TEST_P(ReplaceRange, SplicesTheNewBytesAndKeepsTheTail) {
  const auto& [c, useFile] = GetParam();
  std::vector<uint8_t> original = pattern(c.fileSize, 1);
  std::vector<uint8_t> replacement = pattern(c.newLength, 2);
  std::vector<uint8_t> want(original.begin(), original.begin() + std::ptrdiff_t(c.offset));
  want.insert(want.end(), replacement.begin(), replacement.end());
  want.insert(want.end(), original.begin() + std::ptrdiff_t(c.offset + c.oldLength),
              original.end());

  std::vector<uint8_t> got;
  if (useFile) {
    TempFile file(original);
    auto stream = FileStream::open(file.path(), FileStream::Mode::ReadWrite);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(replaceRange(**stream, c.offset, c.oldLength, replacement));
    got = file.contents();
  } else {
    MemoryStream stream(original);
    ASSERT_TRUE(replaceRange(stream, c.offset, c.oldLength, replacement));
    got = stream.bytes();
  }
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceRange,
                         ::testing::Combine(::testing::ValuesIn(kReplaceCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "File" : "Memory");
                         });

TEST(ReplaceRangeErrors, ARangeBeyondTheStreamIsRejectedUntouched) {
  std::vector<uint8_t> original = pattern(100, 3);
  MemoryStream stream(original);
  std::vector<uint8_t> replacement(5, 0xAA);
  for (auto [offset, length] :
       {std::pair<uint64_t, uint64_t>{90, 11}, {101, 0}, {1, ~uint64_t(0)}}) {
    auto result = replaceRange(stream, offset, length, replacement);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ErrorKind::SizeMismatch);
  }
  EXPECT_EQ(stream.bytes(), original);
}

struct RoomCase {
  const char* name;
  RoomRequest request;
  std::optional<uint64_t> padding;
};

// FLAC-like numbers: a 4-byte padding header, padding payloads up to 100, 10 preferred.
constexpr RoomCase kRoomCases[] = {
    {"fits with room to spare", {200, 150, 4, 100, 10}, 46},
    {"fits leaving an empty padding element", {200, 196, 4, 100, 10}, 0},
    {"too large for the room", {200, 250, 4, 100, 10}, 10},
    {"fills the room exactly, no padding element", {200, 200, 4, 100, 10}, std::nullopt},
    {"fits but one byte short of a padding header", {200, 198, 4, 100, 10}, 10},
    {"leaves more than one padding element holds", {500, 100, 4, 100, 10}, 10},
    {"no old room", {0, 50, 4, 100, 10}, 10},
    {"bare padding bytes fill the old room", {200, 150, 0, 1000, 10}, 50},
    {"preferred padding capped by the largest element", {0, 50, 4, 5, 10}, 5},
};

TEST(ChoosePadding, FillsTheOldRoomOrResizesOnceWithThePreferredPadding) {
  for (const RoomCase& c : kRoomCases) {
    EXPECT_EQ(choosePadding(c.request), c.padding) << c.name;
  }
}

}  // namespace
}  // namespace tagsmith
