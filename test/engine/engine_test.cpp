#include "engine/engine.hpp"

#include <gtest/gtest.h>

#include "engine/file_type.hpp"
#include "engine/support/mpeg_bytes.hpp"
#include "engine/support/save_target.hpp"
#include "engine/support/tagged_bytes.hpp"

namespace tagsmith {
namespace {

using namespace tagsmith::testing;
using namespace std::literals;

GenericTag titled(TagFormat format, std::string title) {
  GenericTag tag(format);
  tag.setItemText(ItemId::Title, std::move(title));
  return tag;
}

// A FLAC stream as far as detection and the read-only ID3v2 rule need it.
const std::vector<uint8_t> kFlacBody = bytesOf("fLaC\x80\0\0\x22 stream info and frames"sv);

TEST(ReadTaggedFile, WithoutATypeFailsAsUnknownFormat) {
  MemoryStream stream(mpegFrames(2));
  auto file = readTaggedFile(stream, std::nullopt);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().kind(), ErrorKind::UnknownFormat);
  EXPECT_EQ(file.error().text(), "No format could be determined from the provided file");
}

TEST(PrimaryTag, IsTheFirstTagOfThePrimaryFormat) {
  TaggedAudioFile file{AudioFileType::Mpeg, {}, {}};
  file.tags.push_back(titled(TagFormat::Id3v1, "v1"));
  EXPECT_EQ(primaryTag(file), nullptr);
  file.tags.push_back(titled(TagFormat::Id3v2, "v2"));
  ASSERT_NE(primaryTag(file), nullptr);
  EXPECT_EQ(primaryTag(file)->find(ItemId::Title)->text, "v2");

  TaggedAudioFile flac{AudioFileType::Flac, {titled(TagFormat::Id3v2, "id3")}, {}};
  EXPECT_EQ(primaryTag(flac), nullptr);
}

TEST(InsertTag, ReplacesTheTagOfItsFormatAtTheEndOrDiscardsAnUnsupportedOne) {
  TaggedAudioFile file{AudioFileType::Mpeg, {}, {}};
  file.tags.push_back(titled(TagFormat::Id3v2, "old"));
  file.tags.push_back(titled(TagFormat::Id3v1, "v1"));

  auto previous = insertTag(file, titled(TagFormat::Id3v2, "new"));
  ASSERT_TRUE(previous);
  EXPECT_EQ(previous->find(ItemId::Title)->text, "old");
  ASSERT_EQ(file.tags.size(), 2u);
  EXPECT_EQ(file.tags[0].format(), TagFormat::Id3v1);
  EXPECT_EQ(file.tags[1].find(ItemId::Title)->text, "new");

  EXPECT_FALSE(insertTag(file, titled(TagFormat::Ape, "ape")));
  EXPECT_EQ(file.tags.size(), 3u);
  EXPECT_FALSE(insertTag(file, titled(TagFormat::VorbisComments, "vorbis")));
  EXPECT_EQ(file.tags.size(), 3u);
}

TEST(SaveTag, RejectsUnknownStreamsAndUnsupportedFormatsUntouched) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    TagFormat format;
    ErrorKind kind;
  };
  const Case cases[] = {
      {"empty stream", {}, TagFormat::Id3v2, ErrorKind::UnknownFormat},
      {"unrecognised stream", bytesOf("plain text, no audio"), TagFormat::Id3v2,
       ErrorKind::UnknownFormat},
      {"mp4 items into mpeg", mpegFrames(2), TagFormat::Mp4Ilst, ErrorKind::UnsupportedTag},
      {"vorbis comments into aac", adtsFrames(2), TagFormat::VorbisComments,
       ErrorKind::UnsupportedTag},
      {"ape into aac", adtsFrames(2), TagFormat::Ape, ErrorKind::UnsupportedTag},
      {"id3v2 with frames into flac", cat({id3v2Tag("t", 40), kFlacBody}), TagFormat::Id3v2,
       ErrorKind::UnsupportedTag},
      {"id3v2 with frames into untagged flac", kFlacBody, TagFormat::Id3v2,
       ErrorKind::UnsupportedTag},
  };
  for (const auto& c : cases) {
    testing::SaveTarget stream(c.bytes);
    auto saved = saveTag(titled(c.format, "x"), stream.stream(), WriteSettings{});
    ASSERT_FALSE(saved) << c.name;
    EXPECT_EQ(saved.error().kind(), c.kind) << c.name;
    EXPECT_EQ(stream.bytes(), c.bytes) << c.name;
  }
}

TEST(SaveTag, AnEmptyId3v2TagRemovesTheReadOnlyTagOfAFlacStream) {
  testing::SaveTarget stream(cat({id3v2Tag("t", 40), kFlacBody}));
  ASSERT_TRUE(saveTag(GenericTag(TagFormat::Id3v2), stream.stream(), WriteSettings{}));
  EXPECT_EQ(stream.bytes(), kFlacBody);
}

TEST(SaveTag, RedetectsTheStreamInsteadOfTrustingTheParsedType) {
  // The file was read as MPEG, but the target is now a FLAC stream.
  TaggedAudioFile file{AudioFileType::Mpeg, {titled(TagFormat::Id3v2, "t")}, {}};
  auto original = cat({id3v2Tag("t", 40), kFlacBody});
  testing::SaveTarget stream(original);
  auto saved = saveTags(file, stream.stream(), WriteSettings{});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text(), "Attempted to write a tag to a format that does not support it");
  EXPECT_EQ(stream.bytes(), original);
}

TEST(SaveTags, StopsAtTheFirstFailureAndRewindsBeforeEachTag) {
  // The ID3v2 tag comes first in a FLAC file's list; its failure keeps the Vorbis comments from
  // being written at all.
  auto flac = cat({id3v2Tag("t", 40), kFlacBody});
  TaggedAudioFile flacFile{
      AudioFileType::Flac,
      {titled(TagFormat::Id3v2, "id3"), titled(TagFormat::VorbisComments, "vorbis")},
      {}};
  testing::SaveTarget flacStream(flac);
  auto failed = saveTags(flacFile, flacStream.stream(), WriteSettings{});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ErrorKind::UnsupportedTag);
  EXPECT_EQ(flacStream.bytes(), flac);

  // A tag written before the failing one stays written. The stream starts far from 0.
  auto mpeg = mpegFrames(3);
  TaggedAudioFile mpegFile{AudioFileType::Mpeg,
                           {titled(TagFormat::Id3v2, "kept"), titled(TagFormat::Mp4Ilst, "no")},
                           {}};
  testing::SaveTarget mpegStream(mpeg);
  ASSERT_TRUE(mpegStream.stream().seek(1000));
  auto partial = saveTags(mpegFile, mpegStream.stream(), WriteSettings{});
  ASSERT_FALSE(partial);
  EXPECT_EQ(partial.error().kind(), ErrorKind::UnsupportedTag);
  auto back = readTaggedFile(mpegStream, AudioFileType::Mpeg);
  ASSERT_TRUE(back) << back.error().text();
  ASSERT_NE(primaryTag(*back), nullptr);
  EXPECT_EQ(primaryTag(*back)->find(ItemId::Title)->text, "kept");
}

TEST(SaveTag, AnEmptyId3v2TagRemovesTheTagOfAnMpegStream) {
  auto audio = mpegFrames(3);
  testing::SaveTarget stream(cat({id3v2Tag("t", 500), audio}));
  ASSERT_TRUE(saveTag(GenericTag(TagFormat::Id3v2), stream.stream(), WriteSettings{}));
  EXPECT_EQ(stream.bytes(), audio);
}

// After skipped bytes a frame counts when the next one follows it. Here an APE tag begins two
// bytes into that next frame, whose header its first bytes complete: clearing the tag would cut
// the frame off, and what remained would not be taken for MPEG audio. The save fails instead.
TEST(SaveTag, FailsWhenTheSavedBytesWouldNoLongerBeOfTheSameType) {
  const auto tag = apeTag("t");
  ASSERT_EQ(std::string(tag.begin(), tag.begin() + 8), "APETAGEX");
  const auto original =
      cat({bytesOf("junk"), mpegFrame({}, kDefaultFrameLength), {0xFF, 0xFB}, tag});
  MemoryStream probe(original);
  ASSERT_EQ(*detectFileType(probe), AudioFileType::Mpeg);
  auto read = readTaggedFile(probe, AudioFileType::Mpeg);
  ASSERT_TRUE(read) << read.error().text();

  testing::SaveTarget cleared(original);
  auto clear = saveTag(GenericTag(TagFormat::Ape), cleared.stream(), WriteSettings{});
  ASSERT_FALSE(clear);
  EXPECT_EQ(clear.error().kind(), ErrorKind::FileEncoding);
  // A tag in its place keeps the frame's header whole.
  testing::SaveTarget renamed(original);
  ASSERT_TRUE(saveTag(titled(TagFormat::Ape, "new"), renamed.stream(), WriteSettings{}));
}

}  // namespace
}  // namespace tagsmith
