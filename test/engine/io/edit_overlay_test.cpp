#include "engine/io/edit_overlay.hpp"

#include <gtest/gtest.h>

#include <random>

#include "engine/io/save.hpp"

namespace tagsmith {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes pattern(size_t size, uint8_t seed) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = uint8_t(i * 31 + seed);
  return out;
}

Bytes contentOf(EditOverlay& overlay) {
  auto bytes = overlay.materialize();
  EXPECT_TRUE(bytes) << bytes.error().text();
  return bytes ? *bytes : Bytes();
}

// Random writes, truncations and replacements give the same bytes as on a memory stream, read back
// through the overlay and as one array, and never touch the source.
// Half the rounds keep new bytes in memory only up to a small amount and spill the rest.
TEST(EditOverlay, BehavesAsAMemoryStreamWithoutChangingItsSource) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    const Bytes original = pattern(random() % 300, uint8_t(round));
    SpanStream source(original);
    auto created = EditOverlay::over(source);
    ASSERT_TRUE(created);
    EditOverlay overlay = std::move(created).value();
    if (round % 2 == 1) overlay.spillBeyond(50);
    MemoryStream model(original);
    for (int step = 0; step < 12; ++step) {
      const uint64_t length = model.bytes().size();
      const uint64_t at = random() % (length + 20);
      const Bytes bytes = pattern(1 + random() % 40, uint8_t(step));
      switch (random() % 3) {
        case 0:
          ASSERT_TRUE(model.seek(at) && model.write(bytes));
          ASSERT_TRUE(overlay.seek(at) && overlay.write(bytes));
          break;
        case 1:
          ASSERT_TRUE(model.truncate(at));
          ASSERT_TRUE(overlay.truncate(at));
          break;
        default: {
          const uint64_t offset = at % (length + 1);
          const uint64_t old = random() % (length - offset + 1);
          ASSERT_TRUE(replaceRange(model, offset, old, bytes));
          // Bytes handed over are kept as they are, or spilled like any others.
          if (step % 2 == 0) {
            ASSERT_TRUE(replaceRange(overlay, offset, old, bytes));
          } else {
            ASSERT_TRUE(replaceRangeWith(overlay, offset, old, Bytes(bytes)));
          }
        }
      }
      ASSERT_EQ(overlay.length().value(), model.bytes().size()) << "round " << round;
    }
    EXPECT_EQ(contentOf(overlay), model.bytes()) << "round " << round;
    ASSERT_TRUE(overlay.seek(3));
    auto read = overlay.readUpTo(1000);
    ASSERT_TRUE(read);
    Bytes tail(model.bytes().begin() + std::min<ptrdiff_t>(3, ptrdiff_t(model.bytes().size())),
               model.bytes().end());
    EXPECT_EQ(*read, tail) << "round " << round;
  }
}

TEST(EditOverlay, TellsWhetherSourceRangesKeepTheirOffsets) {
  const Bytes original = pattern(100, 1);
  struct Case {
    const char* name;
    uint64_t offset, oldLength;
    size_t newLength;
    bool unchanged, inPlace;
  };
  const Case cases[] = {
      {"nothing", 0, 0, 0, true, true},
      {"an overwrite of the same size", 10, 5, 5, false, true},
      {"a new end", 90, 10, 30, false, true},
      {"a cut end", 90, 10, 0, false, true},
      {"a longer range in front", 0, 10, 11, false, false},
      {"a shorter range in front", 0, 10, 9, false, false},
  };
  for (const Case& c : cases) {
    SpanStream source(original);
    EditOverlay overlay = EditOverlay::over(source).value();
    if (c.oldLength > 0 || c.newLength > 0) {
      ASSERT_TRUE(replaceRange(overlay, c.offset, c.oldLength, pattern(c.newLength, 9)));
    }
    EXPECT_EQ(overlay.unchanged(), c.unchanged) << c.name;
    EXPECT_EQ(overlay.keepsSourceOffsets(), c.inPlace) << c.name;
  }
}

TEST(EditOverlay, ARangeOutsideTheContentIsRefused) {
  const Bytes original = pattern(10, 1);
  SpanStream source(original);
  EditOverlay overlay = EditOverlay::over(source).value();
  EXPECT_FALSE(replaceRange(overlay, 8, 3, {}));
  EXPECT_FALSE(overlay.replace(11, 0, {}));
  EXPECT_FALSE(replaceRangeWith(overlay, 8, 3, Bytes(3, 1)));
  EXPECT_FALSE(overlay.replaceWith(11, 0, Bytes(1, 1)));
  EXPECT_EQ(contentOf(overlay), original);
}

TEST(SpanStream, ReadsWithinItsBytesAndRefusesWrites) {
  const Bytes bytes = pattern(10, 3);
  SpanStream stream(bytes);
  ASSERT_TRUE(stream.seek(8));
  auto tail = stream.readUpTo(100);
  ASSERT_TRUE(tail);
  EXPECT_EQ(*tail, Bytes(bytes.begin() + 8, bytes.end()));
  ASSERT_TRUE(stream.seek(50));
  EXPECT_EQ(stream.readUpTo(1).value(), Bytes());
  EXPECT_FALSE(stream.readVector(1));
  EXPECT_EQ(stream.write(bytes).error().osError(), EBADF);
  EXPECT_EQ(stream.truncate(0).error().osError(), EBADF);
}

}  // namespace
}  // namespace tagsmith
