/*
 * Checks how MPEG audio and ADTS streams are read and how their tags are saved, on byte sequences
 * put together in memory. Read tests join tags, junk and frames, pass them to `readTaggedFile`
 * under a stated type, and compare the tag formats, titles and stream properties that come back.
 * Save tests read a file first, change its tag list in memory, write it with `saveTags`, then read
 * the result again or compare it byte for byte. Expected durations are worked out from frame
 * counts or frame bytes, so a tag or junk byte counted as audio shows up as a wrong length.
 */
#include "engine/mpeg/mpeg_file.hpp"

#include <gtest/gtest.h>

#include "engine/ape/ape_tag.hpp"
#include "engine/base/endian.hpp"
#include "engine/engine.hpp"
#include "engine/file_type.hpp"
#include "engine/id3v2/id3v2.hpp"
#include "engine/mpeg/mpeg_header.hpp"
#include "engine/support/counting_stream.hpp"
#include "engine/support/mpeg_bytes.hpp"
#include "engine/support/save_target.hpp"
#include "engine/support/tagged_bytes.hpp"

namespace tagsmith {
namespace {

using namespace tagsmith::testing;

// Keeps the order of `file.tags`, so comparisons with its result check the order of the tags as
// well as their presence.
std::vector<TagFormat> formatsOf(const TaggedAudioFile& file) {
  std::vector<TagFormat> out;
  for (const auto& tag : file.tags) out.push_back(tag.format());
  return out;
}

// Looks at the first tag of the format only. The two placeholder strings let a failure tell a
// missing tag from a tag without a title.
std::string titleOf(const TaggedAudioFile& file, TagFormat format) {
  for (const auto& tag : file.tags) {
    if (tag.format() != format) continue;
    const TagItem* title = tag.find(ItemId::Title);
    return title ? title->text : "<no title>";
  }
  return "<no tag>";
}

// The caller states the type, so no detection runs and a stream can be read as the wrong type on
// purpose.
EngineResult<TaggedAudioFile> readAs(const std::vector<uint8_t>& bytes, AudioFileType type) {
  MemoryStream stream(bytes);
  return readTaggedFile(stream, type);
}

// An APE tag with a header whose binary item holds bytes that look like MPEG frames.
std::vector<uint8_t> apeTagHoldingFrames() {
  GenericTag tag(TagFormat::Ape);
  TagItem item;
  item.key = ItemKey::customKey("Cover Art (Front)");
  item.kind = ValueKind::Binary;
  // A cover item holds a file name, a zero byte and then the picture. Eight whole frames stand in
  // the picture's place, so a frame search that entered the tag would find a convincing run of
  // them.
  item.binary = cat({bytesOf("c.jpg"), {0}, mpegFrames(8)});
  tag.push(item);
  auto bytes = ape::encode(tag);
  // The function returns a value, which rules out gtest's ASSERT macros; a failed encode is
  // reported here and yields an empty vector.
  EXPECT_TRUE(bytes) << bytes.error().text();
  return bytes ? *bytes : std::vector<uint8_t>();
}

TEST(MpegFile, ReadsEveryTagInTheTypesOrderWithTheStreamsProperties) {
  auto bytes = cat({id3v2Tag("Two", 64), mpegFrames(20), apeTag("Ape"), id3v1Trailer("One")});
  auto file = readAs(bytes, AudioFileType::Mpeg);
  ASSERT_TRUE(file) << file.error().text();
  // The APE tag lies before the ID3v1 trailer in the bytes but is expected after it: the order
  // comes from the file type, not from the position.
  EXPECT_EQ(formatsOf(*file),
            (std::vector<TagFormat>{TagFormat::Id3v2, TagFormat::Id3v1, TagFormat::Ape}));
  EXPECT_EQ(titleOf(*file, TagFormat::Id3v2), "Two");
  EXPECT_EQ(titleOf(*file, TagFormat::Id3v1), "One");
  EXPECT_EQ(titleOf(*file, TagFormat::Ape), "Ape");
  EXPECT_EQ(file->properties.sampleRate, 44100u);
  EXPECT_EQ(file->properties.channels, 2);
  EXPECT_EQ(file->properties.bitrateKbps, 128u);
  // 20 frames of 417 bytes at 128 kbps; the tags are not audio.
  EXPECT_NEAR(file->properties.durationSeconds * 1000, double(20u * 417 * 8 / 128), 1);
}

// The bytes do hold an APE tag between the frames and the ID3v1 trailer. It must be left out of
// the list without hiding the tags on either side.
TEST(MpegFile, AacCarriesNoApeTag) {
  auto bytes = cat({id3v2Tag("Two", 64), adtsFrames(10), apeTag("Ape"), id3v1Trailer("One")});
  auto file = readAs(bytes, AudioFileType::Aac);
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_EQ(formatsOf(*file), (std::vector<TagFormat>{TagFormat::Id3v2, TagFormat::Id3v1}));
  EXPECT_EQ(file->properties.sampleRate, 44100u);
  EXPECT_EQ(file->properties.channels, 2);
}

TEST(MpegFile, UntaggedStreamsReadWithNoTags) {
  for (auto [bytes, type] : {std::pair{mpegFrames(3), AudioFileType::Mpeg},
                             std::pair{adtsFrames(3), AudioFileType::Aac}}) {
    auto file = readAs(bytes, type);
    ASSERT_TRUE(file) << file.error().text();
    EXPECT_TRUE(file->tags.empty());
  }
}

TEST(MpegFile, SkipsJunkAndFalseSyncsBeforeTheFirstFrame) {
  // A valid-looking header whose next frame is missing, and a sync pair that is no header: the
  // reader must step past both to the real stream, so the duration counts only its frames.
  std::vector<uint8_t> junk(3000, 0);
  // FF FB 90 reads as 128 kbps at 44100 Hz, a frame of 417 bytes. The next header would be due at
  // 100 + 417 = 517, where the junk holds zeros, so the candidate has to be dropped.
  junk[100] = 0xFF;
  junk[101] = 0xFB;
  junk[102] = 0x90;
  junk[200] = 0xFF;
  junk[201] = 0xE8;  // a sync pair with a reserved version
  auto bytes = cat({id3v2Tag("t", 32), junk, mpegFrames(10)});
  auto file = readAs(bytes, AudioFileType::Mpeg);
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_NEAR(file->properties.durationSeconds * 1000, double(10u * 417 * 8 / 128), 1);

  // Tags behind the first one are stepped over, even when they hold sync bytes: further ID3v2
  // tags, and APE tags in front of the audio (with a header), of any size.
  const auto fake = std::string("\xFF\xFB\x90\x00") + std::string(3000, 'x');
  // The fake title starts with a plausible frame header, so a search that went through the second
  // tag byte by byte could stop inside it.
  for (const auto& [name, tags] : {
           std::pair{"id3v2", id3v2Tag(fake, 4000)},
           std::pair{"APE", apeTagHoldingFrames()},
           std::pair{"id3v2 and APE", cat({id3v2Tag(fake, 4000), apeTagHoldingFrames()})},
       }) {
    SCOPED_TRACE(name);
    auto stacked = cat({id3v2Tag("First", 32), tags, mpegFrames(4)});
    auto second = readAs(stacked, AudioFileType::Mpeg);
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_EQ(titleOf(*second, TagFormat::Id3v2), "First");
    // Only the first ID3v2 tag is listed. The second one and the APE tag in front are skipped
    // without being reported.
    EXPECT_EQ(formatsOf(*second), std::vector<TagFormat>{TagFormat::Id3v2});
    EXPECT_NEAR(second->properties.durationSeconds * 1000, double(4u * 417 * 8 / 128), 1);
  }
  // With no ID3v2 tag ahead of it, an APE tag at the very start is likewise skipped and not
  // listed.
  auto front = readAs(cat({apeTagHoldingFrames(), mpegFrames(4)}), AudioFileType::Mpeg);
  ASSERT_TRUE(front) << front.error().text();
  EXPECT_TRUE(front->tags.empty());
}

// A first frame carrying a VBR header: its tag at the offset, the frames and bytes it counts.
std::vector<uint8_t> vbrFrame(const MpegFrameFields& fields, size_t length, size_t offset,
                              const std::vector<uint8_t>& header) {
  // Overwrites frame bytes in place and keeps the length, so offset plus header size must fit in
  // the frame: 36 + 32 = 68 of 417 bytes, or 13 + 16 = 29 of 104.
  auto frame = mpegFrame(fields, length);
  std::copy(header.begin(), header.end(), frame.begin() + std::ptrdiff_t(offset));
  return frame;
}

std::vector<uint8_t> xingHeader(std::string_view tag, uint32_t flags, uint32_t frames,
                                uint32_t bytes) {
  // Flag bit 1 announces the frame count and bit 2 the byte count. Both fields are written
  // whatever the flags say, so the header is 16 bytes long; with flags 1 the byte field is not to
  // be used.
  std::vector<uint8_t> out = bytesOf(tag);
  for (uint32_t value : {flags, frames, bytes}) appendBe32(out, value);
  return out;
}

// Fraunhofer's VBRI header: version, delay, quality, then the bytes and frames it counts.
std::vector<uint8_t> vbriHeader(uint32_t bytes, uint32_t frames) {
  std::vector<uint8_t> out = bytesOf("VBRI");
  out.insert(out.end(), {0, 1, 0, 0, 0, 50});
  // Bytes come before frames here, the reverse of the Xing layout.
  appendBe32(out, bytes);
  appendBe32(out, frames);
  out.resize(32, 0);  // the seek table's scale and sizes, no entries
  return out;
}

TEST(MpegFile, VbrHeadersGiveTheDurationAndBitRateAndCbrStreamsTheirFrameRate) {
  MpegFrameFields mono22k{.versionBits = 2, .bitrateIndex = 4, .channelMode = 3};  // 32 kbps
  // 72 * 32000 / 22050 = 104.49, cut to 104 bytes.
  const size_t monoLength = 104;  // 576 samples at 22050 Hz and 32 kbps
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    double seconds;
    uint32_t kbps;
  };
  // With frames only, 10 frames last 0.2612 s and the six real frames hold 6 * 417 = 2502 bytes,
  // which gives 76.6 and rounds to 77 kbps. The same fallback serves a byte count larger than the
  // file: 2502 bytes over 6 * 1152 / 44100 s is 127.7, so 128. With a zero frame count the
  // duration comes from the bytes instead, 2502 * 8 / 128000 = 0.156375 s.
  const std::vector<Case> cases = {
      // MPEG-1 stereo: the side information puts the header at 36; 1000 frames of 1152 samples.
      {"Xing with frames and bytes",
       cat({vbrFrame({}, kDefaultFrameLength, 36, xingHeader("Xing", 3, 1000, 2000)),
            mpegFrames(5)}),
       1000.0 * 1152 / 44100, uint32_t(2000 * 8 / (1000.0 * 1152 / 44100) / 1000 + 0.5)},
      {"Xing with frames only: the bytes are the audio's",
       cat({vbrFrame({}, kDefaultFrameLength, 36, xingHeader("Xing", 1, 10, 0)), mpegFrames(5)}),
       10.0 * 1152 / 44100, uint32_t(6 * 417 * 8 / (10.0 * 1152 / 44100) / 1000 + 0.5)},
      {"Info, as LAME marks CBR",
       cat({vbrFrame({}, kDefaultFrameLength, 36, xingHeader("Info", 1, 6, 0)), mpegFrames(5)}),
       6.0 * 1152 / 44100, 128},
      {"Xing that counts more bytes than the file holds",
       cat({vbrFrame({}, kDefaultFrameLength, 36, xingHeader("Xing", 3, 6, 1u << 30)),
            mpegFrames(5)}),
       6.0 * 1152 / 44100, 128},
      {"Xing of no frames: the first frame's rate",
       cat({vbrFrame({}, kDefaultFrameLength, 36, xingHeader("Xing", 1, 0, 0)), mpegFrames(5)}),
       6.0 * 417 * 8 / 128000, 128},
      // MPEG-2 mono: the side information is 9 bytes, so the header is at 13.
      {"Xing in an MPEG-2 mono frame",
       cat({vbrFrame(mono22k, monoLength, 13, xingHeader("Xing", 1, 100, 0)),
            mpegFrame(mono22k, monoLength)}),
       100.0 * 576 / 22050, uint32_t(2 * 104 * 8 / (100.0 * 576 / 22050) / 1000 + 0.5)},
      {"VBRI, 32 bytes after the header",
       cat({vbrFrame({}, kDefaultFrameLength, 36, vbriHeader(2400, 200)), mpegFrames(5)}),
       200.0 * 1152 / 44100, uint32_t(2400 * 8 / (200.0 * 1152 / 44100) / 1000 + 0.5)},
      {"no header: the frame rate of the first frame", mpegFrames(12), 12.0 * 417 * 8 / 128000,
       128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = readAs(c.bytes, AudioFileType::Mpeg);
    ASSERT_TRUE(file) << file.error().text();
    // Six frames last 0.156735 s by samples but 0.156375 s by bytes at 128 kbps. The tight
    // tolerance shows which way the duration was worked out.
    EXPECT_NEAR(file->properties.durationSeconds, c.seconds, 1e-9);
    EXPECT_EQ(file->properties.bitrateKbps, c.kbps);
    EXPECT_EQ(file->properties.codec, "MP3");
    // An unset `lossless` does not equal false, so this also requires the value to be known.
    EXPECT_EQ(file->properties.lossless, false);
    EXPECT_EQ(file->properties.bitsPerSample, 0);
  }
}

// The layer bits run backwards: 1 is Layer III, 2 is Layer II and 3 is Layer I.
TEST(MpegFile, TheLayerNamesTheCodec) {
  for (auto [layerBits, codec] :
       {std::pair{uint8_t(1), "MP3"}, std::pair{uint8_t(2), "MP2"}, std::pair{uint8_t(3), "MP1"}}) {
    MpegFrameFields fields{.layerBits = layerBits};
    auto header = mpegHeader(fields);
    // The frame length depends on the layer, so it is taken from the parsed header. Frames built
    // to any other length would not put the next header where the reader expects it.
    auto parsed = mpeg::parseFrameHeader(std::span<const uint8_t, 4>(header.data(), 4));
    ASSERT_TRUE(parsed);
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 4; ++i) append(bytes, mpegFrame(fields, parsed->frameLength));
    auto file = readAs(bytes, AudioFileType::Mpeg);
    ASSERT_TRUE(file) << codec << ": " << file.error().text();
    EXPECT_EQ(file->properties.codec, codec);
  }
}

TEST(MpegFile, AdtsStreamsAreCountedWholeWhenShortAndEstimatedWhenLong) {
  // Frames of 1024 samples at 44100 Hz.
  auto whole = readAs(adtsFrames(10), AudioFileType::Aac);
  ASSERT_TRUE(whole) << whole.error().text();
  EXPECT_NEAR(whole->properties.durationSeconds, 10 * 1024 / 44100.0, 1e-9);
  // Ten frames of 200 bytes make 2000 bytes in 0.2322 s, which is 68.9 and rounds to 69 kbps.
  EXPECT_EQ(whole->properties.bitrateKbps, uint32_t(2000 * 8 / (10 * 1024 / 44100.0) / 1000 + 0.5));
  EXPECT_EQ(whole->properties.codec, "AAC");
  EXPECT_EQ(whole->properties.lossless, false);

  // Past the frames averaged, the rest is taken to keep their size.
  auto longer = readAs(adtsFrames(1000), AudioFileType::Aac);
  // All 1000 frames have the same size, so the estimate has to come out exact and not just close.
  ASSERT_TRUE(longer) << longer.error().text();
  EXPECT_NEAR(longer->properties.durationSeconds, 1000 * 1024 / 44100.0, 1e-9);

  AdtsFrameFields surround;
  // Channel configuration 7 stands for eight channels; the values 1 to 6 equal their channel
  // counts.
  surround.channels = 7;
  auto eight = readAs(adtsFrames(3, surround), AudioFileType::Aac);
  ASSERT_TRUE(eight) << eight.error().text();
  EXPECT_EQ(eight->properties.channels, 8);
}

TEST(MpegFile, StreamsWithoutAValidFrameFail) {
  AdtsFrameFields badRate;
  // Indexes 13 and 14 are reserved in the sampling frequency table.
  badRate.frequencyIndex = 13;
  AdtsFrameFields badType;
  // Profile 3 is reserved in MPEG-2 but is a valid object type in MPEG-4, so the case needs this
  // flag too.
  badType.mpeg2 = true;
  badType.profile = 3;
  // The tag takes bytes 36 to 39 and the stream ends there, leaving 4 of the 16 bytes a Xing
  // header needs.
  auto cutXing = mpegFrame({}, 40);
  std::copy_n("Xing", 4, cutXing.begin() + 36);

  struct Case {
    const char* name;
    AudioFileType type;
    std::vector<uint8_t> bytes;
    const char* text;
  };
  // The texts separate a stream where no sync was found from one where a sync was found but no
  // header held up. In the search limit case the frames start exactly at `kMaxFrameSearch`, so
  // that offset is already out of reach. MP3 frames fail as ADTS because their layer bits are not
  // zero.
  const Case cases[] = {
      {"only a tag", AudioFileType::Mpeg, id3v2Tag("t", 32), "Mpeg: File contains no frames"},
      {"zeros", AudioFileType::Mpeg, cat({id3v2Tag("t", 32), std::vector<uint8_t>(5000, 0)}),
       "Mpeg: File contains no frames"},
      {"sync pairs without a header", AudioFileType::Mpeg,
       cat({id3v2Tag("t", 32), std::vector<uint8_t>(600, 0xFF)}),
       "Mpeg: File contains an invalid frame"},
      {"frames beyond the search limit", AudioFileType::Mpeg,
       cat({std::vector<uint8_t>(mpeg::kMaxFrameSearch, 0), mpegFrames(3)}),
       "Mpeg: File contains no frames"},
      {"cut-off Xing header", AudioFileType::Mpeg, cutXing,
       "Mpeg: Xing header has an invalid size (< 16)"},
      {"adts zeros", AudioFileType::Aac, std::vector<uint8_t>(300, 0),
       "Aac: File contains no frames"},
      {"adts reserved rate", AudioFileType::Aac, adtsFrames(3, badRate),
       "Aac: File contains an invalid sample frequency index"},
      {"adts reserved profile", AudioFileType::Aac, adtsFrames(3, badType),
       "Aac: Encountered an invalid audio object type"},
      {"mpeg frames read as adts", AudioFileType::Aac, mpegFrames(3),
       "Aac: File contains no frames"},
  };
  for (const auto& c : cases) {
    auto file = readAs(c.bytes, c.type);
    ASSERT_FALSE(file) << c.name;
    EXPECT_EQ(file.error().text(), c.text) << c.name;
  }
}

TEST(MpegFile, ReadsOnlyTheTagsAndTheFirstFramesOfALargeFile) {
  const size_t frameCount = 10 * 1000 * 1000 / kDefaultFrameLength;
  MemoryStream inner(cat({id3v2Tag("Big", 2000), mpegFrames(frameCount), id3v1Trailer("v1")}));
  CountingStream stream(inner);
  // Detection runs on the counting stream as well, so its reads are part of the limit checked at
  // the end.
  auto type = detectFileType(stream);
  ASSERT_TRUE(type && *type == AudioFileType::Mpeg);
  auto file = readTaggedFile(stream, *type);
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_EQ(titleOf(*file, TagFormat::Id3v2), "Big");
  EXPECT_EQ(titleOf(*file, TagFormat::Id3v1), "v1");
  // The file is about 10 MB, with 23980 frames. Staying under 64 KiB means the audio between the
  // first frames and the trailer is not read through.
  EXPECT_LT(stream.bytesRead(), 64u * 1024);
}

GenericTag titled(TagFormat format, std::string title) {
  GenericTag tag(format);
  tag.setItemText(ItemId::Title, std::move(title));
  return tag;
}

TEST(MpegFileSave, AddingAnId3v2TagKeepsTheId3v1Trailer) {
  auto original = cat({mpegFrames(5), id3v1Trailer("Old")});
  testing::SaveTarget stream(original);
  auto file = readTaggedFile(stream, AudioFileType::Mpeg);
  ASSERT_TRUE(file);
  // This changes only the tag list in memory; the bytes change in `saveTags`.
  insertTag(*file, titled(TagFormat::Id3v2, "New"));
  ASSERT_TRUE(saveTags(*file, stream.stream(), WriteSettings{}));

  auto back = readTaggedFile(stream, AudioFileType::Mpeg);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(formatsOf(*back), (std::vector<TagFormat>{TagFormat::Id3v2, TagFormat::Id3v1}));
  EXPECT_EQ(titleOf(*back, TagFormat::Id3v2), "New");
  EXPECT_EQ(titleOf(*back, TagFormat::Id3v1), "Old");
  const auto& bytes = stream.bytes();
  // The whole original, audio and trailer, must be the unchanged end of the saved file, since the
  // new tag goes in front.
  EXPECT_TRUE(
      std::equal(original.begin(), original.end(), bytes.end() - std::ptrdiff_t(original.size())));
}

TEST(MpegFileSave, EmptyTagsRemoveWhatTheyReplace) {
  auto audio = mpegFrames(5);
  testing::SaveTarget stream(cat({id3v2Tag("Two", 64), audio, apeTag("Ape"), id3v1Trailer("One")}));
  auto file = readTaggedFile(stream, AudioFileType::Mpeg);
  ASSERT_TRUE(file);
  for (TagFormat format : {TagFormat::Id3v2, TagFormat::Ape, TagFormat::Id3v1}) {
    // A tag without items stands for removal: saving it deletes the tag of that format from the
    // file.
    insertTag(*file, GenericTag(format));
  }
  ASSERT_TRUE(saveTags(*file, stream.stream(), WriteSettings{}));
  EXPECT_EQ(stream.bytes(), audio);
}

TEST(MpegFileSave, TagsBehindTheFirstStayThroughAWriteAndAClearRemovesTheHiddenId3v2Tags) {
  const auto audio = mpegFrames(5);
  // The first hidden title begins with FF FE, which passes for a frame sync, and two tags are
  // stacked to show that more than one is handled.
  const auto hidden = cat(
      {id3v2Tag(std::string("\xFF\xFE") + std::string(2000, 'h'), 2100), id3v2Tag("Hidden", 64)});
  const auto frontApe = apeTag("Front");
  for (const auto& behind : {hidden, cat({hidden, frontApe}), frontApe}) {
    const auto original = cat({id3v2Tag("First", 64), behind, audio, id3v1Trailer("One")});
    testing::SaveTarget stream(original);
    auto file = readTaggedFile(stream, AudioFileType::Mpeg);
    ASSERT_TRUE(file) << file.error().text();
    // The long title makes the first tag grow, so everything behind it has to move without being
    // altered.
    primaryTag(*file)->setItemText(ItemId::Title, std::string(500, 'n'));
    ASSERT_TRUE(saveTags(*file, stream.stream(), WriteSettings{}));
    auto type = detectFileType(stream);
    ASSERT_TRUE(type && *type == AudioFileType::Mpeg);
    auto back = readTaggedFile(stream, AudioFileType::Mpeg);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(titleOf(*back, TagFormat::Id3v2), std::string(500, 'n'));
    // Measures the first tag alone. What follows that size must be the tags behind it, the audio
    // and the trailer, byte for byte.
    auto leading = id3v2::leadingTagSize(stream);
    ASSERT_TRUE(leading);
    const auto& bytes = stream.bytes();
    EXPECT_EQ(Bytes(bytes.begin() + std::ptrdiff_t(*leading), bytes.end()),
              cat({behind, audio, id3v1Trailer("One")}));

    // An empty ID3v2 tag clears the format, which has to take the hidden ID3v2 tags along with the
    // first.
    insertTag(*back, GenericTag(TagFormat::Id3v2));
    ASSERT_TRUE(saveTags(*back, stream.stream(), WriteSettings{}));
    // The hidden ID3v2 tags would be read once the first is gone; an APE tag in front stays.
    const bool ape = behind.size() != hidden.size();
    // `ape` is worked out from sizes, which holds as long as the APE tag alone differs in size
    // from `hidden`. The first round expects just audio and trailer, the other two the APE tag
    // ahead of them.
    EXPECT_EQ(stream.bytes(), cat({ape ? frontApe : Bytes(), audio, id3v1Trailer("One")}));
    auto cleared = readTaggedFile(stream, AudioFileType::Mpeg);
    ASSERT_TRUE(cleared) << cleared.error().text();
    EXPECT_EQ(formatsOf(*cleared), std::vector<TagFormat>{TagFormat::Id3v1});
  }
}

TEST(MpegFileSave, EditsEachTagInPlace) {
  testing::SaveTarget stream(
      cat({id3v2Tag("Two", 64), mpegFrames(5), apeTag("Ape"), id3v1Trailer("One")}));
  auto file = readTaggedFile(stream, AudioFileType::Mpeg);
  ASSERT_TRUE(file);
  // Each tag gets its own format's name as title, so a write that mixed up two tags would show.
  // The names are at most five characters, well within ID3v1's 30-byte title field.
  for (auto& tag : file->tags)
    tag.setItemText(ItemId::Title, std::string(tagFormatName(tag.format())));
  ASSERT_TRUE(saveTags(*file, stream.stream(), WriteSettings{}));
  auto back = readTaggedFile(stream, AudioFileType::Mpeg);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(titleOf(*back, TagFormat::Id3v2), "Id3v2");
  EXPECT_EQ(titleOf(*back, TagFormat::Id3v1), "Id3v1");
  EXPECT_EQ(titleOf(*back, TagFormat::Ape), "Ape");
}

}  // namespace
}  // namespace tagsmith
