/*
 * Builds AIFF and AIFC files in memory, runs them through the engine's read and save entry points,
 * and compares the outcome with expected items, properties or whole files. Reading goes through
 * readAiff and saving through saved, and several tests read a saved file again to close the loop.
 * Since saves are compared byte for byte, chunk order, pad bytes and the form size are checked
 * along with the tag text. The last test reads stored fixture files instead of built ones.
 */
#include "engine/riff/aiff_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>

#include "engine/engine.hpp"
#include "engine/id3v2/id3v2.hpp"
#include "engine/riff/riff_builder.hpp"
#include "engine/support/mpeg_bytes.hpp"
#include "engine/support/save_target.hpp"
#include "engine/support/tagged_bytes.hpp"

namespace tagsmith {
namespace {

using tagsmith::testing::fixture;

using namespace tagsmith::testing::riff;
using tagsmith::testing::id3v2Tag;

// The file type is passed in rather than left to the engine to find out. The stream ends with this
// function, so the result must not depend on it.
EngineResult<TaggedAudioFile> readAiff(const Bytes& bytes) {
  MemoryStream stream(bytes);
  return readTaggedFile(stream, AudioFileType::Aiff);
}

// EXPECT is used because a fatal gtest assertion can't stand in a function that returns a value.
// After a failed save the target's bytes are still returned, and the caller's comparison then runs
// on them.
Bytes saved(const Bytes& bytes, const GenericTag& tag) {
  testing::SaveTarget stream(bytes);
  auto result = saveTag(tag, stream.stream(), WriteSettings{});
  EXPECT_TRUE(result) << result.error().text();
  return stream.bytes();
}

// Flattens a tag to name and text pairs, keeping order and repeats, so one comparison also catches
// reordered or merged comments. An item without a known id is listed under its custom key.
std::vector<std::pair<std::string, std::string>> itemsOf(const GenericTag& tag) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const TagItem& item : tag.items()) {
    out.emplace_back(item.key.id ? std::string(itemIdName(*item.key.id)) : item.key.custom,
                     item.text);
  }
  return out;
}

Bytes textChunk(std::string_view id, std::string_view text) {
  return chunk(id, str(text), true);
}

// COMT: a count, then per comment a time stamp, a marker id, a length and the text.
Bytes comments(std::initializer_list<std::string_view> texts) {
  // The count and the lengths are big-endian 16-bit values, so both the number of texts and the
  // size of a text must stay below 65536.
  Bytes out = be16(uint16_t(texts.size()));
  for (std::string_view text : texts) {
    out = cat({out, be32(0), be16(0), be16(uint16_t(text.size())), str(text)});
    // The pad byte is not counted in the length: "first" is stored with length 5 but takes 8 + 5 +
    // 1 = 14 bytes, so the next comment starts on an even offset.
    if (text.size() % 2 != 0) out.push_back(0);
  }
  return chunk("COMT", out, true);
}

// 8000 frames at 8000 Hz make exactly one second, which the duration and bitrate checks below rely
// on.
const Bytes kComm = chunk("COMM", commContent(8000), true);
// Eight header bytes and 11 sound bytes give an odd size of 19, so a chunk placed after this one
// is found only if the pad byte is stepped over.
const Bytes kSsnd = chunk("SSND", ssndContent(11), true);

TEST(AiffFile, ReadsThePropertiesTheTextChunksAndTheId3Chunk) {
  for (std::string_view type : {"AIFF", "AIFC"}) {
    SCOPED_TRACE(type);
    Bytes bytes = aiff(cat({textChunk("NAME", "Name"), kComm, textChunk("AUTH", "Auth"),
                            comments({"first", "second"}), textChunk("ANNO", "annotation"), kSsnd,
                            chunk("ID3 ", id3v2Tag("Id3 title", 20), true)}),
                       type);
    auto file = readAiff(bytes);
    ASSERT_TRUE(file) << file.error().text();
    ASSERT_EQ(file->tags.size(), 2u);
    EXPECT_EQ(file->tags[0].format(), TagFormat::AiffText);
    // The text chunks stand on both sides of COMM and COMT holds two comments, yet they come back
    // as one tag in file order.
    EXPECT_EQ(itemsOf(file->tags[0]),
              (std::vector<std::pair<std::string, std::string>>{{"Title", "Name"},
                                                                {"Artist", "Auth"},
                                                                {"Comment", "first"},
                                                                {"Comment", "second"},
                                                                {"Comment", "annotation"}}));
    EXPECT_EQ(file->tags[1].format(), TagFormat::Id3v2);
    EXPECT_EQ(file->tags[1].find(ItemId::Title)->text, "Id3 title");
    EXPECT_EQ(file->properties.sampleRate, 8000u);
    EXPECT_EQ(file->properties.channels, 1);
    EXPECT_NEAR(file->properties.durationSeconds * 1000, 1000, 1);
    // 8000 frames of 16 bits in one second are 128000 bits. The 11 sound bytes would give about 0
    // kbps, so the rate must come from COMM.
    EXPECT_EQ(file->properties.bitrateKbps, 128u);
  }
}

// The duration follows from the frame count for compressed types too, while the bitrate changes
// its source: 11 bytes in one second are 88 bits per second, which comes out as 0 kbps.
TEST(AiffFile, AnAifcCompressionTypeNamesTheCodec) {
  struct Case {
    std::string_view compression;
    std::string_view codec;
    // Empty means that the codec is not known, which is different from false for a codec known to
    // be lossy.
    std::optional<bool> lossless;
    uint8_t bits;
    uint32_t kbps;
  };
  // 8000 frames of 16-bit mono at 8000 Hz; the 11 sound bytes give a compressed stream's rate.
  const Case cases[] = {
      {"NONE", "PCM", true, 16, 128},        {"sowt", "PCM", true, 16, 128},
      {"fl32", "IEEE float", true, 16, 128}, {"ulaw", "mu-law", false, 16, 0},
      {"ima4", "ADPCM", false, 0, 0},        {"QDM2", "", std::nullopt, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.compression);
    // AIFC extends the 18 bytes of COMM with the compression type and a name. The two zero bytes
    // are an empty counted string and its pad, so the content stays even at 24 bytes.
    Bytes comm = chunk("COMM", cat({commContent(8000), str(c.compression), Bytes{0, 0}}), true);
    auto file = readAiff(aiff(cat({comm, kSsnd}), "AIFC"));
    ASSERT_TRUE(file) << file.error().text();
    EXPECT_EQ(file->properties.codec, c.codec);
    EXPECT_EQ(file->properties.lossless, c.lossless);
    EXPECT_EQ(file->properties.bitsPerSample, c.bits);
    EXPECT_EQ(file->properties.bitrateKbps, c.kbps);
    EXPECT_NEAR(file->properties.durationSeconds, 1, 1e-9);
  }
}

TEST(AiffFile, BrokenStructuresFailWithTheirMessages) {
  // Ten zero bytes are the value 0 as an 80-bit extended float.
  Bytes zeroRate(10, 0);
  struct Case {
    const char* name;
    Bytes bytes;
    const char* text;
  };
  // The short COMM has 16 bytes where 18 are needed. The zero-rate case keeps a full-sized COMM,
  // so it passes the size check and fails on the rate itself.
  const Case cases[] = {
      {"no COMM", aiff(kSsnd), "Aiff: File does not contain a \"COMM\" chunk"},
      {"short COMM", aiff(cat({chunk("COMM", Bytes(16, 1), true), kSsnd})),
       "Aiff: File has an invalid \"COMM\" chunk size (< 18)"},
      {"no SSND", aiff(kComm), "Aiff: File does not contain a \"SSND\" chunk"},
      {"zero rate", aiff(cat({chunk("COMM", commContent(10, 1, zeroRate), true), kSsnd})),
       "Aiff: Sample rate is 0"},
  };
  for (const Case& c : cases) {
    auto file = readAiff(c.bytes);
    ASSERT_FALSE(file) << c.name;
    EXPECT_EQ(file.error().text(), c.text) << c.name;
  }
}

TEST(AiffFile, TextChunksAreRewrittenAsNameAuthAndAnnoInPlaceOfTheOldOnes) {
  Bytes bytes = aiff(
      cat({textChunk("NAME", "Old"), kComm, comments({"c1"}), kSsnd, textChunk("ANNO", "c2")}));
  auto file = readAiff(bytes);
  ASSERT_TRUE(file) << file.error().text();
  GenericTag text = file->tags.front();
  text.setItemText(ItemId::Title, "New title");
  text.setItemText(ItemId::Artist, "Artist");
  // Album has no text chunk to go to, so the setter reports false and the tag stays as it was, as
  // the saved bytes below confirm.
  EXPECT_FALSE(text.setItemText(ItemId::Album, "no place"));

  Bytes out = saved(bytes, text);
  // The new chunks take the place of the first old one, ahead of COMM, and the old ANNO behind
  // SSND is gone. The COMT comment "c1" comes out as an ANNO chunk, so its time stamp and marker
  // are not carried over.
  EXPECT_EQ(out, aiff(cat({textChunk("NAME", "New title"), textChunk("AUTH", "Artist"),
                           textChunk("ANNO", "c1"), textChunk("ANNO", "c2"), kComm, kSsnd})));
  auto reread = readAiff(out);
  ASSERT_TRUE(reread) << reread.error().text();
  EXPECT_EQ(
      itemsOf(reread->tags.front()),
      (std::vector<std::pair<std::string, std::string>>{
          {"Title", "New title"}, {"Artist", "Artist"}, {"Comment", "c1"}, {"Comment", "c2"}}));
  // Saving an empty tag removes the text chunks instead of writing empty ones.
  EXPECT_EQ(saved(out, GenericTag(TagFormat::AiffText)), aiff(cat({kComm, kSsnd})));
}

TEST(AiffFile, AnId3ChunkIsAddedReplacedAndRemovedBigEndian) {
  Bytes head = cat({kComm, kSsnd});
  // Three bytes of text need a pad byte, so the added ID3 chunk has to start after that pad.
  Bytes tail = textChunk("NAME", "odd");
  GenericTag tag(TagFormat::Id3v2);
  tag.setItemText(ItemId::Title, "Aiff id3");
  // Encoded with the same default settings that saved uses, so the expected chunk matches byte for
  // byte.
  auto encoded = id3v2::encode(tag, WriteSettings{});
  ASSERT_TRUE(encoded);

  Bytes added = saved(aiff(cat({head, tail})), tag);
  EXPECT_EQ(added, aiff(cat({head, tail, chunk("ID3 ", *encoded, true)})));
  Bytes lower = aiff(cat({head, chunk("id3 ", id3v2Tag("lower", 31), true), tail}));
  // The replacement stays between head and tail and changes the id to upper case, whereas a tag
  // with no old chunk goes to the end of the file.
  EXPECT_EQ(saved(lower, tag), aiff(cat({head, chunk("ID3 ", *encoded, true), tail})));
  EXPECT_EQ(saved(lower, GenericTag(TagFormat::Id3v2)), aiff(cat({head, tail})));
}

// These files come from other programs, which guards against the builders and the reader sharing
// the same mistake.
TEST(AiffFile, ReadsFfmpegTextChunksAndMutagensId3Chunk) {
  auto text = readAiff(fixture("aiff-text-ffmpeg.aiff"));
  ASSERT_TRUE(text) << text.error().text();
  ASSERT_EQ(text->tags.size(), 1u);
  EXPECT_EQ(
      itemsOf(text->tags[0]),
      (std::vector<std::pair<std::string, std::string>>{
          {"Title", "Aiff Name"}, {"Artist", "Aiff Author"}, {"Comment", "Aiff annotation"}}));
  EXPECT_EQ(text->properties.sampleRate, 8000u);
  EXPECT_NEAR(text->properties.durationSeconds * 1000, 1000, 1);

  auto both = readAiff(fixture("aiff-text-id3-mutagen.aiff"));
  ASSERT_TRUE(both) << both.error().text();
  // The text tag comes first and the ID3v2 tag second, which the index used below depends on.
  ASSERT_EQ(both->tags.size(), 2u);
  EXPECT_EQ(both->tags[1].find(ItemId::Title)->text, "Chunk Title");
  EXPECT_EQ(both->tags[1].pictures().size(), 1u);
}

}  // namespace
}  // namespace tagsmith
