/*
 * Checks how APE and ID3v1 tags at the end of a file are located, read, replaced and removed.
 * Locating yields the ranges of the tags and the end of the content before them; the readers take
 * those ranges, and the saves have to leave everything outside them as it was. Files are built by
 * joining byte blocks, so the expected result of a save is another such join. Saves go through an
 * overlay whose resulting bytes are compared with the original whenever a save has to fail.
 */
#include "engine/layout/trailing_tags.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ape/ape_builder.hpp"
#include "engine/ape/ape_tag.hpp"
#include "engine/engine.hpp"
#include "engine/file_type.hpp"
#include "engine/id3v1/id3v1.hpp"
#include "engine/monkeys/monkeys_builder.hpp"
#include "engine/musepack/musepack_builder.hpp"
#include "engine/support/counting_stream.hpp"
#include "engine/support/mpeg_bytes.hpp"
#include "engine/support/save_target.hpp"
#include "engine/support/tagged_bytes.hpp"
#include "engine/wavpack/wavpack_builder.hpp"

namespace tagsmith {
namespace {

using testing::apeTagBytes;
using testing::id3v1Trailer;
using testing::textItem;

using Bytes = std::vector<uint8_t>;

// Neighbouring bytes differ by 7 modulo 256, a step that occurs in neither "TAG" nor "APETAGEX"
// from one letter to the next where they begin, so the filler cannot be taken for a tag.
Bytes audio(size_t size = 1000) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = uint8_t(i * 7 + 1);
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

GenericTag tagOf(TagFormat format, std::vector<std::pair<ItemId, std::string>> items) {
  GenericTag tag(format);
  for (auto& [id, text] : items) tag.push(TagItem::makeText(ItemKey::known(id), text));
  return tag;
}

// Returns an optional so that the case tables can put a range and an empty {} in the same column.
std::optional<ByteRange> range(uint64_t offset, uint64_t length) {
  return ByteRange{offset, length};
}

// Turns a range into text such as "1000+128", so that a failed comparison prints offsets, and an
// absent range differs from an empty one at offset 0.
std::string describe(const std::optional<ByteRange>& r) {
  return r ? std::to_string(r->offset) + "+" + std::to_string(r->length) : "none";
}

TEST(TrailingTags, LocatesApeAndId3v1AtTheEnd) {
  const Bytes ape = apeTagBytes({.items = {textItem("Title", "t")}});
  const Bytes apeNoHeader = apeTagBytes({.items = {textItem("Title", "t")}, .header = false});
  const Bytes apeV1 =
      apeTagBytes({.items = {textItem("Title", "t")}, .header = false, .version = 1000});
  const Bytes v1 = id3v1Trailer("x");
  // An APE value holding "TAG" exactly 128 bytes before the end of the file.
  std::string value(200, 'v');
  // The footer takes the last 32 bytes of the file, so 96 of the 128 lie in the value: the text
  // goes to position 200 - 96 = 104.
  value.replace(value.size() - 128 + 32, 3, "TAG");
  const Bytes apeWithTagText = apeTagBytes({.items = {textItem("Comment", value)}});
  // The footer announces a header that is not there: the bytes before the items stay audio.
  Bytes lyingFooter = apeNoHeader;
  // Sets the top bit of the footer's little-endian flags, the one that says the tag has a header.
  lyingFooter[lyingFooter.size() - 9] = 0x80;
  // An APE header has the same magic and length as a footer, so a file ending in one tests that
  // the two are told apart.
  const Bytes loneHeader(ape.begin(), ape.begin() + 32);

  struct Case {
    const char* name;
    Bytes file;
    std::optional<ByteRange> ape, id3v1;
    // The offset where the first trailing tag starts, or the file size when there is none.
    uint64_t contentEnd;
  };
  const uint64_t a = 1000;
  const std::vector<Case> cases = {
      {"audio only", audio(), {}, {}, a},
      {"empty file", {}, {}, {}, 0},
      {"short file starting TAG", {'T', 'A', 'G', 0, 0}, {}, {}, 5},
      {"ID3v1 only", concat({audio(), v1}), {}, range(a, 128), a},
      {"ID3v1 alone", v1, {}, range(0, 128), 0},
      {"APE with header at the end", concat({audio(), ape}), range(a, ape.size()), {}, a},
      {"APE without header", concat({audio(), apeNoHeader}), range(a, apeNoHeader.size()), {}, a},
      {"APE before ID3v1", concat({audio(), ape, v1}), range(a, ape.size()),
       range(a + ape.size(), 128), a},
      {"APEv1 before ID3v1", concat({audio(), apeV1, v1}), range(a, apeV1.size()),
       range(a + apeV1.size(), 128), a},
      {"file that is one APE tag", ape, range(0, ape.size()), {}, 0},
      {"APE whose value holds TAG",
       concat({audio(), apeWithTagText}),
       range(a, apeWithTagText.size()),
       {},
       a},
      {"footer announcing a missing header",
       concat({audio(), lyingFooter}),
       range(a, lyingFooter.size()),
       {},
       a},
      {"a header alone is no tag", concat({audio(), loneHeader}), {}, {}, a + 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream stream(c.file);
    auto where = locateTrailingTags(stream);
    // The error text is evaluated only when the assertion fails, so it is not asked of a
    // successful result.
    ASSERT_TRUE(where) << where.error().text();
    EXPECT_EQ(describe(where->ape), describe(c.ape));
    EXPECT_EQ(describe(where->id3v1), describe(c.id3v1));
    EXPECT_EQ(where->contentEnd, c.contentEnd);
  }
}

TEST(TrailingTags, RejectsHostileFooterSizesWithoutReadingThem) {
  const std::string beyond = "APE tag has an invalid size (> file size)";
  const std::string small = "APE tag has an invalid size (< 32)";
  // Builds a lone footer with no items behind it, whatever size it claims. After 10 bytes of audio
  // the file has 42 bytes, so a size of 43 is the smallest that is too large, and 31 is the
  // largest that does not even cover the footer.
  auto footer = [](uint32_t size) {
    return apeTagBytes({.items = {}, .header = false, .sizeField = size});
  };
  struct Case {
    Bytes file;
    std::string want;
  };
  const std::vector<Case> cases = {
      {concat({audio(10), footer(1000)}), beyond},
      {concat({audio(10), footer(0xFFFFFFFF)}), beyond},
      {concat({audio(10), footer(0xFFFFFFFF), id3v1Trailer("x")}), beyond},
      {concat({audio(10), footer(43)}), beyond},
      {concat({audio(10), footer(31)}), small},
      {concat({audio(10), footer(0), id3v1Trailer("x")}), small},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    MemoryStream inner(cases[i].file);
    testing::CountingStream stream(inner);
    auto where = locateTrailingTags(stream);
    ASSERT_FALSE(where);
    EXPECT_EQ(where.error().text(), cases[i].want);
    // The limit is 77 bytes. A reader that trusted the size field and fetched the claimed tag, or
    // that scanned the audio, would go over it in the larger cases or fail for want of bytes with
    // another error.
    EXPECT_LE(stream.bytesRead(), 10 + 2 * 32u + 3)
        << "a leading ID3v2 header, the footers and the ID3v1 magic, nothing more";
  }
}

TEST(TrailingTags, NoneReachesBackIntoTheLeadingId3v2Tags) {
  // Rewriting the leading tag must not change where the trailing tags are found, so a footer whose
  // size takes in bytes of the leading tag is no tag that ends there.
  const Bytes leading = testing::id3v2Tag("lead", 40);
  const Bytes outer = apeTagBytes({.items = {textItem("Title", "read")}});
  // The size covers the footer's own 32 bytes, the 10 bytes of audio and then 20 bytes of the
  // leading tag.
  const Bytes reaching =
      apeTagBytes({.items = {}, .header = false, .sizeField = uint32_t(10 + 32 + 20)});
  // The whole tag on top is the one read. The search below it stops at the footer that reaches too
  // far, and that is no error here because nothing needs to be read from it.
  const Bytes stacked = concat({leading, audio(10), reaching, outer});
  MemoryStream stream(stacked);
  auto where = locateTrailingTags(stream);
  ASSERT_TRUE(where) << where.error().text();
  EXPECT_EQ(where->contentEnd, stacked.size() - outer.size()) << "the footer below stays content";

  // Without the whole tag on top, the same footer is the one that would be read, so now its size
  // makes the search fail.
  MemoryStream alone(concat({leading, audio(10), reaching}));
  auto read = locateTrailingTags(alone);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "APE tag has an invalid size (> file size)");
}

TEST(TrailingTags, ReadsBothTagsAndNoneWhenAbsent) {
  MemoryStream stream(concat({audio(), apeTagBytes({.items = {textItem("Album", "From APE")}}),
                              id3v1Trailer("From v1", 17)}));
  auto where = locateTrailingTags(stream);
  ASSERT_TRUE(where);
  // The result has two layers: the outer one says whether reading worked, the inner one whether
  // there was a tag. Both are tested before the tag is used.
  auto ape = readTrailingApe(stream, *where);
  ASSERT_TRUE(ape && *ape);
  EXPECT_EQ((*ape)->find(ItemId::Album)->text, "From APE");
  auto v1 = readTrailingId3v1(stream, *where);
  ASSERT_TRUE(v1 && *v1);
  EXPECT_EQ((*v1)->find(ItemId::Title)->text, "From v1");
  EXPECT_EQ((*v1)->find(ItemId::Genre)->text, "Rock");

  MemoryStream bare(audio());
  auto nothing = locateTrailingTags(bare);
  ASSERT_TRUE(nothing);
  // An absent range is a success with no tag, not an error; the star takes off the outer layer and
  // the check is on the inner one.
  EXPECT_FALSE(*readTrailingApe(bare, *nothing));
  EXPECT_FALSE(*readTrailingId3v1(bare, *nothing));
}

TEST(TrailingTags, ReportsABrokenApeTagWhenReadingIt) {
  MemoryStream stream(
      concat({audio(), apeTagBytes({.items = {textItem("ID3", "x")}}), id3v1Trailer("x")}));
  // Locating goes by the footer and its size, so it succeeds although the item key is reserved.
  // The key is only rejected when the items are decoded.
  auto where = locateTrailingTags(stream);
  ASSERT_TRUE(where);
  auto ape = readTrailingApe(stream, *where);
  ASSERT_FALSE(ape);
  EXPECT_EQ(ape.error().text(), "APE tag item contains an illegal key");
}

// Runs a save sequence, each save laid over the bytes the one before left.
class TrailingSave : public ::testing::Test {
 protected:
  // Has to run before stream or contents, which use the target it creates. Calling it again drops
  // the edits made so far.
  void start(const Bytes& bytes) { target_ = std::make_unique<testing::SaveTarget>(bytes); }
  EditOverlay& stream() { return target_->stream(); }
  Bytes contents() { return target_->bytes(); }

 private:
  std::unique_ptr<testing::SaveTarget> target_;
};

TEST_F(TrailingSave, AddsGrowsShrinksAndRemovesTheApeTagBeforeId3v1) {
  const Bytes v1 = id3v1Trailer("keep me");
  start(concat({audio(), v1}));

  GenericTag small = tagOf(TagFormat::Ape, {{ItemId::Title, "a"}});
  GenericTag large = tagOf(TagFormat::Ape, {{ItemId::Title, std::string(5000, 'L')}});
  GenericTag medium = tagOf(TagFormat::Ape, {{ItemId::Artist, "m"}, {ItemId::Title, "mm"}});
  // The order matters: each save replaces the tag of the one before, so the tag is first added,
  // then grown by thousands of bytes, then shrunk. The trailer behind it has to move along each
  // time.
  for (const GenericTag* tag : {&small, &large, &medium}) {
    SCOPED_TRACE(tag->items().back().text.size());
    ASSERT_TRUE(saveTrailingApe(stream(), *tag));
    EXPECT_EQ(contents(), concat({audio(), *ape::encode(*tag), v1}));
    auto where = locateTrailingTags(stream());
    ASSERT_TRUE(where);
    auto read = readTrailingApe(stream(), *where);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ((*read)->items().size(), tag->items().size());
  }

  // A tag without items asks for removal, so no empty APE tag is written.
  ASSERT_TRUE(saveTrailingApe(stream(), GenericTag(TagFormat::Ape)));
  EXPECT_EQ(contents(), concat({audio(), v1}));
  // Now there is no APE tag left to take away, which has to succeed like the removal before.
  ASSERT_TRUE(saveTrailingApe(stream(), GenericTag(TagFormat::Ape)));
  EXPECT_EQ(contents(), concat({audio(), v1})) << "removing nothing changes nothing";
}

TEST_F(TrailingSave, AppendsTheApeTagToAFileWithoutTrailingTags) {
  start(audio());
  GenericTag tag = tagOf(TagFormat::Ape, {{ItemId::Album, "x"}});
  ASSERT_TRUE(saveTrailingApe(stream(), tag));
  EXPECT_EQ(contents(), concat({audio(), *ape::encode(tag)}));
}

// The ID3v1 trailer has to be the last thing in the file. The first save finds none and appends it
// behind the APE tag; the second finds the first one and overwrites it, so the file does not grow
// by another 128 bytes.
TEST_F(TrailingSave, ReplacesAppendsAndRemovesTheId3v1TrailerAfterTheApeTag) {
  const Bytes ape = apeTagBytes({.items = {textItem("Title", "ape")}});
  start(concat({audio(), ape}));

  GenericTag first = tagOf(TagFormat::Id3v1, {{ItemId::Title, "one"}});
  ASSERT_TRUE(saveTrailingId3v1(stream(), first));
  auto firstBytes = id3v1::encode(first);
  EXPECT_EQ(contents(), concat({audio(), ape, Bytes(firstBytes.begin(), firstBytes.end())}));

  GenericTag second = tagOf(TagFormat::Id3v1, {{ItemId::Artist, "two"}, {ItemId::Genre, "Pop"}});
  ASSERT_TRUE(saveTrailingId3v1(stream(), second));
  auto secondBytes = id3v1::encode(second);
  EXPECT_EQ(contents(), concat({audio(), ape, Bytes(secondBytes.begin(), secondBytes.end())}));

  // An ID3v1 tag with nothing the trailer can hold removes it.
  GenericTag nothing(TagFormat::Id3v1);
  nothing.push(TagItem::makeText(ItemKey::known(ItemId::AlbumArtist), "no field for this"));
  // The tag has an item, so a check for an empty item list would not be enough: what counts is
  // whether a field of the trailer would be filled.
  ASSERT_TRUE(saveTrailingId3v1(stream(), nothing));
  EXPECT_EQ(contents(), concat({audio(), ape}));
  ASSERT_TRUE(saveTrailingId3v1(stream(), GenericTag(TagFormat::Id3v1)));
  EXPECT_EQ(contents(), concat({audio(), ape}));
}

TEST(TrailingTags, ASaveThatCannotReadChangesNothing) {
  const Bytes original = concat({audio(), apeTagBytes({.items = {textItem("Title", "t")}})});
  MemoryStream inner(original);
  testing::CountingStream stream(inner);
  // With no read allowed, the save cannot learn which tags are in place. It has to pass the error
  // on and must not take the file for one without tags, which would append a second tag.
  stream.failReadsAfter(0);
  auto saved = saveTrailingApe(stream, tagOf(TagFormat::Ape, {{ItemId::Title, "new"}}));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), ErrorKind::Io);
  EXPECT_EQ(inner.bytes(), original);
}

// The footer claims 5000 bytes in a file of 42, so there is no range that the new tag could
// replace. Appending behind it would hide the damage, so the save reports the error that locating
// gives.
TEST(TrailingTags, ASaveOverABrokenFooterFailsBeforeWriting) {
  const Bytes original =
      concat({audio(10), apeTagBytes({.items = {}, .header = false, .sizeField = 5000})});
  testing::SaveTarget stream(original);
  auto saved = saveTrailingApe(stream.stream(), tagOf(TagFormat::Ape, {{ItemId::Title, "new"}}));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text(), "APE tag has an invalid size (> file size)");
  EXPECT_EQ(stream.bytes(), original);
}

// The trailer's last 32 bytes start at offset 96, the fourth byte of the year. "A" there and
// "PETAGEX" at the start of the comment give the APE magic, and the bytes d0 07 with the zero
// padding after them give version 2000. Readers would then look for an APE tag ending at the end
// of the file.
TEST(TrailingTags, AnId3v1TrailerThatWouldReadAsAnApeFooterIsNotWritten) {
  // The year's last letter and the comment spell an APE footer in the trailer's last 32 bytes.
  GenericTag tag = tagOf(TagFormat::Id3v1, {{ItemId::Year, "199A"},
                                            {ItemId::Comment, std::string("PETAGEX\xd0\x07", 9)}});
  // Runs once with a trailer to replace and once with none, since both ways would put the same 128
  // bytes at the end.
  for (const Bytes& original : {concat({audio(), id3v1Trailer("x")}), audio()}) {
    testing::SaveTarget stream(original);
    auto saved = saveTrailingId3v1(stream.stream(), tag);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind(), ErrorKind::FileEncoding);
    EXPECT_EQ(stream.bytes(), original);
    // The rejected save must not leave the false footer behind, so locating still finds no APE
    // tag.
    auto where = locateTrailingTags(stream);
    ASSERT_TRUE(where);
    EXPECT_FALSE(where->ape);
  }
}

// Content whose bytes 128 from its end begin with "TAG" reads as an ID3v1 trailer once nothing
// follows it: removing the tag that does follow would leave the file to be read with a trailer it
// never had, and its content cut short. The removal fails before writing; a new tag still goes on.
TEST(TrailingTags, ARemovalThatWouldBringAnId3v1TrailerToLightFails) {
  Bytes content = audio();
  std::copy_n("TAG", 3, content.end() - 128);
  const Bytes ape = apeTagBytes({.items = {textItem("Title", "t")}});
  const Bytes v1 = id3v1Trailer("v1");
  struct Case {
    const char* name;
    Bytes original;
    // Holds no items; its format alone tells saveTrailingTag which tag to remove.
    GenericTag removed;
  };
  const Case cases[] = {
      {"an APE tag", concat({content, ape}), GenericTag(TagFormat::Ape)},
      {"an ID3v1 trailer", concat({content, v1}), GenericTag(TagFormat::Id3v1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream located(c.original);
    // While a tag follows, the "TAG" in the content is more than 128 bytes from the end and is not
    // seen, so the content keeps its full 1000 bytes.
    ASSERT_EQ(locateTrailingTags(located)->contentEnd, content.size());

    testing::SaveTarget cleared(c.original);
    auto clear = saveTrailingTag(cleared.stream(), c.removed);
    // An unexpected success becomes an empty text, so the comparison fails with a readable message
    // and no error is asked of a result that has none.
    EXPECT_EQ(clear ? "" : clear.error().text(), EngineError::fakeTag().text());
    EXPECT_EQ(cleared.bytes(), c.original);

    // A new tag of the same format keeps the content away from the end of the file, so the save
    // that failed as a removal works as a replacement.
    GenericTag renewed(c.removed.format());
    renewed.addItemText(ItemId::Title, "new");
    testing::SaveTarget written(c.original);
    ASSERT_TRUE(saveTrailingTag(written.stream(), renewed));
    MemoryStream back(written.bytes());
    EXPECT_EQ(locateTrailingTags(back)->contentEnd, content.size());
  }
}

// Some taggers append a new APE tag behind the old one. A save replaces the stack as one, and a
// removal that would bring to light a tag it did not take fails before writing, so a clear never
// leaves a tag to be read in place of the one removed, nor a file that no longer reads.
TEST(TrailingTags, StackedApeTagsAreReplacedAndRemovedAsOne) {
  const Bytes inner = apeTagBytes({.items = {textItem("Title", "hidden")}});
  const Bytes outer = apeTagBytes({.items = {textItem("Title", "read")}});
  // Alone at the end of a file this footer makes locating fail, since no case here has 5000 bytes
  // in front of it.
  const Bytes sizeBeyond = apeTagBytes({.items = {}, .header = false, .sizeField = 5000});
  const Bytes illegalKey = apeTagBytes({.items = {textItem("ID3", "x")}});
  const Bytes loneHeader(inner.begin(), inner.begin() + 32);
  // The fuzz finding: an itemless tag whose bytes start like an ID3v1 trailer, stacked on a
  // footer whose size reaches past the start of the file.
  const Bytes junk = id3v1Trailer("junk");
  // The size of 160 takes in the 128 bytes that begin with "TAG" and the footer's 32, so those
  // bytes belong to the APE tag. The footer lists no items, which still makes a tag that can be
  // read.
  const Bytes itemless = concat(
      {junk, apeTagBytes({.items = {}, .header = false, .sizeField = uint32_t(junk.size() + 32)})});
  auto repeated = [](const Bytes& tag, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), tag.begin(), tag.end());
    return out;
  };

  struct Case {
    const char* name;
    Bytes kept;     // between the audio and the stack, left as it is
    Bytes stacked;  // whole tags under the one read, replaced with it
    Bytes top;      // the tag read
    // Set where the bytes before the stack would, once at the end, be located as a tag or make
    // locating fail.
    bool clearFails;
    // A new tag in place of the stack would bring a tag deeper than readers look to light as one
    // stacked under it, so that the bytes before the stack would no longer be what they were.
    bool rewriteFails = false;
  };
  // With kMaxStackedApeTags whole tags under the top one, the stack is taken as a whole. One more
  // tag at the bottom is out of reach and counts as kept content, so both a clear and a rewrite
  // would bring it within reach and have to fail.
  const std::vector<Case> cases = {
      {"two whole tags", {}, inner, outer, false},
      {"as many whole tags as readers step over",
       {},
       repeated(inner, kMaxStackedApeTags),
       outer,
       false},
      {"a whole tag deeper than readers look", inner, repeated(inner, kMaxStackedApeTags), outer,
       true, true},
      {"a footer whose size reaches past the file", sizeBeyond, {}, outer, true},
      {"a damaged tag under a whole one", sizeBeyond, inner, outer, true},
      {"a tag whose items do not decode", illegalKey, {}, outer, true},
      {"a header alone is no tag", loneHeader, {}, outer, false},
      {"an itemless tag over a damaged footer", sizeBeyond, {}, itemless, true},
  };
  const GenericTag written = tagOf(TagFormat::Ape, {{ItemId::Title, "new"}});
  const Bytes newTag = *ape::encode(written);
  const Bytes v1 = id3v1Trailer("v1");

  for (const Case& c : cases) {
    // The stack has to be found both at the very end of the file and 128 bytes before it, and a
    // trailer has to survive each save.
    for (const Bytes& trailer : {Bytes(), v1}) {
      SCOPED_TRACE(std::string(c.name) + (trailer.empty() ? "" : ", before an ID3v1 trailer"));
      const Bytes original = concat({audio(), c.kept, c.stacked, c.top, trailer});
      // Locating and reading errors are recorded as test failures here. A caller that gets an
      // empty result can therefore take it for a file without an APE tag, as the check after a
      // successful clear does.
      auto readsBack = [](const Bytes& bytes) -> std::optional<GenericTag> {
        MemoryStream stream(bytes);
        auto where = locateTrailingTags(stream);
        EXPECT_TRUE(where) << where.error().text();
        if (!where) return std::nullopt;
        auto tag = readTrailingApe(stream, *where);
        EXPECT_TRUE(tag) << tag.error().text();
        return tag ? *tag : std::nullopt;
      };
      ASSERT_TRUE(readsBack(original));
      MemoryStream located(original);
      // The 1000 bytes are the audio. The content ends after the kept bytes, even where these are
      // a tag or a damaged footer.
      EXPECT_EQ(locateTrailingTags(located)->contentEnd, 1000 + c.kept.size());

      testing::SaveTarget rewritten(original);
      auto rewrite = saveTrailingApe(rewritten.stream(), written);
      // The kept tag would lie directly under the new one and be stepped over, so the content end
      // would fall from 1000 + inner.size() to 1000.
      if (c.rewriteFails) {
        EXPECT_EQ(rewrite ? "" : rewrite.error().text(), EngineError::fakeTag().text());
        EXPECT_EQ(rewritten.bytes(), original);
      } else {
        ASSERT_TRUE(rewrite) << rewrite.error().text();
        EXPECT_EQ(rewritten.bytes(), concat({audio(), c.kept, newTag, trailer}));
        auto rewrittenTag = readsBack(rewritten.bytes());
        ASSERT_TRUE(rewrittenTag);
        EXPECT_EQ(rewrittenTag->find(ItemId::Title)->text, "new");
        MemoryStream again(rewritten.bytes());
        EXPECT_EQ(locateTrailingTags(again)->contentEnd, 1000 + c.kept.size())
            << "the bytes before the new tag are what they were";
      }

      // Starts again from the original bytes, so the clear meets the whole stack and not the tag
      // just written.
      testing::SaveTarget cleared(original);
      auto clear = saveTrailingApe(cleared.stream(), GenericTag(TagFormat::Ape));
      if (c.clearFails) {
        EXPECT_EQ(clear ? "" : clear.error().text(), EngineError::fakeTag().text());
        EXPECT_EQ(cleared.bytes(), original);
      } else {
        ASSERT_TRUE(clear) << clear.error().text();
        EXPECT_EQ(cleared.bytes(), concat({audio(), c.kept, trailer}));
        EXPECT_FALSE(readsBack(cleared.bytes()));
      }
    }
  }
}

// The same finding through the engine for each type that carries APE tags: the clear fails and
// leaves the file as it was, and a new tag goes on top of the damaged bytes.
TEST(TrailingTags, EveryApeTaggedTypeRefusesAClearThatWouldExposeADamagedTag) {
  namespace wv = tagsmith::testing::wavpack;
  // The 5000 has to stay larger than all that comes before the end of that footer, or it is no
  // longer damaged; a longer audio sample needs a larger size here.
  const Bytes damaged =
      concat({apeTagBytes({.items = {}, .header = false, .sizeField = 5000}),
              apeTagBytes({.items = {textItem("Title", "read")}}), id3v1Trailer("v1")});
  struct Case {
    AudioFileType type;
    Bytes audio;
  };
  const Case cases[] = {
      {AudioFileType::Ape, testing::monkeys::file({}, 200)},
      {AudioFileType::Mpeg, testing::mpegFrames(6)},
      {AudioFileType::Mpc, testing::musepack::sv7({}, 300)},
      {AudioFileType::WavPack, wv::block({.audioBytes = 120})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fileTypeName(c.type));
    const Bytes original = concat({c.audio, damaged});
    auto read = testing::readBytes(original);
    ASSERT_TRUE(read) << read.error().text();
    // saveTag is given no type, only the stream, so this makes sure that the sample is recognised
    // as the type the case is meant to cover.
    ASSERT_EQ(read->type, c.type);

    testing::SaveTarget cleared(original);
    auto clear = saveTag(GenericTag(TagFormat::Ape), cleared.stream(), WriteSettings{});
    EXPECT_EQ(clear ? "" : clear.error().text(), EngineError::fakeTag().text());
    EXPECT_EQ(cleared.bytes(), original);

    // The whole tag on top is replaced and the damaged footer stays covered, so the file still
    // reads afterwards.
    testing::SaveTarget written(original);
    ASSERT_TRUE(saveTag(tagOf(TagFormat::Ape, {{ItemId::Title, "new"}}), written.stream(),
                        WriteSettings{}));
    auto back = testing::readBytes(written.bytes());
    ASSERT_TRUE(back) << back.error().text();
    // Points into the tags of the read result, so it can be used only while that result lives. The
    // ID3v1 tag is in the same list, hence the search by format.
    const GenericTag* ape = nullptr;
    for (const GenericTag& tag : back->tags) {
      if (tag.format() == TagFormat::Ape) ape = &tag;
    }
    ASSERT_NE(ape, nullptr);
    EXPECT_EQ(ape->find(ItemId::Title)->text, "new");
  }
}

TEST(TrailingTags, EveryTruncationReadsOrFailsCleanly) {
  const Bytes full =
      concat({audio(300),
              apeTagBytes({.items = {textItem("Title", "t"),
                                     {"Cover Art (Front)", Bytes(40, 0xAB), 2, {}}}}),
              id3v1Trailer("v1")});
  // Goes from the empty file up to the full one. A cut inside the trailer leaves neither tag at
  // the end, while a cut of exactly 128 bytes makes the APE tag the last thing in the file.
  for (size_t length = 0; length <= full.size(); ++length) {
    SCOPED_TRACE(length);
    MemoryStream stream(Bytes(full.begin(), full.begin() + ptrdiff_t(length)));
    auto where = locateTrailingTags(stream);
    // An error is an accepted outcome for a cut file; what is checked is that a success gives
    // ranges inside the bytes that are left.
    if (!where) continue;
    EXPECT_LE(where->contentEnd, length);
    if (where->ape) {
      EXPECT_LE(where->ape->end(), length);
      (void)readTrailingApe(stream, *where);
    }
    if (where->id3v1) {
      // A trailer is a fixed 128 bytes with no sizes or counts inside, so once located it has to
      // be readable.
      EXPECT_TRUE(readTrailingId3v1(stream, *where));
    }
  }
}

}  // namespace
}  // namespace tagsmith
