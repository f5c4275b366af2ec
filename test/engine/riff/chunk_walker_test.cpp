/*
 * Exercises the walker that lists the chunks of a RIFF or FORM file and the edit that replaces,
 * removes or appends chunks. A test builds bytes, walks them to a ChunkForm, and either compares
 * the chunk layout or hands the form to replaceChunks and compares the resulting file. The form
 * holds offsets into the bytes it was walked from, so it has to be made from the same bytes that
 * are then edited. Both byte orders are covered, as are damaged sizes, missing pad bytes and
 * chunks cut off by the end of the file.
 */
#include "engine/riff/chunk_walker.hpp"

#include <gtest/gtest.h>

#include "engine/io/save.hpp"
#include "engine/riff/riff_builder.hpp"
#include "engine/support/counting_stream.hpp"
#include "engine/support/save_target.hpp"

namespace tagsmith {
namespace {

using namespace tagsmith::testing::riff;
using tagsmith::riff::ChunkForm;
using tagsmith::riff::ChunkOrder;

// The result has two layers: the outer one fails on an error, the inner one is empty when there is
// no form. Both are expected to hold here, and if not, an empty form is returned so that the test
// carries on and reports its own mismatches.
ChunkForm walk(const Bytes& bytes, ChunkOrder order) {
  MemoryStream stream(bytes);
  auto form = tagsmith::riff::walkChunks(stream, order);
  EXPECT_TRUE(form) << form.error().text();
  EXPECT_TRUE(form && *form);
  return form && *form ? **form : ChunkForm{};
}

// A comparable copy of the fields that place a chunk. The offset is that of the chunk header, the
// size counts the content present in the file, and the end lies past the pad byte, where the next
// header starts.
struct Layout {
  std::string id;
  uint64_t offset;
  uint64_t size;
  uint64_t end;
  bool truncated;
  bool operator==(const Layout&) const = default;
};

std::vector<Layout> layoutOf(const ChunkForm& form) {
  std::vector<Layout> out;
  for (const auto& c : form.chunks) out.push_back({c.id, c.offset, c.size, c.end, c.truncated});
  return out;
}

TEST(ChunkWalker, WalksBothByteOrdersSteppingOverPadBytes) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    Bytes bytes = form(
        big ? "FORM" : "RIFF", "TEST",
        cat({chunk("odd1", {1, 2, 3}, big), chunk("even", {4, 5}, big), chunk("odd2", {6}, big)}),
        big);
    ChunkForm f = walk(bytes, big ? ChunkOrder::Big : ChunkOrder::Little);
    EXPECT_EQ(f.magic, big ? "FORM" : "RIFF");
    EXPECT_EQ(f.formType, "TEST");
    EXPECT_EQ(f.declaredSize, bytes.size() - 8);
    // The first chunk starts after the 12-byte form header. Its 8 header bytes, 3 content bytes
    // and a pad byte put the next one at 24, then 24 + 8 + 2 = 34 needs no pad, and 34 + 8 + 1 + 1
    // = 44 is the end of the file.
    EXPECT_EQ(layoutOf(f), (std::vector<Layout>{{"odd1", 12, 3, 24, false},
                                                {"even", 24, 2, 34, false},
                                                {"odd2", 34, 1, 44, false}}));
    EXPECT_EQ(f.end, bytes.size());
  }
}

TEST(ChunkWalker, ToleratesAFormSizeThatDisagreesWithTheFile) {
  Bytes chunks = cat({chunk("aaaa", {1, 2}), chunk("bbbb", {3, 4})});
  // Too large (as a writer that never came back to fix it leaves it), and too small with a chunk
  // left outside: both chunks are found either way.
  for (uint32_t declared : {0xFFFFFFFFu, 4u + 10u, 0u}) {
    SCOPED_TRACE(declared);
    ChunkForm f = walk(form("RIFF", "WAVE", chunks, false, declared), ChunkOrder::Little);
    EXPECT_EQ(f.chunks.size(), 2u);
    EXPECT_EQ(f.end, 12u + chunks.size());
  }
  // Past the declared size, bytes that are no chunk are junk outside the form.
  Bytes junk = {0x01, 0xFF, 0x00, 0x7F, 0, 0, 0, 0, 9, 9};
  ChunkForm f = walk(cat({form("RIFF", "WAVE", chunks), junk}), ChunkOrder::Little);
  EXPECT_EQ(f.chunks.size(), 2u);
  EXPECT_EQ(f.end, 12u + chunks.size());
  // So is a chunk header claiming more than the file holds.
  f = walk(cat({form("RIFF", "WAVE", chunks), str("TAG!"), le32(1000)}), ChunkOrder::Little);
  EXPECT_EQ(f.chunks.size(), 2u);
}

TEST(ChunkWalker, CutsAChunkThatRunsPastTheEndOfTheFile) {
  Bytes bytes = form("RIFF", "WAVE",
                     cat({chunk("fmt ", {1, 2}), str("data"), le32(0x7FFFFFF0), Bytes(5, 0x80)}));
  // The content of "data" starts at 22 + 8 = 30 and the file ends at 35, so the size is cut to 5
  // and the chunk is marked as truncated.
  ChunkForm f = walk(bytes, ChunkOrder::Little);
  EXPECT_EQ(layoutOf(f),
            (std::vector<Layout>{{"fmt ", 12, 2, 22, false}, {"data", 22, 5, 35, true}}));

  // An odd last chunk without its pad byte is whole, and a partial header at the end is ignored.
  Bytes unpadded =
      form("RIFF", "WAVE", cat({chunk("fmt ", {1, 2}), str("odd "), le32(3), {7, 7, 7}}));
  // The end stays at 22 + 8 + 3 = 33, because a pad byte that is not there must not be counted.
  f = walk(unpadded, ChunkOrder::Little);
  EXPECT_EQ(layoutOf(f),
            (std::vector<Layout>{{"fmt ", 12, 2, 22, false}, {"odd ", 22, 3, 33, false}}));
  f = walk(cat({form("RIFF", "WAVE", chunk("fmt ", {1, 2})), {'x', 'y', 'z'}}), ChunkOrder::Little);
  EXPECT_EQ(layoutOf(f), (std::vector<Layout>{{"fmt ", 12, 2, 22, false}}));
}

TEST(ChunkWalker, AFileShorterThanTheFormHeaderHasNoForm) {
  MemoryStream stream(str("RIFF\x04\0\0\0WAV"));
  auto f = tagsmith::riff::walkChunks(stream, ChunkOrder::Little);
  // Too few bytes for the 12-byte header is a success without a form, not an error, which leaves
  // it to the caller to decide what that means.
  ASSERT_TRUE(f);
  EXPECT_FALSE(*f);
}

// The indices count chunks in file order. With no indices the new bytes are appended, and with
// empty new bytes the listed chunks are just removed.
Bytes replaced(const Bytes& bytes, ChunkOrder order, std::vector<size_t> indices,
               const Bytes& newBytes) {
  testing::SaveTarget target(bytes);
  ChunkForm f = walk(bytes, order);
  auto result = tagsmith::riff::replaceChunks(target.stream(), f, order, indices, newBytes);
  EXPECT_TRUE(result) << result.error().text();
  return target.bytes();
}

TEST(ChunkWalker, ReplacesRemovesAndAppendsChunksKeepingTheRestAndFixingTheFormSize) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    ChunkOrder order = big ? ChunkOrder::Big : ChunkOrder::Little;
    Bytes first = chunk("keep", {1, 2, 3}, big);
    Bytes tag = chunk("tag ", {9}, big);
    Bytes last = chunk("last", {4, 5, 6, 7, 8}, big);
    Bytes extra = chunk("tag ", {8, 8, 8}, big);
    // Takes 16 bytes where the old tag took 10, so the chunks behind it have to move.
    Bytes newTag = chunk("TAG ", {1, 2, 3, 4, 5, 6, 7}, big);
    // A wrong form size is written correct by any change.
    auto file = [&](const Bytes& chunks, std::optional<uint32_t> declared = std::nullopt) {
      return form(big ? "FORM" : "RIFF", "TEST", chunks, big, declared);
    };

    EXPECT_EQ(replaced(file(cat({first, tag, last}), 3), order, {1}, newTag),
              file(cat({first, newTag, last})));
    // The new chunk goes to the first index, and the chunk at the second one is dropped.
    EXPECT_EQ(replaced(file(cat({first, tag, last, extra})), order, {1, 3}, newTag),
              file(cat({first, newTag, last})));
    EXPECT_EQ(replaced(file(cat({first, tag, last, extra})), order, {1, 3}, {}),
              file(cat({first, last})));
    EXPECT_EQ(replaced(file(cat({first, last}), 0xFFFFFFFF), order, {}, newTag),
              file(cat({first, last, newTag})));
    // The pad byte missing after an odd last chunk is put back before the new chunk.
    Bytes unpadded = file(Bytes(last.begin(), last.end() - 1));
    EXPECT_EQ(replaced(unpadded, order, {}, newTag), file(cat({last, newTag})));
  }
}

// The 32 bytes from the first tag to the second become 22, with "mid " carried along inside the
// edit, so the large data chunk moves by 10 bytes in a single step. Two separate edits would move
// it twice.
TEST(ChunkWalker, ReplacingSeveralChunksIsOneEditSoTheRestOfTheFileMovesOnce) {
  const Bytes tail(200000, 0x5A);
  const Bytes bytes = form("RIFF", "WAVE",
                           cat({chunk("tag ", {1}, false), chunk("mid ", {2, 2}, false),
                                chunk("tag ", {3, 3, 3}, false), chunk("data", tail, false)}));
  const Bytes want = form("RIFF", "WAVE",
                          cat({chunk("new ", {9, 9, 9}, false), chunk("mid ", {2, 2}, false),
                               chunk("data", tail, false)}));
  testing::SaveTarget target(bytes);
  // The counter wraps the target's own stream, so the bytes and the number of replace calls can
  // both be checked after one edit.
  testing::CountingStream stream(target.stream());
  ChunkForm f = walk(bytes, ChunkOrder::Little);
  ASSERT_TRUE(tagsmith::riff::replaceChunks(stream, f, ChunkOrder::Little, {0, 2},
                                            chunk("new ", {9, 9, 9}, false)));
  EXPECT_EQ(target.bytes(), want);
  EXPECT_EQ(stream.replaces(), 1u);
}

TEST(ChunkWalker, AChunkTooLargeToCarryStaysInPlaceBetweenTheReplacedOnes) {
  // One byte more than the shift block size. The result must be the same as for a small chunk in
  // between: the new chunk in front, the audio unchanged, the second tag gone.
  const Bytes audio(kShiftBlockSize + 1, 0x5A);
  const Bytes bytes = form("RIFF", "WAVE",
                           cat({chunk("tag ", {1}, false), chunk("data", audio, false),
                                chunk("tag ", {3, 3, 3}, false)}));
  EXPECT_EQ(replaced(bytes, ChunkOrder::Little, {0, 2}, chunk("new ", {9}, false)),
            form("RIFF", "WAVE", cat({chunk("new ", {9}, false), chunk("data", audio, false)})));
}

// The chunk claims 1000 bytes but has 10, so anything appended would be read as part of its
// content. The edit has to be refused before a byte is written.
TEST(ChunkWalker, DoesNotAppendBehindAChunkThatRunsPastTheEnd) {
  Bytes bytes = form("RIFF", "WAVE", cat({str("data"), le32(1000), Bytes(10, 0)}));
  testing::SaveTarget target(bytes);
  ChunkForm f = walk(bytes, ChunkOrder::Little);
  auto result = tagsmith::riff::replaceChunks(target.stream(), f, ChunkOrder::Little, {},
                                              chunk("ID3 ", {1, 2}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::SizeMismatch);
  EXPECT_TRUE(target.stream().unchanged());
}

}  // namespace
}  // namespace tagsmith
