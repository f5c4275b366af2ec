/*
 * Builds WAV files in memory and checks what the engine reads from them and what it writes when a
 * RIFF INFO or ID3v2 tag is saved. Reading goes through readWav and saving through saved, while
 * tagOf and textOf pick out a value without failing on a missing tag. Saves are compared as whole
 * files, so chunks that don't belong to the tag must come through unchanged and in order. The
 * expected ID3v2 content is made by the engine's own encoder, so those tests are about where the
 * chunk goes and not about its encoding. The last test uses stored fixture files.
 */
#include "engine/riff/wav_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

#include "engine/base/endian.hpp"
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

// The stream is local to this function, so the returned file has to stand on its own.
EngineResult<TaggedAudioFile> readWav(const Bytes& bytes) {
  MemoryStream stream(bytes);
  return readTaggedFile(stream, AudioFileType::Wav);
}

// Gives the first tag of the format, or null if there is none. The pointer leads into file.tags,
// so it is valid only while the file lives and its tags are not changed.
const GenericTag* tagOf(const TaggedAudioFile& file, TagFormat format) {
  for (const auto& tag : file.tags) {
    if (tag.format() == format) return &tag;
  }
  return nullptr;
}

// The two placeholders let a failed comparison show whether the whole tag or just the item was
// missing, and a null tag can be passed straight from tagOf.
std::string textOf(const GenericTag* tag, ItemId id) {
  if (tag == nullptr) return "<no tag>";
  const TagItem* item = tag->find(id);
  return item ? item->text : "<none>";
}

// A failed save is reported without ending the test, as a fatal assertion is not possible in a
// function with a return value.
Bytes saved(const Bytes& bytes, const GenericTag& tag) {
  testing::SaveTarget stream(bytes);
  auto result = saveTag(tag, stream.stream(), WriteSettings{});
  EXPECT_TRUE(result) << result.error().text();
  return stream.bytes();
}

GenericTag id3Titled(const std::string& title) {
  GenericTag tag(TagFormat::Id3v2);
  tag.setItemText(ItemId::Title, title);
  return tag;
}

// Uses the same default settings as saved, otherwise the expected chunk would differ from the one
// written. If encoding fails, empty bytes are returned after the failure is reported.
Bytes encodedId3(const GenericTag& tag) {
  auto bytes = id3v2::encode(tag, WriteSettings{});
  EXPECT_TRUE(bytes) << bytes.error().text();
  return bytes ? *bytes : Bytes();
}

TEST(WavFile, ReadsThePropertiesAndTheInfoAndId3TagsInOrder) {
  // The fields agree with each other: 2 channels of 16 bits make blocks of 4 bytes, and 22050
  // blocks a second make 88200 bytes. The data chunk below has that many bytes, hence one second.
  FmtFields stereo16{1, 2, 22050, 88200, 4, 16};
  Bytes bytes =
      wav(cat({chunk("fmt ", fmtContent(stereo16)),
               infoList({{"INAM", "Info title"}, {"ISFT", "Some encoder"}}),
               chunk("data", Bytes(88200, 0)), chunk("id3 ", id3v2Tag("Id3 title", 40))}));
  auto file = readWav(bytes);
  ASSERT_TRUE(file) << file.error().text();
  ASSERT_EQ(file->tags.size(), 2u);
  EXPECT_EQ(file->tags[0].format(), TagFormat::RiffInfo);
  EXPECT_EQ(file->tags[1].format(), TagFormat::Id3v2);
  EXPECT_EQ(textOf(&file->tags[0], ItemId::Title), "Info title");
  // ISFT has no item id of its own, so it is kept under a custom key instead of being dropped.
  EXPECT_EQ(file->tags[0].items()[1].key, ItemKey::customKey("ISFT"));
  EXPECT_EQ(textOf(&file->tags[1], ItemId::Title), "Id3 title");
  EXPECT_EQ(file->properties.sampleRate, 22050u);
  EXPECT_EQ(file->properties.channels, 2);
  EXPECT_NEAR(file->properties.durationSeconds * 1000, 1000, 1);
  EXPECT_EQ(file->properties.bitrateKbps, 706u);  // 705.6, rounded
  EXPECT_EQ(file->properties.bitsPerSample, 16);
  EXPECT_EQ(file->properties.codec, "PCM");
  // The value is optional, so this fails both for false and for a codec that is not known.
  EXPECT_EQ(file->properties.lossless, true);
}

// The two sources are made to disagree: "fact" gives 16000 samples / 8000 Hz = 2 s, while the byte
// rate gives 2000 bytes / 4000 = 0.5 s. The result therefore shows which one was used, and "fact"
// wins when it is present.
TEST(WavFile, CompressedDataTakesItsDurationFromFactOrTheByteRate) {
  FmtFields adpcm{2, 1, 8000, 4000, 256, 4};
  Bytes data = chunk("data", Bytes(2000, 0));
  auto withFact =
      readWav(wav(cat({chunk("fmt ", fmtContent(adpcm)), chunk("fact", le32(16000)), data})));
  ASSERT_TRUE(withFact) << withFact.error().text();
  EXPECT_NEAR(withFact->properties.durationSeconds * 1000, 2000, 1);
  // Writers often leave "fact" out; the byte rate still gives the duration.
  auto withoutFact = readWav(wav(cat({chunk("fmt ", fmtContent(adpcm)), data})));
  ASSERT_TRUE(withoutFact) << withoutFact.error().text();
  EXPECT_NEAR(withoutFact->properties.durationSeconds * 1000, 500, 1);
}

TEST(WavFile, TheFormatTagNamesTheCodecAndWhetherItIsLossless) {
  struct Case {
    FmtFields fmt;
    std::string_view codec;
    // Empty stands for a codec that is not named, so that nothing is claimed about its quality.
    std::optional<bool> lossless;
    // For formats without a fixed sample width 0 is expected even when the fmt chunk has a number
    // there, as with the 4 bits of the ADPCM rows.
    uint8_t bits;
  };
  const Case cases[] = {
      {{1, 2, 44100, 176400, 4, 16}, "PCM", true, 16},
      {{3, 1, 48000, 192000, 4, 32}, "IEEE float", true, 32},
      {{6, 1, 8000, 8000, 1, 8}, "A-law", false, 8},
      {{7, 1, 8000, 8000, 1, 8}, "mu-law", false, 8},
      {{2, 1, 8000, 4000, 256, 4}, "ADPCM", false, 0},
      {{0x11, 1, 8000, 4000, 256, 4}, "ADPCM", false, 0},
      {{0x55, 2, 44100, 16000, 1, 0}, "MP3", false, 0},
      {{0x161, 2, 44100, 16000, 2230, 16}, "", std::nullopt, 0},  // WMA: not named
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fmt.formatTag);
    auto file = readWav(wav(cat({chunk("fmt ", fmtContent(c.fmt)), chunk("data", Bytes(64, 0))})));
    ASSERT_TRUE(file) << file.error().text();
    EXPECT_EQ(file->properties.codec, c.codec);
    EXPECT_EQ(file->properties.lossless, c.lossless);
    EXPECT_EQ(file->properties.bitsPerSample, c.bits);
    // Adding 500 before the integer division rounds to the nearest kbps: 176400 bytes a second
    // give 1411200 bits and so 1411. The 64 data bytes play no part in it.
    EXPECT_EQ(file->properties.bitrateKbps, (c.fmt.byteRate * 8 + 500) / 1000);
  }
}

TEST(WavFile, BrokenStructuresFailWithTheirMessages) {
  FmtFields noChannels;
  noChannels.channels = 0;
  FmtFields noRate;
  noRate.sampleRate = 0;
  // The block size of 2 bytes fits 12-bit samples, so it is the bit count that has to be refused.
  FmtFields twelveBits{1, 1, 8000, 16000, 2, 12};
  // With the two extra bytes added below, the fmt content is 18 bytes long: enough for a plain
  // format, too short for the 40 an extensible one needs.
  FmtFields extensible{0xFFFE, 1, 8000, 8000, 1, 8};
  // A compressed format with a byte rate of 0 and no "fact" chunk leaves nothing to work out the
  // duration from.
  FmtFields compressedUnknownRate{0x55, 1, 8000, 0, 1, 0};
  Bytes fmt = chunk("fmt ", fmtContent());
  Bytes data = chunk("data", Bytes(8, 0x80));
  struct Case {
    const char* name;
    Bytes bytes;
    const char* text;
  };
  // The rest of a file is kept valid where possible, so that the error reported is the one meant.
  // A missing fmt chunk and one of 14 bytes share a message. In the last case an INFO value claims
  // 50 bytes where 5 are left in the LIST, and the read must stop at the end of the LIST instead
  // of running on into "data".
  const Case cases[] = {
      {"not RIFF", form("RIFX", "WAVE", cat({fmt, data})),
       "Wav: WAV file doesn't contain a RIFF chunk"},
      {"too short", str("RIFF"), "Wav: WAV file doesn't contain a RIFF chunk"},
      {"AVI", form("RIFF", "AVI ", cat({fmt, data})), "Wav: Found RIFF file, format is not WAVE"},
      {"no fmt", wav(data), "Wav: File does not contain a valid \"fmt \" chunk"},
      {"short fmt", wav(cat({chunk("fmt ", Bytes(14, 1)), data})),
       "Wav: File does not contain a valid \"fmt \" chunk"},
      {"short extensible fmt",
       wav(cat({chunk("fmt ", cat({fmtContent(extensible), le16(0)})), data})),
       "Wav: Extensible format identified, invalid \"fmt \" chunk size found (< 40)"},
      {"compressed without fact or byte rate",
       wav(cat({chunk("fmt ", fmtContent(compressedUnknownRate)), data})),
       "Wav: Non-PCM format identified, no \"fact\" chunk found"},
      {"12-bit PCM", wav(cat({chunk("fmt ", fmtContent(twelveBits)), data})),
       "Wav: Bits per sample is not a multiple of 8"},
      {"no data", wav(fmt), "Wav: File does not contain a \"data\" chunk"},
      {"no channels", wav(cat({chunk("fmt ", fmtContent(noChannels)), data})),
       "Wav: File contains 0 channels"},
      {"no sample rate", wav(cat({chunk("fmt ", fmtContent(noRate)), data})),
       "Wav: Sample rate is 0"},
      {"LIST too small for its type", wav(cat({fmt, chunk("LIST", {'I', 'N'}), data})),
       "Wav: Invalid LIST chunk size"},
      {"INFO key with a control character", wav(cat({fmt, infoList({{"IN\x01M", "x"}}), data})),
       "Wav: RIFF INFO item key contains invalid characters"},
      {"INFO value past the LIST",
       wav(cat({fmt, chunk("LIST", cat({str("INFOINAM"), le32(50), str("short")})), data})),
       "Wav: Failed to read RIFF INFO item value"},
  };
  for (const Case& c : cases) {
    auto file = readWav(c.bytes);
    ASSERT_FALSE(file) << c.name;
    // The whole text is compared, with its "Wav: " prefix, so rewording a message in the engine
    // means changing it here too.
    EXPECT_EQ(file.error().text(), c.text) << c.name;
  }
}

TEST(WavFile, AnId3ChunkIsAppendedReplacedAndRemovedKeepingTheOtherChunks) {
  // Odd-sized data and a chunk of its own after the tag: both must survive every change.
  Bytes head = cat({chunk("fmt ", fmtContent()), chunk("data", Bytes(7, 0x80))});
  Bytes tail = chunk("cue ", {1, 2, 3});
  GenericTag first = id3Titled("First");
  GenericTag second = id3Titled("Second, and longer");

  Bytes added = saved(wav(cat({head, tail})), first);
  // Without an old ID3 chunk the new one goes to the very end, behind "cue ".
  EXPECT_EQ(added, wav(cat({head, tail, chunk("ID3 ", encodedId3(first))})));

  Bytes replaced = saved(wav(cat({head, chunk("ID3 ", encodedId3(first)), tail})), second);
  // An existing chunk is replaced where it stands, and the longer tag pushes "cue " back.
  EXPECT_EQ(replaced, wav(cat({head, chunk("ID3 ", encodedId3(second)), tail})));
  auto reread = readWav(replaced);
  ASSERT_TRUE(reread) << reread.error().text();
  EXPECT_EQ(textOf(tagOf(*reread, TagFormat::Id3v2), ItemId::Title), "Second, and longer");

  // An empty tag means removal: the chunk goes away entirely, and the file equals one that never
  // had a tag.
  Bytes removed = saved(replaced, GenericTag(TagFormat::Id3v2));
  EXPECT_EQ(removed, wav(cat({head, tail})));
}

TEST(WavFile, ALowerCaseId3ChunkIsReadAndRewrittenUnderTheUpperCaseId) {
  Bytes head = cat({chunk("fmt ", fmtContent()), chunk("data", Bytes(9, 0x80))});
  // The id is lower case and the content comes from a byte builder, so reading is tested apart
  // from the engine's encoder.
  Bytes bytes = wav(cat({head, chunk("id3 ", id3v2Tag("lower", 33))}));
  auto file = readWav(bytes);
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_EQ(textOf(tagOf(*file, TagFormat::Id3v2), ItemId::Title), "lower");
  GenericTag edit = id3Titled("upper");
  // The old chunk has to be recognised despite its case. Otherwise the file would end up with both
  // an "id3 " and an "ID3 " chunk.
  EXPECT_EQ(saved(bytes, edit), wav(cat({head, chunk("ID3 ", encodedId3(edit))})));
}

TEST(WavFile, RiffInfoItemsRoundTripWithUnknownIdsKept) {
  Bytes head = chunk("fmt ", fmtContent());
  Bytes data = chunk("data", Bytes(4, 0x80));
  Bytes bytes =
      wav(cat({head, infoList({{"IART", "Artist"}, {"ISFT", "Encoder"}, {"IPRT", "3"}}), data}));
  auto file = readWav(bytes);
  ASSERT_TRUE(file) << file.error().text();
  // A copy, so the edits below don't touch the file that was read.
  GenericTag info = *tagOf(*file, TagFormat::RiffInfo);
  info.setItemText(ItemId::Title, "Title\u00e9");
  info.setItemText(ItemId::TrackTotal, "9");
  // INFO has no id for this item, so it is refused here and must not turn up in the saved bytes.
  EXPECT_FALSE(info.setItemText(ItemId::Artists, "dropped"));

  Bytes out = saved(bytes, info);
  // Items already there keep their order, and new ones follow in the order they were set. The list
  // stays between "fmt " and "data", and the track total goes to IFRM.
  EXPECT_EQ(out, wav(cat({head,
                          infoList({{"IART", "Artist"},
                                    {"ISFT", "Encoder"},
                                    {"IPRT", "3"},
                                    {"INAM", "Title\u00e9"},
                                    {"IFRM", "9"}}),
                          data})));
  auto reread = readWav(out);
  ASSERT_TRUE(reread) << reread.error().text();
  EXPECT_EQ(textOf(tagOf(*reread, TagFormat::RiffInfo), ItemId::Title), "Title\u00e9");
  EXPECT_EQ(textOf(tagOf(*reread, TagFormat::RiffInfo), ItemId::TrackNumber), "3");

  // With no items left the LIST chunk is removed, not written with an empty INFO.
  EXPECT_EQ(saved(out, GenericTag(TagFormat::RiffInfo)), wav(cat({head, data})));
}

TEST(WavFile, AnUnchangedInfoValueIsWrittenBackAsItsOriginalBytes) {
  // Latin-1 without a terminator reads as UTF-8 text; unchanged it keeps its bytes, edited it
  // is stored as NUL-terminated UTF-8.
  Bytes head = chunk("fmt ", fmtContent());
  Bytes data = chunk("data", {1, 2});
  // The three bytes are not valid UTF-8, since 0xE9 would need continuation bytes after it. The
  // reader has to fall back to Latin-1 to get the text expected below.
  Bytes latin1 =
      wav(cat({head, chunk("LIST", cat({str("INFO"), chunk("IART", {0xE9, 't', 0xE9})})), data}));
  auto file = readWav(latin1);
  ASSERT_TRUE(file) << file.error().text();
  GenericTag info = *tagOf(*file, TagFormat::RiffInfo);
  EXPECT_EQ(textOf(&info, ItemId::Artist), "\u00e9t\u00e9");
  // The tag has to remember the raw bytes for this to hold. Encoding the text anew would turn the
  // 3 bytes into 5 plus a terminator, changing a file in which nothing was edited.
  EXPECT_EQ(saved(latin1, info), latin1);
  // After the edit the old bytes no longer apply: the value is stored as 0xC3 0xA9 and a NUL, with
  // a chunk size of 3.
  info.setItemText(ItemId::Artist, "\u00e9");
  EXPECT_EQ(saved(latin1, info), wav(cat({head, infoList({{"IART", "\u00e9"}}), data})));
}

TEST(WavFile, AnInfoItemUnderAKeyThatIsNoChunkIdFailsBeforeWriting) {
  Bytes bytes =
      wav(cat({chunk("fmt ", fmtContent()), infoList({{"INAM", "t"}}), chunk("data", {1, 2})}));
  GenericTag info(TagFormat::RiffInfo);
  // A chunk id is four characters long and this key has eight, so it can't be written as an INFO
  // item.
  info.push(TagItem::makeText(ItemKey::customKey("TOO LONG"), "x"));
  // The target is used directly because saved expects success, and the bytes have to be looked at
  // after the failure.
  testing::SaveTarget stream(bytes);
  auto result = saveTag(info, stream.stream(), WriteSettings{});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "Wav: Invalid item key found in RIFF INFO");
  // The key has to be checked before the first write, or the file would be left half changed.
  EXPECT_EQ(stream.bytes(), bytes);
}

// The values were written by other programs, so this covers habits of real writers that the
// builders may not show.
TEST(WavFile, ReadsFfmpegInfoAndMutagenId3Chunks) {
  auto info = readWav(fixture("wav-info-ffmpeg.wav"));
  ASSERT_TRUE(info) << info.error().text();
  const GenericTag* riffInfo = tagOf(*info, TagFormat::RiffInfo);
  EXPECT_EQ(textOf(riffInfo, ItemId::Title), "Info Title");
  EXPECT_EQ(textOf(riffInfo, ItemId::Artist), "Info Artist");
  EXPECT_EQ(textOf(riffInfo, ItemId::Album), "Info Album");
  EXPECT_EQ(textOf(riffInfo, ItemId::RecordingDate), "2012");
  EXPECT_EQ(textOf(riffInfo, ItemId::Genre), "Blues");
  EXPECT_EQ(textOf(riffInfo, ItemId::Comment), "odd comment");
  EXPECT_EQ(textOf(riffInfo, ItemId::TrackNumber), "7");
  EXPECT_NEAR(info->properties.durationSeconds * 1000, 1000, 1);

  // The bytes are kept because the save at the end is compared with them.
  Bytes bytes = fixture("wav-info-id3-mutagen.wav");
  auto both = readWav(bytes);
  ASSERT_TRUE(both) << both.error().text();
  EXPECT_EQ(textOf(tagOf(*both, TagFormat::RiffInfo), ItemId::Title), "Info Title");
  const GenericTag* id3 = tagOf(*both, TagFormat::Id3v2);
  EXPECT_EQ(textOf(id3, ItemId::Title), "Chunk Title");
  EXPECT_EQ(textOf(id3, ItemId::TrackTotal), "5");
  // textOf copes with a null tag but the direct call below does not, so the test has to stop here
  // if there is none.
  ASSERT_NE(id3, nullptr);
  EXPECT_EQ(id3->pictures().size(), 1u);

  // mutagen's "id3 " chunk follows the pad byte of the odd data chunk; a save rewrites only it.
  Bytes id3Id = str("id3 ");
  auto at = std::search(bytes.begin(), bytes.end(), id3Id.begin(), id3Id.end());
  ASSERT_NE(at, bytes.end());
  // If the byte before the chunk were not a pad byte, the fixture would no longer cover the
  // odd-sized data chunk this part is about.
  ASSERT_EQ(*(at - 1), 0) << "the pad byte of the data chunk";
  Bytes out = saved(bytes, id3Titled("Edited"));
  auto offset = at - bytes.begin();
  // The comparison starts at 8 because the form size in bytes 4 to 7 changes with the length of
  // the tag.
  EXPECT_TRUE(std::equal(bytes.begin() + 8, at, out.begin() + 8)) << "everything before the chunk";
  EXPECT_EQ(Bytes(out.begin() + offset, out.begin() + offset + 4), str("ID3 "));
  // The form size counts everything after the 8 bytes of magic and size, so it must match the new
  // length of the file.
  EXPECT_EQ(loadLe32(std::span<const uint8_t>(out).subspan(4).first<4>()), out.size() - 8);
}

}  // namespace
}  // namespace tagsmith
