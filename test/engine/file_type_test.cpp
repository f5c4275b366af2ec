#include "engine/file_type.hpp"

#include <gtest/gtest.h>

#include "engine/ape/ape_builder.hpp"
#include "engine/support/counting_stream.hpp"
#include "engine/support/mpeg_bytes.hpp"
#include "engine/support/tagged_bytes.hpp"

namespace tagsmith {
namespace {

using namespace tagsmith::testing;
using namespace std::literals;

std::vector<uint8_t> zeros(size_t n) {
  return std::vector<uint8_t>(n, 0);
}

// A first Ogg page header (27 bytes and a one-entry segment table), then the first packet.
std::vector<uint8_t> oggStart(std::string_view packet, size_t total = 36) {
  std::vector<uint8_t> out(28, 0);
  std::ranges::copy(std::string_view("OggS"), out.begin());
  out[26] = 1;
  append(out, packet);
  out.resize(total, 0);
  return out;
}

std::vector<uint8_t> riff(std::string_view form) {
  auto out = bytesOf("RIFF");
  append(out, zeros(4));
  append(out, form);
  return out;
}

struct DetectCase {
  const char* name;
  std::vector<uint8_t> bytes;
  std::optional<AudioFileType> want;
};

std::vector<DetectCase> detectCases() {
  using T = AudioFileType;
  const auto mp3 = mpegFrames(2);
  const auto aac = adtsFrames(2);
  AdtsFrameFields mpeg2Adts;
  mpeg2Adts.mpeg2 = true;
  return {
      {"empty", {}, std::nullopt},
      {"monkeys audio", bytesOf("MAC \x96\x0f"), T::Ape},
      {"M without MAC", bytesOf("MA"), std::nullopt},
      {"mpeg frame", mp3, T::Mpeg},
      {"mpeg 2.5 layer III", {0xFF, 0xE3, 0x90, 0x00}, T::Mpeg},
      {"adts mpeg-4", aac, T::Aac},
      {"adts mpeg-2", adtsFrames(1, mpeg2Adts), T::Aac},
      {"lone 0xFF", {0xFF}, std::nullopt},
      {"0xFF without sync, frame later", cat({{0xFF, 0x00}, zeros(10), mp3}), T::Mpeg},
      {"aiff", cat({bytesOf("FORM"), zeros(4), bytesOf("AIFF")}), T::Aiff},
      {"aiff-c", cat({bytesOf("FORM"), zeros(4), bytesOf("AIFC")}), T::Aiff},
      // A FORM of another type goes straight to the frame search, skipping the ftyp rule.
      {"form of another type", cat({bytesOf("FORMftypXXXX"), zeros(8)}), std::nullopt},
      {"form of another type, frame later", cat({bytesOf("FORM"), zeros(4), bytesOf("8SVX"), mp3}),
       T::Mpeg},
      {"form shorter than 12 bytes", bytesOf("FORM\0\0\0\0AIF"sv), std::nullopt},
      {"ogg vorbis", oggStart("\x01vorbis"), T::Vorbis},
      {"ogg opus", oggStart("OpusHead"), T::Opus},
      {"ogg speex", oggStart("Speex   "), T::Speex},
      {"ogg vorbis under 36 bytes", oggStart("\x01vorbis", 35), std::nullopt},
      {"ogg of another codec", oggStart("\x80theora"), std::nullopt},
      {"flac", bytesOf("fLaC\0\0\0\x22"sv), T::Flac},
      {"wav", riff("WAVE"), T::Wav},
      {"riff avi, no frame", cat({riff("AVI "), zeros(600)}), std::nullopt},
      {"riff avi, frame within 1024 bytes", cat({riff("AVI "), zeros(500), mp3}), T::Mpeg},
      {"wavpack", bytesOf("wvpk\0\0\0\0"sv), T::WavPack},
      {"mp4",
       bytesOf("\0\0\0\x20"
               "ftypM4A "sv),
       T::Mp4},
      {"musepack 8", bytesOf("MPCK"), T::Mpc},
      {"musepack 7", bytesOf("MP+\x07"), T::Mpc},
      {"png", bytesOf("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR"sv), std::nullopt},
      {"1022 bytes of junk", cat({zeros(1022), mp3}), T::Mpeg},
      {"1023 bytes of junk", cat({zeros(1023), mp3}), std::nullopt},
      {"sync pair at the window's last two bytes", cat({zeros(1022), mp3}), T::Mpeg},
      // The tag size is synchsafe (0x0201 is 257, not 513).
      {"id3v2 then flac", cat({id3v2Tag("t", 257), bytesOf("fLaC")}), T::Flac},
      {"id3v2 then monkeys audio", cat({id3v2Tag("t", 40), bytesOf("MAC ")}), T::Ape},
      {"id3v2 then musepack 8", cat({id3v2Tag("t", 40), bytesOf("MPCK")}), T::Mpc},
      {"id3v2 then musepack 7", cat({id3v2Tag("t", 40), bytesOf("MP+\x07")}), T::Mpc},
      {"id3v2 then mpeg", cat({id3v2Tag("t", 40), mp3}), T::Mpeg},
      {"id3v2 then adts", cat({id3v2Tag("t", 40), aac}), T::Aac},
      {"id3v2, junk, then mpeg", cat({id3v2Tag("t", 40), zeros(1022), mp3}), T::Mpeg},
      {"id3v2, too much junk", cat({id3v2Tag("t", 40), zeros(1023), mp3}), std::nullopt},
      {"id3v2 and nothing after it", id3v2Tag("t", 40), std::nullopt},
      // Missing bytes after the tag count as zero, so "fLa" at the very end is no FLAC.
      {"id3v2 then a cut-off magic", cat({id3v2Tag("t", 40), bytesOf("fLa")}), std::nullopt},
      {"id3 shorter than a header", bytesOf("ID3\x04\0\0\0\0\0"sv), std::nullopt},
      // The sync search after the tag starts at its end; a sync inside the tag is not used.
      {"id3v2 holding a sync pair", cat({id3v2Tag("\xFF\xFB", 40), bytesOf("fLaX")}), std::nullopt},
      // Tags stacked behind the first and APE tags in front are stepped over, however large, so
      // the 1024 bytes are counted from the audio.
      {"id3v2, a second one larger than the search, then mpeg",
       cat({id3v2Tag("t", 40), id3v2Tag("\xFF\xFE\xFF\xE0", 2000), zeros(1000), mp3}), T::Mpeg},
      {"id3v2, a second one, then adts", cat({id3v2Tag("t", 40), id3v2Tag("u", 2000), aac}),
       T::Aac},
      {"id3v2, an APE tag larger than the search, then mpeg",
       cat({id3v2Tag("t", 40), apeTag(std::string(2000, 'x')), mp3}), T::Mpeg},
      {"an APE tag in front, then mpeg", cat({apeTag(std::string(2000, 'x')), mp3}), T::Mpeg},
      {"id3v2 and five more behind it",
       cat({id3v2Tag("t", 40), id3v2Tag("a", 2000), id3v2Tag("b", 2000), id3v2Tag("c", 2000),
            id3v2Tag("d", 2000), id3v2Tag("e", 2000), mp3}),
       std::nullopt},
      // A tag that does not fit in the file is not stepped over.
      {"id3v2, then a second one running past the end",
       cat({id3v2Tag("t", 40), cut(id3v2Tag("u", 4000), 20), mp3}), T::Mpeg},
  };
}

// A frame sync found after skipped bytes counts only when the frame it starts is followed by
// another frame header of the same stream, or ends the file.
std::vector<DetectCase> confirmationCases() {
  using T = AudioFileType;
  const auto junk = bytesOf("junk");
  const auto header = mpegHeader({});  // 417-byte frames
  const auto frame = mpegFrame({}, kDefaultFrameLength);
  MpegFrameFields mpeg2;
  mpeg2.versionBits = 2;
  MpegFrameFields layer2;
  layer2.layerBits = 2;
  AdtsFrameFields at48k;
  at48k.frequencyIndex = 3;
  const auto adts = adtsFrame({});
  const auto ape = apeTag("title");
  auto id3v1 = bytesOf("TAG");
  id3v1.resize(128, 0);
  // Foreign containers whose bytes hold one plausible frame header.
  auto optimFrog = cat({bytesOf("OFR "), zeros(12), header, Bytes(600, 0x11)});
  auto matroska = cat({{0x1A, 0x45, 0xDF, 0xA3}, zeros(20), header, Bytes(300, 0x22)});
  auto junkChunk = cat({bytesOf("JUNK"), {24, 0, 0, 0}, zeros(8), header, zeros(12)});
  return {
      {"one header in an OptimFROG file", optimFrog, std::nullopt},
      {"one header in a Matroska file", matroska, std::nullopt},
      {"one header in a 32-byte JUNK blob", junkChunk, std::nullopt},
      {"frame followed by a frame", cat({junk, frame, frame}), T::Mpeg},
      {"frame ending the file", cat({junk, frame}), T::Mpeg},
      {"frame one byte short of the end", cat({junk, Bytes(frame.begin(), frame.end() - 1)}),
       std::nullopt},
      {"frame one byte past the end", cat({junk, frame, {0x00}}), std::nullopt},
      {"frame followed by a cut-off header", cat({junk, frame, {0xFF, 0xFB}}), std::nullopt},
      {"frame ending where an ID3v1 trailer begins", cat({junk, frame, id3v1}), T::Mpeg},
      {"frame ending where an APE tag begins", cat({junk, frame, ape}), T::Mpeg},
      // Its length reaches the end of the file only across the tag: removing the tag would
      // leave a file that is no longer taken for MPEG audio.
      // Damaged trailing tags fail the read, not the detection.
      {"frame ending the file behind a damaged APE footer",
       cat({junk, frame, apeTagBytes({.items = {}, .header = false, .sizeField = 5000})}),
       std::nullopt},
      {"frame running on into an APE tag",
       cat({junk, Bytes(frame.begin(), frame.end() - ptrdiff_t(ape.size())), ape}), std::nullopt},
      {"frame followed by MPEG-2", cat({junk, frame, mpegFrame(mpeg2, 300)}), std::nullopt},
      {"frame followed by layer II", cat({junk, frame, mpegFrame(layer2, 300)}), std::nullopt},
      {"a reserved layer, then a confirmed frame", cat({junk, {0xFF, 0xE0}, frame, frame}),
       T::Mpeg},
      {"an unconfirmed header, then a confirmed one",
       cat({junk, header, Bytes(40, 0x55), frame, frame}), T::Mpeg},
      {"adts frame followed by a frame", cat({junk, adts, adts}), T::Aac},
      {"adts frame ending the file", cat({junk, adts}), T::Aac},
      {"adts frame followed by other bytes", cat({junk, adts, Bytes(20, 0x33)}), std::nullopt},
      {"adts frame followed by another rate", cat({junk, adts, adtsFrame(at48k), zeros(9)}),
       std::nullopt},
      // Without skipped bytes the sync pair decides, as at the start of a file.
      {"id3v2, then one header and other bytes", cat({id3v2Tag("t", 40), header, zeros(30)}),
       T::Mpeg},
      {"id3v2, a byte, then one header", cat({id3v2Tag("t", 40), {0}, header, zeros(30)}),
       std::nullopt},
      {"id3v2, a byte, then frames", cat({id3v2Tag("t", 40), {0}, frame, frame}), T::Mpeg},
      {"riff avi holding one header", cat({riff("AVI "), zeros(40), header, zeros(40)}),
       std::nullopt},
  };
}

void expectDetections(const std::vector<DetectCase>& cases) {
  for (const auto& c : cases) {
    MemoryStream stream(c.bytes);
    auto got = detectFileType(stream);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, c.want) << c.name << ": got "
                            << (*got ? fileTypeName(**got) : std::string_view("none"));
    EXPECT_EQ(stream.tell(), 0u) << c.name;
  }
}

TEST(DetectFileType, RecognisesEachContainerByItsContent) {
  expectDetections(detectCases());
}

TEST(DetectFileType, ASyncAfterSkippedBytesCountsOnlyWhenTheNextFrameFollows) {
  expectDetections(confirmationCases());
}

TEST(DetectFileType, WorksFromTheCurrentPositionAndReturnsThere) {
  for (const auto& [bytes, want] :
       {std::pair{bytesOf("fLaC"), AudioFileType::Flac},
        std::pair{cat({id3v2Tag("t", 30), bytesOf("MAC ")}), AudioFileType::Ape},
        std::pair{cat({zeros(1000), mpegFrames(1)}), AudioFileType::Mpeg}}) {
    MemoryStream stream(cat({bytesOf("junk!"), bytes}));
    ASSERT_TRUE(stream.seek(5));
    auto got = detectFileType(stream);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, want);
    EXPECT_EQ(stream.tell(), 5u);
  }
}

TEST(DetectFileType, ReadsAtMost1024BytesWhileSearching) {
  MemoryStream inner(cat({zeros(1 << 20), mpegFrames(1)}));
  CountingStream stream(inner);
  auto got = detectFileType(stream);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::nullopt);
  EXPECT_LE(stream.bytesRead(), 36u + 1024u);
}

// Where the audio ends (before the trailing tags, stacked ones included) is looked up once per
// search, not for every unconfirmed header in the skipped bytes.
TEST(DetectFileType, LooksForTheTrailingTagsOncePerSearch) {
  Bytes junk = bytesOf("junk");
  // Headers four bytes apart: each frame's successor falls between two of them.
  for (int i = 0; i < 200; ++i) append(junk, mpegHeader({}));
  const Bytes tag = apeTag(std::string(64 << 10, 'x'));
  MemoryStream inner(cat({junk, zeros(1000), tag, tag}));
  CountingStream stream(inner);
  auto got = detectFileType(stream);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::nullopt);
  EXPECT_LE(stream.bytesRead(), 2 * tag.size());
}

TEST(DetectFileType, ReadErrorsPropagate) {
  // The probe read, the look after an ID3v2 tag and the frame search each fail in turn; then
  // the reads that confirm a frame found after junk.
  const auto tagged = cat({id3v2Tag("t", 30), zeros(64)});
  const auto junkThenFrames = cat({bytesOf("junk"), mpegFrames(2)});
  for (const auto& [bytes, failAfter] :
       {std::pair{tagged, 0u}, std::pair{tagged, 1u}, std::pair{tagged, 2u},
        std::pair{junkThenFrames, 2u}, std::pair{junkThenFrames, 3u}}) {
    MemoryStream inner(bytes);
    CountingStream stream(inner);
    stream.failReadsAfter(failAfter);
    auto got = detectFileType(stream);
    ASSERT_FALSE(got) << failAfter;
    EXPECT_EQ(got.error().kind(), ErrorKind::Io);
  }
}

TEST(FileTypeTable, PrimaryFormatsAndCarriedFormatsInListOrder) {
  using F = TagFormat;
  struct Row {
    AudioFileType type;
    F primary;
    std::vector<F> formats;
  };
  const Row rows[] = {
      {AudioFileType::Aac, F::Id3v2, {F::Id3v2, F::Id3v1}},
      {AudioFileType::Aiff, F::Id3v2, {F::AiffText, F::Id3v2}},
      {AudioFileType::Ape, F::Ape, {F::Id3v1, F::Id3v2, F::Ape}},
      {AudioFileType::Flac, F::VorbisComments, {F::Id3v2, F::VorbisComments}},
      {AudioFileType::Mpeg, F::Id3v2, {F::Id3v2, F::Id3v1, F::Ape}},
      {AudioFileType::Mp4, F::Mp4Ilst, {F::Mp4Ilst}},
      {AudioFileType::Mpc, F::Ape, {F::Id3v2, F::Id3v1, F::Ape}},
      {AudioFileType::Opus, F::VorbisComments, {F::VorbisComments}},
      {AudioFileType::Vorbis, F::VorbisComments, {F::VorbisComments}},
      {AudioFileType::Speex, F::VorbisComments, {F::VorbisComments}},
      {AudioFileType::Wav, F::Id3v2, {F::RiffInfo, F::Id3v2}},
      {AudioFileType::WavPack, F::Ape, {F::Id3v1, F::Ape}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(primaryTagFormat(row.type), row.primary) << fileTypeName(row.type);
    auto formats = tagFormatsOf(row.type);
    EXPECT_EQ(std::vector<F>(formats.begin(), formats.end()), row.formats)
        << fileTypeName(row.type);
    for (uint8_t raw = 0; raw <= uint8_t(F::AiffText); ++raw) {
      bool listed = std::find(row.formats.begin(), row.formats.end(), F(raw)) != row.formats.end();
      EXPECT_EQ(supportsTagFormat(row.type, F(raw)), listed)
          << fileTypeName(row.type) << " " << tagFormatName(F(raw));
    }
  }
}

}  // namespace
}  // namespace tagsmith
