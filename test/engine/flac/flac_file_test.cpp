/*
 * Checks reading and saving of FLAC metadata against fixtures and against streams put together by
 * the byte builders. Bytes go through mustRead to a TaggedAudioFile, comments picks the Vorbis tag
 * out of it, and a test hands that tag, edited or not, to mustSave together with the bytes it came
 * from. The saved bytes are then taken apart with layoutOf, blockTypes and audioOf, or read back
 * and compared as text. The helpers record a failed step and return an empty value, so a broken
 * read shows up first in the helper and then in the comparisons behind it.
 */
#include "engine/flac/flac_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/file_type.hpp"
#include "engine/flac/flac_builder.hpp"
#include "engine/model/item_keys.hpp"
#include "engine/model/picture_block.hpp"
#include "engine/support/save_target.hpp"
#include "engine/support/tagged_bytes.hpp"
#include "engine/vorbis/base64.hpp"
#include "engine/vorbis/vorbis_comments.hpp"

namespace tagsmith::flac {
namespace {

using tagsmith::testing::fixture;
using tagsmith::testing::readBytes;

using namespace tagsmith::testing::flac;

// Uses EXPECT because the ASSERT macros of GoogleTest cannot be used in a function that returns a
// value. On failure the caller gets a FLAC file without tags and goes on, so tests that index into
// tags check the count with ASSERT first.
TaggedAudioFile mustRead(const Bytes& bytes) {
  auto file = readBytes(bytes);
  EXPECT_TRUE(file) << file.error().text();
  return file ? std::move(*file) : TaggedAudioFile{AudioFileType::Flac, {}, {}};
}

// Runs the save on a SaveTarget and returns what it holds afterwards. TRY passes a failure of
// saveTag on to the caller, so the bytes come back after a successful save alone.
EngineResult<Bytes> saved(const Bytes& bytes, const GenericTag& tag) {
  testing::SaveTarget stream(bytes);
  TRY(saveTag(tag, stream.stream(), WriteSettings{}));
  return stream.bytes();
}

// A failed save yields empty bytes here, which no longer start with the stream marker, so a
// following layoutOf or mustRead reports a second failure.
Bytes mustSave(const Bytes& bytes, const GenericTag& tag) {
  auto out = saved(bytes, tag);
  EXPECT_TRUE(out) << out.error().text();
  return out ? *out : Bytes();
}

// Locates the blocks with the same locateMetadata the engine offers, not with a parser of the
// test's own. A failure gives a default layout.
MetadataLayout layoutOf(const Bytes& bytes) {
  MemoryStream stream(bytes);
  auto layout = locateMetadata(stream);
  EXPECT_TRUE(layout) << layout.error().text();
  return layout ? *layout : MetadataLayout{};
}

// Gives the block types in stream order. The types are 0 for STREAMINFO, 1 padding, 2 application,
// 3 seek table, 4 Vorbis comment, 5 cue sheet and 6 picture.
std::vector<int> blockTypes(const Bytes& bytes) {
  std::vector<int> types;
  for (const MetadataBlock& block : layoutOf(bytes).blocks) types.push_back(block.type);
  return types;
}

// Takes everything from the end of the last metadata block on, so two files compare equal here
// even if their audio starts at different offsets.
Bytes audioOf(const Bytes& bytes) {
  return Bytes(bytes.begin() + std::ptrdiff_t(layoutOf(bytes).end), bytes.end());
}

// Flattens the items to "name=text" lines in tag order, which lets one comparison cover names,
// values and order together. Pictures are not part of the result.
std::vector<std::string> texts(const GenericTag& tag) {
  std::vector<std::string> out;
  for (const TagItem& item : tag.items()) {
    // An item with a known id is shown by that id's name, one without by its custom name, so a
    // field that is mapped wrongly changes its line.
    out.push_back((item.key.id ? std::string(itemIdName(*item.key.id)) : item.key.custom) + "=" +
                  item.text);
  }
  return out;
}

// Returns a reference, so callers that hold just a temporary file copy the tag or use it within
// the same expression. The fallback is static because a local one would be gone on return. This
// name hides the builder function of the same name, which is why the builder is called as
// testing::flac::comments.
const GenericTag& comments(const TaggedAudioFile& file) {
  static const GenericTag kNone(TagFormat::VorbisComments);
  const GenericTag* tag = primaryTag(file);
  EXPECT_NE(tag, nullptr);
  return tag ? *tag : kNone;
}

TEST(FlacRead, MetaflacFieldsAndPictureBlocksMakeOneTag) {
  TaggedAudioFile file = mustRead(fixture("flac-metaflac-tags.flac"));
  EXPECT_EQ(file.type, AudioFileType::Flac);
  ASSERT_EQ(file.tags.size(), 1u);
  EXPECT_EQ(texts(comments(file)),
            (std::vector<std::string>{
                "EncoderSoftware=reference libFLAC 1.4.2 20221022",
                "Title=M\u00e9taflac title \u2603", "Artist=First Artist", "Artist=Second Artist",
                "Album=Flac Album", "RecordingDate=2004", "TrackNumber=5", "TrackTotal=9",
                "DiscNumber=1", "DiscTotal=2", "Genre=Jazz", "Comment=lower-case name"}));
  // Picture blocks are separate from the comment block in the stream, yet they end up in the same
  // tag as the fields. The size is asserted before the two elements are indexed.
  const auto& pictures = comments(file).pictures();
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(pictures[0],
            (Picture{3, MimeType::known(MimeKind::Png), "front", fixture("cover-front.png")}));
  EXPECT_EQ(pictures[1],
            (Picture{4, MimeType::known(MimeKind::Jpeg), "back", fixture("cover-back.jpg")}));
  // The rate and the channel count come from the fixture's STREAMINFO block.
  EXPECT_EQ(file.properties.sampleRate, 22050u);
  EXPECT_EQ(file.properties.channels, 1);
  EXPECT_NEAR(file.properties.durationSeconds * 1000, 1000, 1);
}

TEST(FlacRead, StreamInfoGivesTheProperties) {
  // 44100 Hz mono of 16 bits; the bit rate counts the frames after the metadata.
  TaggedAudioFile file = mustRead(stream({{0, streamInfo(44100, 22050)}}, audio(6250)));
  // 22050 samples at 44100 Hz last half a second.
  EXPECT_NEAR(file.properties.durationSeconds, 0.5, 1e-9);
  // 6250 audio bytes are 50000 bits; over 0.5 s that makes 100000 bits per second, or 100 kbps.
  // Counting the metadata bytes as well would give a higher figure.
  EXPECT_EQ(file.properties.bitrateKbps, 100u);
  // STREAMINFO holds the sample size minus one: the builder stores 15 and the reader has to add
  // one.
  EXPECT_EQ(file.properties.bitsPerSample, 16);
  EXPECT_EQ(file.properties.codec, "FLAC");
  EXPECT_EQ(file.properties.lossless, true);
  // A total of 0 samples: the encoder did not know the length.
  TaggedAudioFile unknown = mustRead(stream({{0, streamInfo(44100, 0)}}));
  // Without a length there is no duration to divide by, so the bit rate is reported as 0 too
  // although audio bytes follow.
  EXPECT_EQ(unknown.properties.durationSeconds, 0);
  EXPECT_EQ(unknown.properties.bitrateKbps, 0u);
}

TEST(FlacRead, ALeadingId3v2TagComesFirstInTheList) {
  TaggedAudioFile file = mustRead(fixture("flac-id3v2.flac"));
  EXPECT_EQ(file.type, AudioFileType::Flac);
  ASSERT_EQ(file.tags.size(), 2u);
  EXPECT_EQ(file.tags[0].format(), TagFormat::Id3v2);
  EXPECT_EQ(file.tags[0].find(ItemId::Title)->text, "ID3 title before fLaC");
  EXPECT_EQ(file.tags[1].format(), TagFormat::VorbisComments);
  // comments still finds the Vorbis tag although it is second in the list, so the primary tag is
  // chosen by its format and not by its position.
  EXPECT_EQ(comments(file).find(ItemId::Title)->text, "M\u00e9taflac title \u2603");
}

TEST(FlacRead, PictureBlocksWithoutACommentBlockStillMakeATag) {
  // A picture without a description: the encoded block holds an empty one, and it has to come back
  // as nullopt for the comparison below to hold.
  Picture picture{3, MimeType::known(MimeKind::Gif), std::nullopt, str("GIF89a-data")};
  Bytes bytes =
      stream({{0, streamInfo()}, {6, encodePictureBlock(picture).value()}, {6, {1, 2, 3}}});
  // The second picture block has three bytes, too few even for its first four-byte field. It costs
  // the file that picture but does not fail the read.
  TaggedAudioFile file = mustRead(bytes);
  ASSERT_EQ(file.tags.size(), 1u);
  EXPECT_TRUE(comments(file).items().empty());
  EXPECT_EQ(comments(file).pictures(), std::vector<Picture>{picture}) << "the bad block is dropped";

  // STREAMINFO and padding alone produce no tag at all, not an empty one.
  EXPECT_TRUE(mustRead(stream({{0, streamInfo()}, padding(10)})).tags.empty());
}

// A picture block is read in two parts, the fields in front of the data and then the data; blocks
// whose fields are long, whose data runs past the block or that hold bytes after the data read as
// they would whole.
TEST(FlacRead, PictureBlocksReadAsWholeBlocksWouldWhateverTheirFieldsTake) {
  // A description of 3000 bytes and 70000 bytes of data make both parts of the block long.
  Picture longDescription{3, MimeType::known(MimeKind::Jpeg), std::string(3000, 'd'),
                          Bytes(70000, 0x5a)};
  Picture small{4, MimeType::known(MimeKind::Png), "back", str("PNG")};
  Bytes overrun = encodePictureBlock(small).value();
  // The encoded block ends with a four-byte big-endian data size and then the data. With "PNG" as
  // data the tail is 0, 0, 0, 3, 'P', 'N', 'G', so the fourth byte from the end is the low size
  // byte, and 3 becomes 127.
  overrun[overrun.size() - 4] = 0x7f;  // the data's size byte: far more than the block holds
  Bytes trailing = encodePictureBlock(small).value();
  // The builder takes the block length from the body, so the four extra bytes lie inside the block
  // but behind the data its size field announces.
  trailing.insert(trailing.end(), {1, 2, 3, 4});
  Bytes bytes = stream({{0, streamInfo()},
                        {6, encodePictureBlock(longDescription).value()},
                        {6, overrun},
                        {6, trailing}});
  TaggedAudioFile file = mustRead(bytes);
  // The overrunning block is dropped and the blocks on both sides of it survive in their order, so
  // a bad picture does not disturb where the next block is looked for.
  EXPECT_EQ(comments(file).pictures(), (std::vector<Picture>{longDescription, small}));
  // The same blocks as one whole block each decode the same way.
  EXPECT_FALSE(decodePictureBlock(overrun));
  EXPECT_EQ(decodePictureBlock(trailing).value(), small);
}

TEST(FlacRead, APictureFieldInTheCommentBlockIsReadAndSavedAsABlock) {
  Picture picture{5, MimeType::known(MimeKind::Png), "leaflet", {9, 9}};
  // The field value is the base64 text of a whole picture block body, the same bytes that a block
  // of type 6 would hold.
  std::string field =
      "METADATA_BLOCK_PICTURE=" + vorbis::base64Encode(encodePictureBlock(picture).value());
  Bytes bytes = stream({{0, streamInfo()}, {4, testing::flac::comments("v", {field, "A=b"})}});
  TaggedAudioFile file = mustRead(bytes);
  EXPECT_EQ(comments(file).pictures(), std::vector<Picture>{picture});

  Bytes out = mustSave(bytes, comments(file));
  // The picture moves out of the comment block into a block of its own right behind it, and
  // padding ends the metadata.
  EXPECT_EQ(blockTypes(out), (std::vector<int>{0, 4, 6, 1}));
  MemoryStream stream(out);
  auto layout = locateMetadata(stream);
  ASSERT_TRUE(layout);
  // Index 1 is the comment block, as the type list above shows. The body is read without its block
  // header.
  auto body = stream.readVectorAt(layout->blocks[1].bodyOffset(), layout->blocks[1].length);
  ASSERT_TRUE(body);
  // Comparing the whole body shows that the picture field is gone, that the count fell from two to
  // one and that the vendor "v" stayed.
  EXPECT_EQ(*body, testing::flac::comments("v", {"A=b"}));
  EXPECT_EQ(comments(mustRead(out)).pictures(), std::vector<Picture>{picture});
}

TEST(FlacRead, StructuralFaultsFailWithTheFlacMessages) {
  Bytes comment = testing::flac::comments("", {});
  Bytes shortInfo = streamInfo();
  // One byte short of the 18 that hold the block sizes, the frame sizes and the packed rate,
  // channels, sample size and total: 2 + 2 + 3 + 3 + 8.
  shortInfo.resize(17);
  struct Case {
    std::string name;
    Bytes bytes;
    std::string message;
    bool structural = true;  // a save walks the blocks too and fails the same way
  };
  // Each case has one fault and the full message expected for it. An empty frames argument leaves
  // out the audio, so nothing behind the last block can be mistaken for more metadata.
  const Case cases[] = {
      {"no marker", cat({str("fLaX"), Bytes(40, 0)}), "Flac: File missing \"fLaC\" stream marker"},
      {"no blocks", str("fLaC"), "Flac: File missing mandatory STREAMINFO block"},
      {"padding first", stream({padding(34), {0, streamInfo()}}),
       "Flac: File missing mandatory STREAMINFO block"},
      {"short stream info", stream({{0, shortInfo}}),
       "Flac: File has an invalid STREAMINFO block size (< 18)"},
      {"two comment blocks", stream({{0, streamInfo()}, {4, comment}, padding(4), {4, comment}}),
       "Flac: Streams are only allowed one Vorbis Comments block per stream"},
      {"sample rate 0", stream({{0, streamInfo(0)}}), "Flac: Sample rate is 0", false},
      {"block past the end", stream({{0, streamInfo()}, padding(100)}, {}),
       "Encountered an invalid item size, either too big or too small to be valid"},
      {"no last block",
       [] {
         // Offset 4 is the first byte behind "fLaC": the flag 0x80 and type 0. Clearing it leaves
         // a valid STREAMINFO header that promises another block.
         Bytes b = stream({{0, streamInfo()}}, {});
         b[4] = 0;  // clear the last-block flag: the next header is missing
         return b;
       }(),
       "Encountered an invalid item size, either too big or too small to be valid"},
      {"bad comment block", stream({{0, streamInfo()}, {4, {1, 0, 0}}}),
       "Encountered an invalid item size, either too big or too small to be valid", false},
  };
  for (const Case& c : cases) {
    Bytes bytes = c.bytes;
    // The stream is 4 + 38 + 104 = 146 bytes long. Cutting 50 leaves 96, while the padding header
    // still says 100 bytes.
    if (c.name == "block past the end") bytes.resize(bytes.size() - 50);
    MemoryStream stream(bytes);
    auto file = readTaggedFile(stream, AudioFileType::Flac);
    ASSERT_FALSE(file) << c.name;
    EXPECT_EQ(file.error().text(), c.message) << c.name;

    // A save re-reads the structure and fails the same way, changing nothing.
    GenericTag tag(TagFormat::VorbisComments);
    tag.setItemText(ItemId::Title, "t");
    testing::SaveTarget target(bytes);
    auto result =
        kFlacFileCodec.saveTag(target.stream(), AudioFileType::Flac, tag, WriteSettings{});
    // The cases marked false concern what is inside a block, and the test makes no demand on how a
    // save treats them.
    if (c.structural) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().text(), c.message) << c.name;
      // The target must equal the input after the error, so the structure has to be checked before
      // the first write.
      EXPECT_EQ(target.bytes(), bytes) << c.name;
    }
  }
}

// These fixtures already hold their comment block in the form the writer produces, so reading and
// saving without an edit has nothing to change, padding included.
TEST(FlacSave, AnUnchangedSaveGivesBackTheSameBytes) {
  for (const char* name : {"flac-vendor-only.flac", "flac-no-padding.flac"}) {
    Bytes bytes = fixture(name);
    EXPECT_EQ(mustSave(bytes, comments(mustRead(bytes))), bytes) << name;
  }
}

// Fields are written under their own names, so "TRACKNUMBER=5/9" becomes two fields, TOTALDISCS
// becomes DISCTOTAL and "comment" COMMENT; everything else, the pictures included, stays.
TEST(FlacSave, AnUnchangedSaveOfOtherNamesKeepsEveryOtherByte) {
  Bytes bytes = fixture("flac-metaflac-tags.flac");
  TaggedAudioFile file = mustRead(bytes);
  Bytes out = mustSave(bytes, comments(file));
  ASSERT_EQ(out.size(), bytes.size());
  MetadataLayout before = layoutOf(bytes);
  MetadataLayout after = layoutOf(out);
  ASSERT_EQ(blockTypes(out), blockTypes(bytes));
  // Leaves out the last block, since padding takes up the difference when the comment block
  // changes size. Writing i + 1 on the left avoids subtracting from an unsigned size that could be
  // 0.
  for (size_t i = 0; i + 1 < before.blocks.size(); ++i) {
    if (before.blocks[i].type == 4) continue;
    // Each side uses offsets from its own layout, because a comment block of a new size shifts the
    // blocks behind it. The range starts at offset, not at bodyOffset(), so the block header is
    // compared as well.
    EXPECT_EQ(Bytes(out.begin() + std::ptrdiff_t(after.blocks[i].offset),
                    out.begin() + std::ptrdiff_t(after.blocks[i].end())),
              Bytes(bytes.begin() + std::ptrdiff_t(before.blocks[i].offset),
                    bytes.begin() + std::ptrdiff_t(before.blocks[i].end())))
        << "block " << i;
  }
  EXPECT_EQ(audioOf(out), audioOf(bytes));
  EXPECT_EQ(texts(comments(mustRead(out))), texts(comments(file)));
  // Once the names are in the written form, another save changes nothing.
  EXPECT_EQ(mustSave(out, comments(mustRead(out))), out);
}

TEST(FlacSave, AnEditThatFitsUsesThePaddingAndLeavesTheAudioInPlace) {
  Bytes bytes = fixture("flac-metaflac-tags.flac");
  GenericTag tag = comments(mustRead(bytes));
  // The longer title needs more room in the comment block, while the picture removed next gives
  // room back.
  tag.setItemText(ItemId::Title, std::string(500, 'x'));
  tag.pictures().pop_back();

  Bytes out = mustSave(bytes, tag);
  ASSERT_EQ(out.size(), bytes.size());
  // The metadata ends at the same offset as before, so the audio did not have to move.
  EXPECT_EQ(layoutOf(out).end, layoutOf(bytes).end);
  EXPECT_EQ(audioOf(out), audioOf(bytes));
  EXPECT_EQ(blockTypes(out), (std::vector<int>{0, 3, 4, 6, 1}));
  TaggedAudioFile back = mustRead(out);
  EXPECT_EQ(comments(back).find(ItemId::Title)->text, std::string(500, 'x'));
  EXPECT_EQ(comments(back).pictures().size(), 1u);
}

TEST(FlacSave, AnEditThatDoesNotFitGrowsOnceWithThePreferredPadding) {
  Bytes bytes = fixture("flac-no-padding.flac");
  GenericTag tag = comments(mustRead(bytes));
  tag.setItemText(ItemId::Title, "A longer title than before");

  Bytes out = mustSave(bytes, tag);
  MetadataLayout layout = layoutOf(out);
  // Asserted before back() is used, which is undefined on an empty vector.
  ASSERT_EQ(layout.blocks.size(), 4u);
  EXPECT_EQ(layout.blocks.back().type, 1);
  // The length is that of the padding body; its four-byte header comes on top.
  EXPECT_EQ(layout.blocks.back().length, 1024u);
  EXPECT_EQ(audioOf(out), audioOf(bytes));
  EXPECT_EQ(comments(mustRead(out)).find(ItemId::Title)->text, "A longer title than before");

  // The next small edit fits in that padding.
  tag.setItemText(ItemId::Title, "Short");
  // The title shrinks from 26 to 5 characters. For the file to keep its size, the 21 bytes set
  // free have to become padding.
  Bytes again = mustSave(out, tag);
  EXPECT_EQ(again.size(), out.size());
}

TEST(FlacSave, OtherBlocksAreKeptByteForByteInOrder) {
  Bytes application = cat({str("abcd"), Bytes{1, 2, 3}});
  Bytes seekTable(18, 0x5A);
  Bytes cueSheet(40, 0x33);
  // Type 9, used for this block below, is reserved in the FLAC format. The writer has to carry
  // such a block without understanding it.
  Bytes unknown = {7, 7, 7};
  Bytes bytes = stream({{0, streamInfo()},
                        {2, application},
                        {3, seekTable},
                        {4, testing::flac::comments("v", {"TITLE=old"})},
                        padding(8),
                        {5, cueSheet},
                        {9, unknown}});
  GenericTag tag = comments(mustRead(bytes));
  // The new title has 41 characters against 3, so 38 more bytes are needed. The old padding gives
  // 12 at most, its header included.
  tag.setItemText(ItemId::Title, "a much longer new title that will not fit");

  Bytes out = mustSave(bytes, tag);
  // The comment block keeps its place between its neighbours, while the old padding in the middle
  // goes and new padding comes last. The last-block flag moves with it, from the block of type 9
  // to the padding.
  Bytes wantPrefix = stream(
      {{0, streamInfo()},
       {2, application},
       {3, seekTable},
       {4, testing::flac::comments("v", {"TITLE=a much longer new title that will not fit"})},
       {5, cueSheet},
       {9, unknown},
       padding(1024)},
      audio());
  EXPECT_EQ(out, wantPrefix);
}

TEST(FlacSave, ATagWithoutACommentBlockIsPlacedAfterTheKeptBlocks) {
  Bytes bytes = stream({{0, streamInfo()}, {3, Bytes(18, 1)}});
  GenericTag tag(TagFormat::VorbisComments);
  tag.setItemText(ItemId::Year, "2004");
  tag.setItemText(ItemId::RecordingDate, "2004");
  Bytes out = mustSave(bytes, tag);
  // With no comment block to replace, the new one goes behind the seek table and in front of the
  // padding.
  EXPECT_EQ(blockTypes(out), (std::vector<int>{0, 3, 4, 1}));
  // Both items hold the same text, yet they come back as two, so neither is folded into the other.
  EXPECT_EQ(texts(comments(mustRead(out))),
            (std::vector<std::string>{"Year=2004", "RecordingDate=2004"}));
}

TEST(FlacSave, AnEmptyTagLeavesAVendorlessCommentBlockAndNoPictures) {
  Bytes bytes = fixture("flac-metaflac-tags.flac");
  Bytes out = mustSave(bytes, GenericTag(TagFormat::VorbisComments));
  // What the fields and pictures took up turns into padding, so the file does not shrink.
  EXPECT_EQ(out.size(), bytes.size());
  // The comment block stays even without fields, which is why the file still reads as having one
  // tag, an empty one.
  EXPECT_EQ(blockTypes(out), (std::vector<int>{0, 3, 4, 1}));
  TaggedAudioFile back = mustRead(out);
  ASSERT_EQ(back.tags.size(), 1u);
  EXPECT_TRUE(back.tags[0].empty());
}

TEST(FlacSave, ABlockOverTheLengthLimitFailsWithoutChangingTheFile) {
  Bytes bytes = fixture("flac-vendor-only.flac");
  GenericTag tag(TagFormat::VorbisComments);
  // The data alone already has the greatest block length. The fields in front of it add 32 bytes
  // and the 9 of "image/png", so the block is 41 bytes too long.
  tag.pictures().push_back(
      Picture{3, MimeType::known(MimeKind::Png), std::nullopt, Bytes(kMaxBlockLength, 0)});
  testing::SaveTarget stream(bytes);
  auto result = saveTag(tag, stream.stream(), WriteSettings{});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::TooMuchData);
  EXPECT_EQ(stream.bytes(), bytes);
}

TEST(FlacSave, TheLeadingId3v2TagIsReadOnlyButTheCommentsCanBeSaved) {
  Bytes bytes = fixture("flac-id3v2.flac");
  TaggedAudioFile file = mustRead(bytes);
  testing::SaveTarget stream(bytes);
  // The list read from the file includes the ID3v2 tag. Saving the whole list fails on it, and the
  // comments are not written either.
  auto all = saveTags(file, stream.stream(), WriteSettings{});
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().text(), "Attempted to write a tag to a format that does not support it");
  EXPECT_EQ(stream.bytes(), bytes);

  GenericTag tag = comments(file);
  tag.setItemText(ItemId::Title, "New");
  Bytes out = mustSave(bytes, tag);
  // The first ten bytes are the ID3v2 header with its size, so the leading tag has kept its length
  // while the comments behind it changed.
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 10), Bytes(bytes.begin(), bytes.begin() + 10));
  TaggedAudioFile back = mustRead(out);
  ASSERT_EQ(back.tags.size(), 2u);
  EXPECT_EQ(back.tags[0].find(ItemId::Title)->text, "ID3 title before fLaC");
  EXPECT_EQ(comments(back).find(ItemId::Title)->text, "New");

  // An empty ID3v2 tag removes the leading tag and leaves a plain FLAC stream.
  Bytes stripped = mustSave(out, GenericTag(TagFormat::Id3v2));
  EXPECT_EQ(Bytes(stripped.begin(), stripped.begin() + 4), str("fLaC"));
  EXPECT_EQ(mustRead(stripped).tags.size(), 1u);
}

}  // namespace
}  // namespace tagsmith::flac
