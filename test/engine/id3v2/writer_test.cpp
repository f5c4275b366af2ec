/*
 * Pins down the exact bytes the ID3v2 encoder produces, and the errors it returns for items it
 * cannot write. Some tests build a GenericTag from items and encode it; others start from
 * hand-made tag bytes, decode them and encode the result, to see what survives a round trip.
 * Written tags are then split into frames by framesOf or bodyOf and compared with expected bodies
 * spelled out byte by byte. Where a failure is expected, encode or decode is called directly,
 * because the encoded and decoded helpers record a failure as a test error.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "engine/base/byte_reader.hpp"
#include "engine/id3v2/id3v2.hpp"
#include "engine/id3v2/tag_builder.hpp"
#include "engine/id3v2/tag_summary.hpp"

namespace tagsmith::id3v2 {
namespace {

using namespace std::string_view_literals;
using namespace testing::id3v2;

// Default settings, under which a tag with frames ends in 1024 zero bytes of padding.
const WriteSettings kSettings;

// A frame as it lies in the tag: the body still starts with its encoding byte or, for a flagged
// frame, with the extra bytes the flags announce. The defaulted comparison covers flags too, and
// comparing vectors of these also checks frame order.
struct WrittenFrame {
  std::string id;
  uint16_t flags;
  Bytes body;
  bool operator==(const WrittenFrame&) const = default;
};

// The frames of a written tag, read the simple way a version 2.4 writer's output allows.
std::vector<WrittenFrame> framesOf(const Bytes& written) {
  std::vector<WrittenFrame> frames;
  ByteReader reader(written);
  // The ten header bytes are skipped unchecked; the padding test compares them in full.
  reader.skip(10);
  // A frame header takes ten bytes, so fewer left over cannot hold a frame. A zero where an id
  // should start marks padding; without that test the padding would be read as a run of empty
  // frames. The length is tested first, so the byte is there to look at.
  while (reader.remaining() >= 10 && reader.data()[reader.position()] != 0) {
    std::string id(reader.text(4));
    uint32_t size = reader.synchsafe32();
    uint16_t flags = reader.u16be();
    auto body = reader.bytes(size);
    frames.push_back({id, flags, Bytes(body.begin(), body.end())});
  }
  EXPECT_TRUE(reader.ok());
  return frames;
}

// Gives the first frame with this id. Where an id repeats, as COMM does, later frames are ignored,
// so use framesOf when all of them matter.
std::optional<Bytes> bodyOf(const Bytes& written, std::string_view id) {
  for (WrittenFrame& f : framesOf(written)) {
    if (f.id == id) return f.body;
  }
  return std::nullopt;
}

// An empty result can also mean a tag without frames, so the failed expectation is what tells an
// error apart. EXPECT is used because ASSERT needs a function returning void.
Bytes encoded(const GenericTag& tag) {
  auto result = encode(tag, kSettings);
  EXPECT_TRUE(result.ok()) << result.error().text();
  return result ? std::move(result).value() : Bytes();
}

// Falls back to an empty tag on failure, so callers that index items() must supply bytes known to
// yield items.
GenericTag decoded(const Bytes& bytes) {
  auto result = decode(bytes);
  EXPECT_TRUE(result.ok()) << result.error().text();
  return result ? std::move(result).value() : GenericTag(TagFormat::Id3v2);
}

TagItem textItem(ItemKey key, std::string text) {
  return TagItem::makeText(std::move(key), std::move(text));
}
TagItem known(ItemId id, std::string text) {
  return textItem(ItemKey::known(id), std::move(text));
}
TagItem custom(std::string key, std::string text) {
  return textItem(ItemKey::customKey(std::move(key)), std::move(text));
}

// Items are pushed in the order given, which matters because frame order follows it.
GenericTag tagOf(std::vector<TagItem> items, std::vector<Picture> pictures = {}) {
  GenericTag tag(TagFormat::Id3v2);
  for (TagItem& item : items) tag.push(std::move(item));
  tag.pictures() = std::move(pictures);
  return tag;
}

TEST(Id3v2Writing, WritesVersion24WithUtf8FramesAndPadding) {
  GenericTag tag =
      tagOf({known(ItemId::Title, "\xC3\x9Cn\xC3\xAF"), known(ItemId::Comment, "Nice"),
             known(ItemId::Artists, "A, B")},
            {Picture{3, MimeType::known(MimeKind::Jpeg), "cover", {0xFF, 0xD8, 0xFF}}});
  // Literals holding zero bytes need the sv suffix, or they would end at the first zero. "\x03" is
  // split from a following hex digit, as in "ARTISTS", because a hex escape swallows every hex
  // digit after it. Artists has no frame of its own here and becomes user text.
  Bytes frames =
      cat({frame(4, "TIT2", str("\x03\xC3\x9Cn\xC3\xAF")), frame(4, "COMM", str("\x03XXX\0Nice"sv)),
           frame(4, "TXXX",
                 str("\x03"
                     "ARTISTS\0A, B"sv)),
           frame(4, "APIC",
                 str("\x03image/jpeg\0\x03"
                     "cover\0\xFF\xD8\xFF"sv))});
  // The frames take 16, 19, 23 and 32 bytes including their ten-byte headers. The size bytes
  // written out below hold only for this sum, so the test stops here if it changes.
  ASSERT_EQ(frames.size(), 90u);
  // 90 bytes of frames and 1024 of padding: 1114 as a synchsafe size is 00 00 08 5A.
  Bytes want = cat({str("ID3\x04\x00\x00\x00\x00\x08\x5A"sv), frames, Bytes(1024, 0)});
  EXPECT_EQ(encoded(tag), want);
}

// An item with empty text makes no frame, and with no frames there is neither header nor padding.
TEST(Id3v2Writing, ATagWithoutFramesEncodesToNothing) {
  EXPECT_TRUE(encoded(GenericTag(TagFormat::Id3v2)).empty());
  EXPECT_TRUE(encoded(tagOf({known(ItemId::TrackNumber, "")})).empty());
}

// The expected text leaves out the encoding byte; nullopt means that no TRCK frame may appear.
struct PairCase {
  const char* name;
  std::vector<TagItem> items;
  std::optional<std::string_view> trck;
};

// Number and total are separate items but share one frame, whatever their order. A total without a
// number gets 0 in front, a second number is dropped, and raw TRCK text stands in for the number
// only when no number item exists.
TEST(Id3v2Writing, TrackNumberAndTotalMakeOneFrame) {
  const PairCase cases[] = {
      {"number and total",
       {known(ItemId::TrackNumber, "3"), known(ItemId::TrackTotal, "12")},
       "3/12"},
      {"total first", {known(ItemId::TrackTotal, "12"), known(ItemId::TrackNumber, "3")}, "3/12"},
      {"number alone", {known(ItemId::TrackNumber, "3")}, "3"},
      {"total alone", {known(ItemId::TrackTotal, "12")}, "0/12"},
      {"first of each", {known(ItemId::TrackNumber, "3"), known(ItemId::TrackNumber, "4")}, "3"},
      {"neither", {known(ItemId::Title, "T")}, std::nullopt},
      {"kept number text", {custom("TRCK", "A1"), known(ItemId::TrackTotal, "12")}, "A1/12"},
      {"number replaces kept text", {custom("TRCK", "A1"), known(ItemId::TrackNumber, "2")}, "2"},
  };
  for (const PairCase& c : cases) {
    std::optional<Bytes> body = bodyOf(encoded(tagOf(c.items)), "TRCK");
    std::optional<Bytes> want;
    // Prefixes the UTF-8 encoding byte, so "3/12" becomes 03 33 2F 31 32.
    if (c.trck) want = cat({{3}, str(*c.trck)});
    EXPECT_EQ(body, want) << c.name;
  }
  // Disc items follow the same pairing in TPOS, again with the total given first.
  Bytes disc = encoded(tagOf({known(ItemId::DiscTotal, "2"), known(ItemId::DiscNumber, "1")}));
  EXPECT_EQ(bodyOf(disc, "TPOS"), str("\x03"
                                      "1/2"));
}

// Comments share a frame only when both language and description match. So "x" and "y" merge at
// the place of "x", although other items lie between them, while the "deu" and "note" comments get
// frames of their own. An unset language is written as XXX, and the genre "(17)" stays literal
// text.
TEST(Id3v2Writing, ItemsOfOneFrameShareItInTheOrderFirstSeen) {
  TagItem otherComment = known(ItemId::Comment, "z");
  otherComment.language = "deu";
  TagItem described = known(ItemId::Comment, "d");
  described.description = "note";
  GenericTag tag = tagOf({known(ItemId::Artist, "A"), known(ItemId::Comment, "x"), otherComment,
                          known(ItemId::Artist, "B"), described, known(ItemId::Comment, "y"),
                          known(ItemId::Genre, "Rock"), known(ItemId::Genre, "(17)")});
  std::vector<WrittenFrame> want = {
      {"TPE1", 0,
       str("\x03"
           "A\0B"sv)},
      {"COMM", 0, str("\x03XXX\0x\0y"sv)},
      {"COMM", 0,
       str("\x03"
           "deu\0z"sv)},
      {"COMM", 0, str("\x03XXXnote\0d"sv)},
      {"TCON", 0, str("\x03Rock\0(17)"sv)},
  };
  EXPECT_EQ(framesOf(encoded(tag)), want);
}

// User text and comments alternate, giving 200000 frames with distinct descriptions; comparing
// each with all earlier ones would take about 20 billion steps.
TEST(Id3v2Writing, ATagOfManyDistinctFramesKeepsThemAllInOrder) {
  // Enough frames that planning them by scanning the ones before would hang.
  constexpr size_t kCount = 100000;
  GenericTag tag(TagFormat::Id3v2);
  for (size_t i = 0; i < kCount; ++i) {
    TagItem comment = known(ItemId::Comment, "c");
    comment.description = std::to_string(i);
    tag.push(custom("user " + std::to_string(i), "u"));
    tag.push(std::move(comment));
  }
  std::vector<WrittenFrame> frames = framesOf(encoded(tag));
  // Must stop the test on a mismatch, since the lines below index from the expected count.
  ASSERT_EQ(frames.size(), 2 * kCount);
  EXPECT_EQ(frames[2 * kCount - 2].body, str("\x03user 99999\0u"sv));
  EXPECT_EQ(frames[2 * kCount - 1].body, str("\x03XXX99999\0c"sv));
}

// A custom key is used as a frame id only if it has the form of one, and case counts: "tit2"
// becomes a TXXX description, while "TCOM" becomes a frame. URL frames carry no encoding byte and
// are Latin-1, so the two UTF-8 bytes C3 A9 shrink to E9.
TEST(Id3v2Writing, KeysThatAreNotFrameIdsBecomeUserText) {
  Bytes written = encoded(tagOf({custom("MusicBrainz Album Id", "x"), custom("tit2", "lower"),
                                 custom("TCOM", "Bach"), custom("WOAR", "http://\xC3\xA9")}));
  std::vector<WrittenFrame> want = {
      {"TXXX", 0, str("\x03MusicBrainz Album Id\0x"sv)},
      {"TXXX", 0, str("\x03tit2\0lower"sv)},
      {"TCOM", 0,
       str("\x03"
           "Bach")},
      {"WOAR", 0, str("http://\xE9")},
  };
  EXPECT_EQ(framesOf(written), want);
}

struct ErrorCase {
  const char* name;
  TagItem item;
  std::string want;
};

TEST(Id3v2Writing, ItemsThatCannotBeWrittenFailWithTheirMessage) {
  TagItem shortLanguage = known(ItemId::Comment, "c");
  shortLanguage.language = "en";
  // Three bytes but only two characters, so a check of byte length alone would accept it.
  TagItem wideLanguage = known(ItemId::Comment, "c");
  wideLanguage.language = "\xC3\xA9n";
  // TIT2 takes text, so a binary value must be refused rather than written as it is.
  TagItem binaryTitle = known(ItemId::Title, "");
  binaryTitle.kind = ValueKind::Binary;
  binaryTitle.binary = {1, 2, 3};
  TagItem binaryCustom = binaryTitle;
  binaryCustom.key = ItemKey::customKey("My Data");

  const ErrorCase cases[] = {
      {"no place", known(ItemId::Year, "2004"), "ID3v2: Unsupported frame ID for item key Year"},
      {"short language", shortLanguage,
       "ID3v2: Invalid frame language found: en (expected 3 ascii characters)"},
      {"non-ascii language", wideLanguage,
       "ID3v2: Invalid frame language found: \xC3\xA9n (expected 3 ascii characters)"},
      {"text for a binary frame", custom("USLT", "la"),
       "ID3v2: Attempted to write an invalid frame. ID: \"USLT\", Value: \"la\""},
      {"binary title", binaryTitle,
       "ID3v2: Attempted to write an invalid frame. ID: \"TIT2\", Value: \"<3 bytes of binary "
       "data>\""},
      {"binary without a frame id", binaryCustom,
       "ID3v2: Attempted to write an invalid frame. ID: \"My Data\", Value: \"<3 bytes of binary "
       "data>\""},
      {"url outside latin-1", custom("WOAR", "http://\xE2\x86\x92"),
       "ID3v2 URL frames must be Latin-1"},
      {"empty url", custom("WOAR", ""), "ID3v2: Frame `WOAR` is empty"},
      {"invalid utf-8", known(ItemId::Title, "\xFFx"),
       "invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const ErrorCase& c : cases) {
    auto result = encode(tagOf({c.item}), kSettings);
    // The placeholder makes an unexpected success show up as a mismatch instead of reading a
    // missing error.
    EXPECT_EQ(result ? "(encoded)" : result.error().text(), c.want) << c.name;
  }
}

// A missing MIME type or description still needs its terminating zero, or the fields after it
// would shift. The first body is encoding 03, empty MIME 00, type 21 as 15, empty description 00,
// data 01. An absent description and an empty one give the same bytes.
TEST(Id3v2Writing, PicturesWithoutMimeOrDescriptionWriteEmptyStrings) {
  Bytes written = encoded(tagOf({}, {Picture{21, MimeType::none(), std::nullopt, {1}},
                                     Picture{0, MimeType::other("image/webp"), "", {2}}}));
  std::vector<WrittenFrame> want = {{"APIC", 0, str("\x03\0\x15\0\x01"sv)},
                                    {"APIC", 0, str("\x03image/webp\0\0\0\x02"sv)}};
  EXPECT_EQ(framesOf(written), want);
}

// Binary bodies must come back byte for byte, though the tag moves from version 2.3 to 2.4. The
// two text frames are re-encoded, so their encoding byte goes from 0 to 3. A user text described
// as "TIT2" must stay TXXX and not turn into a title.
TEST(Id3v2Writing, UnknownAndBinaryFramesRoundTripUnchanged) {
  Bytes priv = str("owner\0\x01\x02\xFF"sv);
  Bytes geob = str("\0application/x\0file.bin\0desc\0\x00\x01\x02"sv);
  Bytes uslt =
      str("\x01"
          "eng\xFF\xFE\0\0\xFF\xFEl\0a\0"sv);
  Bytes ufid = str("http://musicbrainz.org\0id-1"sv);
  Bytes wxxx = str("\0site\0http://x"sv);
  Bytes popm = str("a@b\0\xFF\0\0\0\x05"sv);
  Bytes source =
      tag(3, cat({frame(3, "PRIV", priv), frame(3, "GEOB", geob), frame(3, "USLT", uslt),
                  frame(3, "UFID", ufid), frame(3, "WXXX", wxxx), frame(3, "POPM", popm),
                  frame(3, "TXXX", latin1("TIT2\0user"sv)), frame(3, "TRCK", latin1("A1/12"))}));
  GenericTag first = decoded(source);
  Bytes written = encoded(first);
  std::vector<WrittenFrame> want = {
      {"PRIV", 0, priv},
      {"GEOB", 0, geob},
      {"USLT", 0, uslt},
      {"UFID", 0, ufid},
      {"WXXX", 0, wxxx},
      {"POPM", 0, popm},
      {"TXXX", 0, str("\x03TIT2\0user"sv)},
      {"TRCK", 0,
       str("\x03"
           "A1/12")},
  };
  EXPECT_EQ(framesOf(written), want);
  // Reading the output again must give the same items, which equal frame bytes alone would not
  // show.
  EXPECT_EQ(summary(decoded(written)), summary(first));
}

TEST(Id3v2Writing, DescribedCommentsAreWrittenBackAsTheyWereReadUntilTheyChange) {
  // iTunes's own comments, in Latin-1 and UTF-16, beside a plain one.
  Bytes norm =
      str("\0eng"
          "iTunNORM\0 0000044E 00000000 000029A8"sv);
  // In UTF-16 the description and the value each have their own byte order mark, and the
  // terminator between them is two zero bytes.
  Bytes smpb = cat({str("\x01"
                        "eng"sv),
                    testing::id3v2::utf16le(u"iTunSMPB"), str("\0\0"sv),
                    testing::id3v2::utf16le(u" 00000000 00000210")});
  Bytes plain = str("\0eng\0Plain"sv);
  Bytes twoValues = str("\0XXXtwo\0a\0b"sv);
  GenericTag read = decoded(tag(3, cat({frame(3, "COMM", norm), frame(3, "COMM", smpb),
                                        frame(3, "COMM", plain), frame(3, "COMM", twoValues)})));
  // Described comments keep their original encoding and their several values; the plain one has no
  // description and is rewritten as UTF-8.
  std::vector<WrittenFrame> want = {
      {"COMM", 0, norm},
      {"COMM", 0, smpb},
      {"COMM", 0,
       str("\x03"
           "eng\0Plain"sv)},
      {"COMM", 0, twoValues},
  };
  EXPECT_EQ(framesOf(encoded(read)), want);

  // An item changed, or one more value for the frame: the frame is made anew.
  GenericTag changed = read;
  changed.items()[0].text = " 0000044F";
  GenericTag added = read;
  // The copy keeps the language and description of the first comment, so the new value joins that
  // frame as a second, zero-separated value.
  TagItem more = added.items()[0];
  more.text = "more";
  added.push(more);
  EXPECT_EQ(bodyOf(encoded(changed), "COMM"), str("\x03"
                                                  "eng"
                                                  "iTunNORM\0 0000044F"sv));
  EXPECT_EQ(bodyOf(encoded(added), "COMM"), str("\x03"
                                                "eng"
                                                "iTunNORM\0 0000044E 00000000 000029A8\0more"sv));
  EXPECT_EQ(summary(decoded(encoded(read))), summary(read));
}

TEST(Id3v2Writing, EncryptedFramesAreWrittenBackEncrypted) {
  Bytes v24 = cat({{0x90}, {0x81}, synchsafe(300), str("cipher")});  // group, method, length
  // 0x004D is 0x40 grouping, 0x08 compression, 0x04 encryption and 0x01 length, matching the
  // group, method and length bytes in front of the data.
  Bytes written = encoded(decoded(tag(4, frame(4, "TALB", v24, 0x004D))));
  // Unsynchronisation is undone, the flags left are grouping, compression, encryption and length.
  std::vector<WrittenFrame> want = {{"TALB", 0x004D, v24}};
  EXPECT_EQ(framesOf(written), want);

  // Version 2.3 puts a plain size before the method byte, while 2.4 puts the method first and then
  // a synchsafe length. For 300 the size changes from 00 00 01 2C to 00 00 02 2C, and flags 0x00C0
  // become 0x000D, which adds the length flag.
  Bytes v23 = cat({be32(300), {0x82}, str("cipher")});  // compressed and encrypted
  Bytes fromV23 = encoded(decoded(tag(3, frame(3, "TIT2", v23, 0x00C0))));
  want = {{"TIT2", 0x000D, cat({{0x82}, synchsafe(300), str("cipher")})}};
  EXPECT_EQ(framesOf(fromV23), want);

  // A method symbol outside 0x80 to 0xF0 is not written.
  GenericTag bad = decoded(tag(4, frame(4, "TALB", v24, 0x004D)));
  // Index 0 holds the group byte, so index 1 is the method; 0x10 is the 16 in the message.
  bad.items()[0].formatData[1] = 0x10;
  auto result = encode(bad, kSettings);
  EXPECT_EQ(result ? "" : result.error().text(),
            "ID3v2: Attempted to write an encrypted frame with an invalid method symbol (16)");
}

TEST(Id3v2Writing, ChapterFramesFromVersion23GetVersion24SubFrames) {
  // With its encoding byte the body is 201 bytes, 00 00 01 49 as synchsafe. Sizes below 128 look
  // the same in both forms and would not reveal a missed conversion.
  std::string longTitle(200, 'a');  // its size differs as plain (00 00 00 C9) and synchsafe
  Bytes times = cat({be32(0), be32(5000), be32(0xFFFFFFFF), be32(0xFFFFFFFF)});
  Bytes chap23 = cat({str("ch1\0"sv), times, frame(3, "TIT2", latin1(longTitle)),
                      frame(3, "TYER", latin1("2004")), frame(3, "RVAD", {1, 2})});
  Bytes ctoc23 = cat({str("toc\0\x03\x01"
                          "ch1\0"sv),
                      frame(3, "TIT2", latin1("Contents"))});
  Bytes written =
      encoded(decoded(tag(3, cat({frame(3, "CTOC", ctoc23), frame(3, "CHAP", chap23)}))));

  // Sub-frame text keeps its Latin-1 encoding, TYER becomes TDRC, and RVAD is dropped. The element
  // id and the four time and offset values are copied unchanged.
  Bytes chap24 = cat({str("ch1\0"sv), times, frame(4, "TIT2", latin1(longTitle)),
                      frame(4, "TDRC", latin1("2004"))});
  Bytes ctoc24 = cat({str("toc\0\x03\x01"
                          "ch1\0"sv),
                      frame(4, "TIT2", latin1("Contents"))});
  std::vector<WrittenFrame> want = {{"CTOC", 0, ctoc24}, {"CHAP", 0, chap24}};
  EXPECT_EQ(framesOf(written), want);
  // A version 2.4 chapter is kept as it is.
  EXPECT_EQ(framesOf(encoded(decoded(written))), want);
}

// The inputs are an element id without its ending zero, two bytes where 16 of times and offsets
// belong, and a sub-frame that claims 100 bytes but has two. Only the last is checked for its
// exact error.
TEST(Id3v2Writing, DamagedChapterFramesFailCleanly) {
  Bytes noElementEnd = str("ch1");
  Bytes shortTimes = str("ch1\0\x01\x02"sv);
  Bytes badSubFrame =
      cat({str("ch1\0"sv), Bytes(16, 0), str("TIT2"), be32(100), {0, 0}, latin1("x")});
  EXPECT_FALSE(decode(tag(3, frame(3, "CHAP", noElementEnd))).ok());
  EXPECT_FALSE(decode(tag(3, frame(3, "CHAP", shortTimes))).ok());
  auto result = decode(tag(3, frame(3, "CHAP", badSubFrame)));
  EXPECT_EQ(result ? "" : result.error().text(), EngineError::sizeMismatch().text());
}

TEST(Id3v2Writing, SizesThatDoNotFitFail) {
  WriteSettings hugePadding;
  // This is the largest value 28 synchsafe bits can hold, so the 12-byte title frame on top pushes
  // the tag size past the limit.
  hugePadding.preferredPadding = 0x0FFFFFFF;
  auto result = encode(tagOf({known(ItemId::Title, "T")}), hugePadding);
  EXPECT_EQ(result ? "" : result.error().text(), EngineError::tooMuchData().text());
}

}  // namespace
}  // namespace tagsmith::id3v2
