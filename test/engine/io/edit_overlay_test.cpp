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

// The edits the overlay takes, made on a plain array: what the overlay must show.
void writeAt(Bytes& model, uint64_t at, const Bytes& bytes) {
  model.resize(std::max<size_t>(model.size(), size_t(at) + bytes.size()));
  std::copy(bytes.begin(), bytes.end(), model.begin() + std::ptrdiff_t(at));
}
void replaceIn(Bytes& model, uint64_t offset, uint64_t oldLength, const Bytes& bytes) {
  auto from = model.begin() + std::ptrdiff_t(offset);
  model.insert(model.erase(from, from + std::ptrdiff_t(oldLength)), bytes.begin(), bytes.end());
}

// Random writes (past the end too), cuts and replacements give the same bytes as on a
// plain array, read back through the overlay and as one array, and never touch the source.
// Half the rounds keep new bytes in memory only up to a small amount and spill the rest.
TEST(EditOverlay, ShowsEveryEditWithoutChangingItsSource) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    const Bytes original = pattern(random() % 300, uint8_t(round));
    SpanStream source(original);
    auto created = EditOverlay::over(source);
    ASSERT_TRUE(created);
    EditOverlay overlay = std::move(created).value();
    if (round % 2 == 1) overlay.spillBeyond(50);
    Bytes model = original;
    for (int step = 0; step < 12; ++step) {
      const uint64_t length = model.size();
      const uint64_t at = random() % (length + 20);
      const Bytes bytes = pattern(1 + random() % 40, uint8_t(step));
      switch (random() % 3) {
        case 0:
          writeAt(model, at, bytes);
          ASSERT_TRUE(overlay.seek(at) && overlay.write(bytes));
          break;
        case 1: {
          // The end cut off.
          const uint64_t end = at % (length + 1);
          model.resize(size_t(end));
          ASSERT_TRUE(replaceRange(overlay, end, length - end, {}));
          break;
        }
        default: {
          const uint64_t offset = at % (length + 1);
          const uint64_t old = random() % (length - offset + 1);
          replaceIn(model, offset, old, bytes);
          // Bytes handed over are kept as they are, or spilled like any others.
          if (step % 2 == 0) {
            ASSERT_TRUE(replaceRange(overlay, offset, old, bytes));
          } else {
            ASSERT_TRUE(replaceRangeWith(overlay, offset, old, Bytes(bytes)));
          }
        }
      }
      ASSERT_EQ(overlay.length().value(), model.size()) << "round " << round;
    }
    EXPECT_EQ(contentOf(overlay), model) << "round " << round;
    ASSERT_TRUE(overlay.seek(3));
    auto read = overlay.readUpTo(1000);
    ASSERT_TRUE(read);
    Bytes tail(model.begin() + std::min<ptrdiff_t>(3, ptrdiff_t(model.size())), model.end());
    EXPECT_EQ(*read, tail) << "round " << round;
  }
}

// A write far past the end is a run of zeros, never an allocation; content too large to hand back
// as one array is refused when asked for, and a length beyond any file when written.
TEST(EditOverlay, HugeContentIsRefusedInsteadOfAllocated) {
  const Bytes original = pattern(3, 1);
  SpanStream source(original);
  EditOverlay overlay = EditOverlay::over(source).value();
  ASSERT_TRUE(overlay.seek(EditOverlay::kMaxMaterialized));
  ASSERT_TRUE(overlay.write(pattern(1, 2)));
  EXPECT_EQ(overlay.length().value(), EditOverlay::kMaxMaterialized + 1);
  auto whole = overlay.materialize();
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().kind(), ErrorKind::TooMuchData);
  ASSERT_TRUE(overlay.seek(uint64_t(1) << 62));
  EXPECT_EQ(overlay.write(pattern(1, 2)).error().kind(), ErrorKind::TooMuchData);
  ASSERT_TRUE(replaceRange(overlay, 3, EditOverlay::kMaxMaterialized - 2, {}));
  EXPECT_EQ(contentOf(overlay), original);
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

TEST(SpanStream, ReadsWithinItsBytes) {
  const Bytes bytes = pattern(10, 3);
  SpanStream stream(bytes);
  ASSERT_TRUE(stream.seek(8));
  auto tail = stream.readUpTo(100);
  ASSERT_TRUE(tail);
  EXPECT_EQ(*tail, Bytes(bytes.begin() + 8, bytes.end()));
  ASSERT_TRUE(stream.seek(50));
  EXPECT_EQ(stream.readUpTo(1).value(), Bytes());
  EXPECT_FALSE(stream.readVector(1));
}

}  // namespace
}  // namespace tagsmith
