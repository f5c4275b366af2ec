/*
 * Checks the two steps of a save that fits new bytes into a file: replacing a range in an overlay
 * over the unchanged source, and choosing how much padding follows the new data. The splice is
 * compared with a result built independently by vector inserts, and the padding with a table of
 * room sizes.
 */
#include "engine/io/save.hpp"

#include <gtest/gtest.h>

#include "engine/io/edit_overlay.hpp"

namespace tagsmith {
namespace {

// The seed sets the start of a generator that wraps modulo 2^32, so the original and the
// replacement get different bytes and a misplaced splice shows.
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

const ReplaceCase kReplaceCases[] = {
    {"GrowByOneByte", 5000, 10, 100, 101},    {"GrowAtTheStart", 5000, 0, 0, 4096},
    {"ShrinkByOneByte", 5000, 10, 101, 100},  {"RemoveEntirely", 5000, 0, 5000, 0},
    {"RemoveTheStart", 5000, 0, 700, 0},      {"EqualSize", 5000, 2000, 10, 10},
    {"ReplaceTheTail", 5000, 4990, 10, 3000}, {"AppendAtTheEnd", 5000, 5000, 0, 10},
};

class ReplaceRange : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceRange, SplicesTheNewBytesAndKeepsTheTail) {
  const ReplaceCase& c = GetParam();
  std::vector<uint8_t> original = pattern(c.fileSize, 1);
  std::vector<uint8_t> replacement = pattern(c.newLength, 2);
  std::vector<uint8_t> want(original.begin(), original.begin() + std::ptrdiff_t(c.offset));
  want.insert(want.end(), replacement.begin(), replacement.end());
  want.insert(want.end(), original.begin() + std::ptrdiff_t(c.offset + c.oldLength),
              original.end());

  SpanStream source(original);
  EditOverlay overlay = EditOverlay::over(source).value();
  ASSERT_TRUE(replaceRange(overlay, c.offset, c.oldLength, replacement));
  EXPECT_EQ(overlay.materialize().value(), want);
  EXPECT_EQ(overlay.tell(), c.offset + c.newLength);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceRange, ::testing::ValuesIn(kReplaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReplaceRangeErrors, ARangeBeyondTheStreamIsRejectedUntouched) {
  std::vector<uint8_t> original = pattern(100, 3);
  SpanStream source(original);
  EditOverlay overlay = EditOverlay::over(source).value();
  std::vector<uint8_t> replacement(5, 0xAA);
  // In a stream of 100 bytes, 90 + 11 ends one byte too far, 101 starts past the end even with
  // nothing to remove, and 1 plus the largest length wraps to 0, which a check on the plain sum
  // would let through.
  for (auto [offset, length] :
       {std::pair<uint64_t, uint64_t>{90, 11}, {101, 0}, {1, ~uint64_t(0)}}) {
    auto result = replaceRange(overlay, offset, length, replacement);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ErrorKind::SizeMismatch);
  }
  EXPECT_TRUE(overlay.unchanged());
}

struct RoomCase {
  const char* name;
  RoomRequest request;
  // An empty optional means that no padding element is written; 0 means one with a header and no
  // payload.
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
  // Room of 200 for 150 bytes leaves 50, less the 4-byte header 46. With 198 bytes only 2 are
  // left, too few for a header, so the data is resized with the preferred 10.
  for (const RoomCase& c : kRoomCases) {
    EXPECT_EQ(choosePadding(c.request), c.padding) << c.name;
  }
}

}  // namespace
}  // namespace tagsmith
