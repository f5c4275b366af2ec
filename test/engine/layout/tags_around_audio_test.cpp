/*
 * Checks that the tags before and after the audio are read as the file type prescribes, and that
 * the audio's bounds come out right. One set of bytes is read as several types, so differences in
 * the result come from the type alone. The failing cases damage one field of an otherwise whole
 * APE footer.
 */
#include "engine/layout/tags_around_audio.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "engine/base/endian.hpp"
#include "engine/support/mpeg_bytes.hpp"
#include "engine/support/tagged_bytes.hpp"

namespace tagsmith {
namespace {

using namespace tagsmith::testing;

struct AroundCase {
  AudioFileType type;
  std::vector<TagFormat> want;
  // When false, the leading ID3v2 tag is left unread and its bytes count as audio, so audioStart
  // stays 0.
  bool readsLeadingTag;
};

TEST(TagsAroundAudio, ReadsTheFormatsTheTypeCarriesInItsOrder) {
  const Bytes leading = id3v2Tag("lead", 40);
  const Bytes audio(300, 0x55);
  const Bytes ape = apeTag("ape");
  const Bytes bytes = cat({leading, audio, ape, id3v1Trailer("one")});
  const AroundCase cases[] = {
      {AudioFileType::Mpeg, {TagFormat::Id3v2, TagFormat::Id3v1, TagFormat::Ape}, true},
      {AudioFileType::Aac, {TagFormat::Id3v2, TagFormat::Id3v1}, true},
      {AudioFileType::Ape, {TagFormat::Id3v1, TagFormat::Id3v2, TagFormat::Ape}, true},
      {AudioFileType::Mpc, {TagFormat::Id3v2, TagFormat::Id3v1, TagFormat::Ape}, true},
      {AudioFileType::WavPack, {TagFormat::Id3v1, TagFormat::Ape}, false},
  };
  for (const AroundCase& c : cases) {
    MemoryStream stream(bytes);
    auto around = readTagsAroundAudio(stream, c.type);
    ASSERT_TRUE(around) << around.error().text();
    std::vector<TagFormat> formats;
    for (const GenericTag& tag : around->tags) formats.push_back(tag.format());
    EXPECT_EQ(formats, c.want) << fileTypeName(c.type);
    EXPECT_EQ(around->audioStart, c.readsLeadingTag ? leading.size() : 0) << fileTypeName(c.type);
    EXPECT_EQ(around->audioEnd, leading.size() + audio.size()) << fileTypeName(c.type);
  }
}

TEST(TagsAroundAudio, ATrailingTagReachingIntoTheLeadingTagFailsTheRead) {
  // A trailing APE footer whose size reaches back into the leading tag claims more bytes than
  // lie between the tags, like one whose size reaches past the start of the file.
  const Bytes leading = id3v2Tag("lead", 40);
  Bytes ape = apeTag("x");
  // The size field lies 12 bytes into the 32-byte footer, which is 20 bytes before its end. The
  // value written reaches at least 30 bytes in front of the APE tag.
  storeLe32(std::span(ape).last<20>().first<4>(), uint32_t(ape.size() + 30));
  MemoryStream stream(cat({leading, ape}));
  auto around = readTagsAroundAudio(stream, AudioFileType::Aac);
  ASSERT_FALSE(around);
  EXPECT_EQ(around.error().text(), "APE tag has an invalid size (> file size)");
}

TEST(TagsAroundAudio, ABrokenTagFailsTheRead) {
  Bytes brokenApe = apeTag("ape");
  brokenApe[brokenApe.size() - 16] = 0xFF;  // the footer's item count
  MemoryStream stream(cat({Bytes(100, 0x55), brokenApe}));
  EXPECT_FALSE(readTagsAroundAudio(stream, AudioFileType::WavPack));
  // The same bytes pass here because a tag format the type does not carry is not decoded, so its
  // damage goes unnoticed.
  MemoryStream aac(cat({Bytes(100, 0x55), brokenApe}));
  EXPECT_TRUE(readTagsAroundAudio(aac, AudioFileType::Aac)) << "AAC carries no APE tag";
}

}  // namespace
}  // namespace tagsmith
