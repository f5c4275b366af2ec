/*
 * Checks the functions that measure, read and replace an ID3v2 tag at the start of a stream. Test
 * tags are put together from bytes, followed by a few audio bytes, and the outcome is compared
 * byte for byte with what encode produces for the same tag and settings. Reading distinguishes
 * three outcomes: a tag, no tag, and an error for a tag that is cut short. The save tests check
 * that the bytes behind the tag stay and that a failed save leaves the stream as it was.
 */
#include <gtest/gtest.h>

#include "engine/id3v2/id3v2.hpp"
#include "engine/id3v2/tag_builder.hpp"
#include "engine/id3v2/tag_summary.hpp"
#include "engine/io/stream.hpp"
#include "engine/support/save_target.hpp"

namespace tagsmith::id3v2 {
namespace {

using namespace std::string_view_literals;
using namespace testing::id3v2;
using Lines = std::vector<std::string>;

// Starts with 0xFF 0xFB as an MPEG audio frame does, not with "ID3", so on its own it counts as a
// stream without a tag.
const Bytes kAudio = {0xFF, 0xFB, 0x90, 0x00, 1, 2, 3, 4};

// Builds the smallest useful tag, one Title item, both for saving and for the expected encode
// output.
GenericTag titled(std::string title) {
  GenericTag tag(TagFormat::Id3v2);
  tag.push(TagItem::makeText(ItemKey::known(ItemId::Title), std::move(title)));
  return tag;
}

TEST(Id3v2LeadingTag, SizeCountsHeaderBodyAndFooter) {
  // The five zero bytes are padding inside the tag, so the expected size is 10 + 12 + 5 = 27.
  Bytes plain = tag(4, cat({frame(4, "TIT2", utf8("T")), Bytes(5, 0)}));
  // Flag 0x10 announces a footer, a ten-byte copy of the header starting with "3DI". Its size 0x0C
  // is the 12 bytes of the one frame, so header, body and footer make 32. The sv suffix keeps the
  // zero bytes in the literal.
  Bytes withFooter =
      cat({tag(4, frame(4, "TIT2", utf8("T")), 0x10), str("3DI\x04\0\x10\0\0\0\x0C"sv)});
  struct Case {
    Bytes bytes;
    uint64_t want;
  };
  // No tag is a result of 0 and not an error: for plain audio, for "ID3" without the rest of a
  // header and for an empty stream.
  const Case cases[] = {{cat({plain, kAudio}), plain.size()},
                        {cat({withFooter, kAudio}), withFooter.size()},
                        {kAudio, 0},
                        {str("ID3"), 0},
                        {{}, 0}};
  for (const Case& c : cases) {
    MemoryStream stream(c.bytes);
    auto size = leadingTagSize(stream);
    ASSERT_TRUE(size.ok()) << size.error().text();
    EXPECT_EQ(*size, c.want);
  }
}

TEST(Id3v2LeadingTag, ATagRunningPastTheStreamFails) {
  Bytes whole = tag(4, frame(4, "TIT2", utf8("Title")));
  // The header still states the full body, but the last two bytes of it are missing.
  MemoryStream stream(Bytes(whole.begin(), whole.end() - 2));
  auto size = leadingTagSize(stream);
  // A success would give an empty string and fail the comparison, and error() is called on a
  // failed result alone.
  EXPECT_EQ(size ? "" : size.error().text(), EngineError::sizeMismatch().text());
  auto read = readLeadingTag(stream);
  EXPECT_EQ(read ? "" : read.error().text(), EngineError::sizeMismatch().text());
}

TEST(Id3v2LeadingTag, ReadsTheTagAtTheStart) {
  Bytes leading = tag(3, frame(3, "TIT2", cat({{0}, str("Song")})));
  MemoryStream stream(cat({leading, kAudio}));
  auto read = readLeadingTag(stream);
  ASSERT_TRUE(read.ok()) << read.error().text();
  ASSERT_TRUE(read->has_value());
  // The size covers the whole tag and not just its body, so it is also the offset of the audio.
  EXPECT_EQ((*read)->size, leading.size());
  EXPECT_EQ(summary((*read)->tag), (Lines{"Title=Song"}));

  MemoryStream untagged(kAudio);
  auto none = readLeadingTag(untagged);
  // A missing tag is a successful result holding an empty optional, which is why the tests check
  // two layers before they use the tag.
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
}

TEST(Id3v2LeadingTag, SaveReplacesAddsOrRemovesTheTagAndKeepsTheAudio) {
  WriteSettings settings;
  // The expected bytes are made with the same settings as the saves, since the settings affect the
  // padding.
  auto written = encode(titled("New"), settings);
  ASSERT_TRUE(written.ok());

  // A new tag gets the preferred padding whether or not it would fit the old one's room.
  const Bytes old = tag(3, cat({frame(3, "TIT2", cat({{0}, str("Old title")})), Bytes(2000, 0)}));
  testing::SaveTarget tagged(cat({old, kAudio}));
  ASSERT_TRUE(saveLeadingTag(tagged.stream(), titled("New"), settings).ok());
  EXPECT_EQ(tagged.bytes(), cat({*written, kAudio}));

  // Here the old tag has no padding at all, so the audio has to move back.
  testing::SaveTarget small(cat({tag(3, frame(3, "TIT2", cat({{0}, str("O")}))), kAudio}));
  ASSERT_TRUE(saveLeadingTag(small.stream(), titled("New"), settings).ok());
  EXPECT_EQ(small.bytes(), cat({*written, kAudio}));

  testing::SaveTarget untagged(kAudio);
  ASSERT_TRUE(saveLeadingTag(untagged.stream(), titled("New"), settings).ok());
  EXPECT_EQ(untagged.bytes(), cat({*written, kAudio}));

  // Goes on with the target saved first, which now starts with the new tag. An empty tag means
  // removal, and no empty header is left behind.
  ASSERT_TRUE(saveLeadingTag(tagged.stream(), GenericTag(TagFormat::Id3v2), settings).ok());
  EXPECT_EQ(tagged.bytes(), kAudio);
}

TEST(Id3v2LeadingTag, TagsStackedBehindTheFirstStayThroughAWriteAndGoWithARemoval) {
  WriteSettings settings;
  const Bytes first = tag(4, frame(4, "TIT2", utf8("First")));
  // Two more complete tags, of different versions, lie directly behind the first one. A reader
  // that stops after one tag does not see them.
  const Bytes hidden = cat({tag(3, frame(3, "TIT2", cat({{0}, str("Hidden")}))),
                            tag(4, frame(4, "TIT2", utf8("Hidden too")))});
  const Bytes stacked = cat({first, hidden, kAudio});

  testing::SaveTarget saved(stacked);
  ASSERT_TRUE(saveLeadingTag(saved.stream(), titled("New"), settings).ok());
  auto written = encode(titled("New"), settings);
  ASSERT_TRUE(written.ok());
  // A write replaces the first tag alone and keeps the bytes of the other two.
  EXPECT_EQ(saved.bytes(), cat({*written, hidden, kAudio}));
  auto back = readLeadingTag(saved);
  ASSERT_TRUE(back && *back);
  EXPECT_EQ((*back)->tag.find(ItemId::Title)->text, "New");

  testing::SaveTarget cleared(stacked);
  ASSERT_TRUE(saveLeadingTag(cleared.stream(), GenericTag(TagFormat::Id3v2), settings).ok());
  // A removal takes away the whole stack. Removing just the first tag would bring "Hidden" to the
  // front, and the stream would still read as tagged.
  EXPECT_EQ(cleared.bytes(), kAudio);
}

TEST(Id3v2LeadingTag, ARemovalThatWouldExposeADamagedTagFailsUnchanged) {
  // Behind the first tag sits something that starts like a tag but has an unknown version.
  const Bytes original =
      cat({tag(4, frame(4, "TIT2", utf8("First"))), str("ID3\x05\0\0\0\0\0\0"sv), kAudio});
  // One target serves both steps. The second starts from the original bytes because the failed
  // removal left them alone.
  testing::SaveTarget stream(original);
  auto cleared = saveLeadingTag(stream.stream(), GenericTag(TagFormat::Id3v2), WriteSettings());
  EXPECT_EQ(cleared ? "" : cleared.error().text(), EngineError::fakeTag().text());
  EXPECT_EQ(stream.bytes(), original);
  // A new tag in front keeps the damaged bytes as they were.
  ASSERT_TRUE(saveLeadingTag(stream.stream(), titled("New"), WriteSettings()).ok());
}

TEST(Id3v2LeadingTag, AFailedSaveLeavesTheStreamUnchanged) {
  Bytes original = cat({tag(4, frame(4, "TIT2", utf8("Old"))), kAudio});
  GenericTag unwritable(TagFormat::Id3v2);
  // A Year item is what makes this tag impossible to write here; the stream itself is in order.
  unwritable.push(TagItem::makeText(ItemKey::known(ItemId::Year), "2004"));
  testing::SaveTarget stream(original);
  EXPECT_FALSE(saveLeadingTag(stream.stream(), unwritable, WriteSettings()).ok());
  EXPECT_EQ(stream.bytes(), original);

  // Keeps the ten header bytes and four of the body, so the old tag claims more than the stream
  // has. Its end cannot be found, and the save has to fail even though the new tag is fine.
  Bytes truncated(original.begin(), original.begin() + 14);
  testing::SaveTarget cut(truncated);
  EXPECT_FALSE(saveLeadingTag(cut.stream(), titled("New"), WriteSettings()).ok());
  EXPECT_EQ(cut.bytes(), truncated);
}

}  // namespace
}  // namespace tagsmith::id3v2
