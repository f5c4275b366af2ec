// The engine's contract over every container type, on the fixtures of each and a few byte-built
// files: a read, an unchanged save, an edit and a clear each re-read as they should and keep the
// audio; every truncation of the file, flipped bits in its tags and a failing write at every step
// of a save end cleanly, and a save by path whose file calls fail leaves the file whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "engine/ape/ape_tag.hpp"
#include "engine/engine.hpp"
#include "engine/file_type.hpp"
#include "engine/flac/flac_builder.hpp"
#include "engine/flac/flac_file.hpp"
#include "engine/id3v2/id3v2.hpp"
#include "engine/id3v2/tag_builder.hpp"
#include "engine/io/file_commit.hpp"
#include "engine/layout/trailing_tags.hpp"
#include "engine/model/picture_block.hpp"
#include "engine/monkeys/monkeys_builder.hpp"
#include "engine/mp4/atom.hpp"
#include "engine/musepack/musepack_builder.hpp"
#include "engine/ogg/ogg_file.hpp"
#include "engine/riff/chunk_walker.hpp"
#include "engine/riff/riff_builder.hpp"
#include "engine/support/failing_file_io.hpp"
#include "engine/support/failing_stream.hpp"
#include "engine/support/mpeg_bytes.hpp"
#include "engine/support/save_target.hpp"
#include "engine/support/tagged_bytes.hpp"
#include "engine/support/temp_file.hpp"
#include "engine/wavpack/wavpack_builder.hpp"

namespace tagsmith {
namespace {

using namespace tagsmith::testing;
using Bytes = std::vector<uint8_t>;
namespace v2 = tagsmith::testing::id3v2;

// Version 2.2 frames, a comment and a numeric genre, before MPEG frames and an ID3v1 trailer.
Bytes version22File() {
  Bytes frames = v2::cat({
      v2::frame(2, "TT2", v2::latin1("Old title")),
      v2::frame(2, "TP1", v2::text(1, v2::utf16le(u"Old \u00e4rtist"))),
      v2::frame(2, "TRK", v2::latin1("4/9")),
      v2::frame(2, "TCO", v2::latin1("(17)")),
      v2::frame(2, "COM", v2::cat({{0}, v2::str("eng"), {0}, v2::str("old comment")})),
  });
  frames.resize(frames.size() + 40, 0);
  return v2::cat({v2::tag(2, frames), mpegFrames(6), id3v1Trailer("Old v1")});
}

// A version 2.3 tag unsynchronised as a whole, with an extended header and a binary frame full
// of false syncs, around MPEG frames with an APE tag and an ID3v1 trailer.
Bytes unsynchronisedFile() {
  Bytes extended = v2::cat({v2::be32(6), {0, 0}, v2::be32(0)});
  Bytes frames = v2::cat({
      v2::frame(3, "TIT2", v2::latin1("Unsync title")),
      v2::frame(3, "PRIV", v2::cat({v2::str("owner"), {0, 0xFF, 0xE0, 0xFF, 0x00, 0xFF, 0xFF}})),
      v2::frame(3, "TPOS", v2::latin1("1/2")),
  });
  Bytes body = v2::unsynchronise(v2::cat({extended, frames}));
  return v2::cat({v2::tag(3, body, 0xC0), mpegFrames(6),
                  apeTag({{ItemId::Title, "Ape title"}, {ItemId::TrackNumber, "2"}}, true),
                  id3v1Trailer("Unsync v1")});
}

// Junk before the first frame and only an APE tag at the end.
Bytes junkAndApeFile() {
  Bytes junk(300, 0x20);
  return v2::cat({junk, mpegFrames(6), apeTag({{ItemId::Artist, "Only ape"}}, false)});
}

// ADTS frames behind a version 2.4 tag with a footer.
Bytes adtsWithFooterFile() {
  Bytes frames = v2::frame(4, "TIT2", v2::utf8("Footer title"));
  Bytes tag = v2::tag(4, frames, 0x10);
  Bytes footer = v2::cat({v2::str("3DI"), {4, 0, 0x10}, v2::synchsafe(uint32_t(frames.size()))});
  return v2::cat({tag, footer, adtsFrames(12)});
}

// A FLAC stream with every kind of block to keep, a picture field in the comment block, a picture
// block and a little padding.
Bytes flacWithEveryBlockFile() {
  namespace fb = tagsmith::testing::flac;
  Bytes picture =
      tagsmith::encodePictureBlock(Picture{3, MimeType::known(MimeKind::Png), "d", {1, 2, 3, 4}})
          .value();
  return fb::stream({{0, fb::streamInfo()},
                     {2, v2::str("appl-data")},
                     {3, Bytes(18, 7)},
                     {4, fb::comments("vendor", {"TITLE=Built", "TRACKNUMBER=2/3", "X=y"})},
                     {6, picture},
                     {5, Bytes(12, 5)},
                     fb::padding(20)},
                    fb::audio(200));
}

// A WAV with odd-sized chunks (data, an unknown chunk, INFO values), a LIST that is no INFO list
// and a lower-case "id3 " chunk between the data and the unknown chunk.
Bytes wavWithEveryChunkFile() {
  namespace rb = tagsmith::testing::riff;
  return rb::wav(
      rb::cat({rb::chunk("fmt ", rb::fmtContent()), rb::chunk("LIST", rb::str("adtlnote")),
               rb::infoList({{"INAM", "Built"}, {"IPRT", "2"}, {"ISFT", "odd"}}),
               rb::chunk("data", Bytes(301, 0x80)),
               rb::chunk("id3 ", v2::tag(4, v2::frame(4, "TIT2", v2::utf8("Chunk")))),
               rb::chunk("cue ", {1, 2, 3})}));
}

// An AIFF-C file with a comment list, an odd name and an ID3 chunk before the sound data.
Bytes aifcWithCommentsFile() {
  namespace rb = tagsmith::testing::riff;
  Bytes comments =
      rb::cat({rb::be16(1), rb::be32(7), rb::be16(0), rb::be16(3), rb::str("com"), {0}});
  return rb::aiff(
      rb::cat({rb::chunk("FVER", rb::be32(0xA2805140), true),
               rb::chunk("COMM", rb::cat({rb::commContent(100), rb::str("NONE"), {0, 0}}), true),
               rb::chunk("NAME", rb::str("odd"), true), rb::chunk("COMT", comments, true),
               rb::chunk("ID3 ", v2::tag(3, v2::frame(3, "TPE1", v2::latin1("A"))), true),
               rb::chunk("SSND", rb::ssndContent(200), true)}),
      "AIFC");
}

// The containers that carry APE tags at the end: a Monkey's Audio file of the older header, a
// version 7 Musepack stream and a WavPack block of a custom rate, each with both trailing tags.
Bytes monkeysOldHeaderFile() {
  return cat({monkeys::file({.version = 3950}, 200),
              apeTag({{ItemId::Title, "Mac title"}, {ItemId::Artist, "Mac artist"}}, true),
              id3v1Trailer("Mac v1")});
}
Bytes musepackSv7File() {
  return cat({musepack::sv7({}, 300), apeTag({{ItemId::Title, "Mpc title"}}, false),
              id3v1Trailer("Mpc v1")});
}
Bytes wavpackCustomRateFile() {
  namespace wv = tagsmith::testing::wavpack;
  return cat({wv::block({.totalSamples = 7000,
                         .flags = wv::kCustomRate,
                         .subBlocks = wv::subBlock(0x27, {0x58, 0x1B, 0}),
                         .audioBytes = 120}),
              apeTag({{ItemId::Title, "Wv title"}, {ItemId::Year, "2001"}}, false),
              id3v1Trailer("Wv v1")});
}

struct ContractCase {
  std::string name;
  Bytes bytes;
  AudioFileType type;
};

std::vector<ContractCase> contractCases() {
  std::vector<ContractCase> cases;
  for (const char* name :
       {"no-tags.mp3", "id3v24-full.mp3", "id3v23-mutagen.mp3", "id3v24-vbr-xing.mp3",
        "id3v2-and-id3v1.mp3", "id3v1-only.mp3", "id3v2-and-ape.mp3", "id3v2-ape-id3v1.mp3",
        "ape-only.mp3", "id3v24-layer2.mp2", "id3v24-ffmpeg.mp3", "id3v23-eyed3.mp3",
        "id3v24-eyed3.mp3"}) {
    cases.push_back({name, fixture(name), AudioFileType::Mpeg});
  }
  for (const char* name : {"adts-no-tags.aac", "adts-id3v2-id3v1.aac", "adts-id3v2.aac"}) {
    cases.push_back({name, fixture(name), AudioFileType::Aac});
  }
  cases.push_back({"built-version22", version22File(), AudioFileType::Mpeg});
  cases.push_back({"built-unsynchronised", unsynchronisedFile(), AudioFileType::Mpeg});
  cases.push_back({"built-junk-and-ape", junkAndApeFile(), AudioFileType::Mpeg});
  cases.push_back({"built-adts-footer", adtsWithFooterFile(), AudioFileType::Aac});
  for (const char* name :
       {"flac-vendor-only.flac", "flac-no-padding.flac", "flac-metaflac-tags.flac"}) {
    cases.push_back({name, fixture(name), AudioFileType::Flac});
  }
  cases.push_back({"built-flac-every-block", flacWithEveryBlockFile(), AudioFileType::Flac});
  for (const char* name : {"wav-no-tags.wav", "wav-info-ffmpeg.wav", "wav-info-id3-mutagen.wav"}) {
    cases.push_back({name, fixture(name), AudioFileType::Wav});
  }
  for (const char* name : {"aiff-text-ffmpeg.aiff", "aiff-text-id3-mutagen.aiff"}) {
    cases.push_back({name, fixture(name), AudioFileType::Aiff});
  }
  cases.push_back({"built-wav-every-chunk", wavWithEveryChunkFile(), AudioFileType::Wav});
  cases.push_back({"built-aifc-comments", aifcWithCommentsFile(), AudioFileType::Aiff});
  cases.push_back({"built-monkeys-old-header", monkeysOldHeaderFile(), AudioFileType::Ape});
  cases.push_back({"built-musepack-sv7", musepackSv7File(), AudioFileType::Mpc});
  cases.push_back({"built-wavpack-custom-rate", wavpackCustomRateFile(), AudioFileType::WavPack});
  cases.push_back({"musepack-sv8-ape-mutagen.mpc", fixture("musepack-sv8-ape-mutagen.mpc"),
                   AudioFileType::Mpc});
  for (const char* name : {"wavpack-no-tags.wv", "wavpack-ape-mutagen.wv"}) {
    cases.push_back({name, fixture(name), AudioFileType::WavPack});
  }
  for (const char* name :
       {"vorbis-oggenc-tags.ogg", "vorbis-picture-mutagen.ogg", "vorbis-coverart-mutagen.ogg"}) {
    cases.push_back({name, fixture(name), AudioFileType::Vorbis});
  }
  cases.push_back(
      {"opus-opusenc-tags.opus", fixture("opus-opusenc-tags.opus"), AudioFileType::Opus});
  cases.push_back(
      {"speex-speexenc-tags.spx", fixture("speex-speexenc-tags.spx"), AudioFileType::Speex});
  for (const char* name :
       {"m4a-faststart-ffmpeg.m4a", "m4a-moov-last-no-tags.m4a", "m4a-moov-last-mutagen.m4a",
        "m4a-atomicparsley-cover.m4a", "alac-kid3.m4a", "m4b-chapters-ffmpeg.m4b",
        "mp4-fragmented-ffmpeg.mp4", "mp4-flac-ffmpeg.mp4"}) {
    cases.push_back({name, fixture(name), AudioFileType::Mp4});
  }
  return cases;
}

std::string describe(const TagItem& item) {
  std::ostringstream out;
  out << (item.key.id ? std::string(itemIdName(*item.key.id)) : "custom:" + item.key.custom)
      << " kind=" << int(item.kind) << " text=\"" << item.text << "\" binary=" << item.binary.size()
      << "B lang=" << item.language << " desc=\"" << item.description << "\"";
  for (uint8_t byte : item.binary) out << ' ' << int(byte);
  return out.str();
}

// Everything the model holds of a tag except the codec's own write-back data.
std::vector<std::string> describe(const GenericTag& tag) {
  std::vector<std::string> lines = {"format " + std::string(tagFormatName(tag.format()))};
  for (const TagItem& item : tag.items()) lines.push_back(describe(item));
  for (const Picture& picture : tag.pictures()) {
    lines.push_back("picture type=" + std::to_string(picture.picType) +
                    " mime=" + std::string(picture.mime.text()) +
                    " desc=" + picture.description.value_or("<none>") + " data=" +
                    std::to_string(std::hash<std::string>{}(
                        std::string(picture.data.begin(), picture.data.end()))));
  }
  return lines;
}

std::vector<std::string> describe(const TaggedAudioFile& file, bool skipPrimary = false) {
  std::vector<std::string> lines = {"type " + std::string(fileTypeName(file.type))};
  for (const GenericTag& tag : file.tags) {
    if (skipPrimary && tag.format() == primaryTagFormat(file.type)) continue;
    auto tagLines = describe(tag);
    lines.insert(lines.end(), tagLines.begin(), tagLines.end());
  }
  return lines;
}

// A save of the bytes as the operations make it: into an overlay over them, read out whole.
EngineResult<Bytes> saveInto(const Bytes& bytes, const TaggedAudioFile& file) {
  SpanStream source(bytes);
  TRY_ASSIGN(EditOverlay overlay, EditOverlay::over(source));
  TRY(saveTags(file, overlay, WriteSettings{}));
  return overlay.materialize();
}

// A save by path as the operations make it: parsed through a read-only handle, saved into an
// overlay, committed through the given file calls.
EngineResult<void> saveByPath(const std::string& path, const TaggedAudioFile& file, FileIo& io) {
  TRY_ASSIGN(auto source, FileStream::open(path, FileStream::Mode::ReadOnly));
  TRY_ASSIGN(auto writable, FileStream::open(path, FileStream::Mode::ReadWrite));
  TRY_ASSIGN(EditOverlay overlay, EditOverlay::over(*source));
  // Large new bytes (a cover) wait in a temporary file, as in a save of a large file.
  overlay.spillBeyond(4096);
  TRY(saveTags(file, overlay, WriteSettings{}));
  return commitEdits({path, source->descriptor(), writable->descriptor(), source->opened()},
                     overlay, io);
}

// Where a FLAC stream's metadata blocks end (the audio frames start), or none for other files.
std::optional<uint64_t> flacMetadataEnd(const Bytes& bytes) {
  MemoryStream stream(bytes);
  auto type = detectFileType(stream);
  if (!type || *type != AudioFileType::Flac) return std::nullopt;
  auto layout = tagsmith::flac::locateMetadata(stream);
  EXPECT_TRUE(layout) << layout.error().text();
  return layout ? layout->end : 0;
}

// Where the header pages of an Ogg file end, or none for other files.
std::optional<uint64_t> oggHeadersEnd(const Bytes& bytes) {
  MemoryStream stream(bytes);
  auto type = detectFileType(stream);
  if (!type || (*type != AudioFileType::Vorbis && *type != AudioFileType::Opus &&
                *type != AudioFileType::Speex)) {
    return std::nullopt;
  }
  auto layout = tagsmith::ogg::locateHeaders(stream, **type);
  EXPECT_TRUE(layout) << layout.error().text();
  return layout ? layout->end : 0;
}

// The page bodies after an Ogg file's header pages: the audio packets, without the page sequence
// numbers and CRCs that change when the header takes another number of pages.
Bytes oggAudioOf(const Bytes& bytes, uint64_t headersEnd) {
  MemoryStream stream(bytes);
  Bytes out;
  for (uint64_t position = headersEnd;;) {
    auto page = tagsmith::ogg::readPageHeader(stream, position);
    if (!page) break;
    out.insert(out.end(), bytes.begin() + std::ptrdiff_t(page->bodyOffset()),
               bytes.begin() + std::ptrdiff_t(page->end()));
    position = page->end();
  }
  return out;
}

// Where the sound data of a WAV or AIFF file lies (the content of its data or SSND chunk), or none
// for other files.
std::optional<std::pair<uint64_t, uint64_t>> riffAudioRange(const Bytes& bytes) {
  MemoryStream stream(bytes);
  auto type = detectFileType(stream);
  if (!type || (*type != AudioFileType::Wav && *type != AudioFileType::Aiff)) return std::nullopt;
  bool wav = *type == AudioFileType::Wav;
  auto form = tagsmith::riff::walkChunks(
      stream, wav ? tagsmith::riff::ChunkOrder::Little : tagsmith::riff::ChunkOrder::Big);
  EXPECT_TRUE(form && *form);
  const tagsmith::riff::Chunk* audio =
      form && *form ? (*form)->find(wav ? "data" : "SSND") : nullptr;
  if (audio == nullptr) return std::pair<uint64_t, uint64_t>(0, 0);
  return std::pair(audio->dataOffset(), audio->dataOffset() + audio->size);
}

// Where the media data of an MP4 file lies (the content of its mdat atoms), or none for other
// files.
std::optional<std::vector<std::pair<uint64_t, uint64_t>>> mp4MediaRanges(const Bytes& bytes) {
  MemoryStream stream(bytes);
  auto type = detectFileType(stream);
  if (!type || *type != AudioFileType::Mp4) return std::nullopt;
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  auto atoms = tagsmith::mp4::walkTopLevel(stream);
  EXPECT_TRUE(atoms);
  for (const auto& atom : atoms ? *atoms : std::vector<tagsmith::mp4::Atom>()) {
    if (atom.is("mdat")) ranges.emplace_back(atom.contentOffset(), atom.end());
  }
  return ranges;
}

// The bytes between the leading ID3v2 tags and the trailing tags; for FLAC, after the metadata;
// for WAV and AIFF, the sound data; for MP4, the media data.
Bytes audioOf(const Bytes& bytes) {
  if (auto ranges = mp4MediaRanges(bytes)) {
    Bytes media;
    for (auto [begin, end] : *ranges) {
      media.insert(media.end(), bytes.begin() + std::ptrdiff_t(begin),
                   bytes.begin() + std::ptrdiff_t(end));
    }
    return media;
  }
  if (auto range = riffAudioRange(bytes)) {
    return Bytes(bytes.begin() + std::ptrdiff_t(range->first),
                 bytes.begin() + std::ptrdiff_t(range->second));
  }
  if (auto end = oggHeadersEnd(bytes)) return oggAudioOf(bytes, *end);
  if (auto end = flacMetadataEnd(bytes)) {
    return Bytes(bytes.begin() + std::ptrdiff_t(std::min<uint64_t>(*end, bytes.size())),
                 bytes.end());
  }
  MemoryStream stream(bytes);
  auto leading = tagsmith::id3v2::leadingTagsEnd(stream);
  auto trailing = locateTrailingTags(stream);
  EXPECT_TRUE(leading && trailing);
  if (!leading || !trailing || *leading > trailing->contentEnd) return {};
  return Bytes(bytes.begin() + std::ptrdiff_t(*leading),
               bytes.begin() + std::ptrdiff_t(trailing->contentEnd));
}

TaggedAudioFile edited(TaggedAudioFile file) {
  if (!primaryTag(file)) insertTag(file, GenericTag(primaryTagFormat(file.type)));
  GenericTag* primary = primaryTag(file);
  primary->setItemText(ItemId::Title, "Contract title \u2713");
  primary->setItemText(ItemId::TrackNumber, "5");
  primary->setItemText(ItemId::TrackTotal, "10");
  return file;
}

TaggedAudioFile cleared(TaggedAudioFile file) {
  insertTag(file, GenericTag(primaryTagFormat(file.type)));
  return file;
}

class Contract : public ::testing::TestWithParam<ContractCase> {};

TEST_P(Contract, ReadsAsItsTypeAndAnUnchangedSaveKeepsEveryTagAndTheAudio) {
  const ContractCase& c = GetParam();
  auto file = readBytes(c.bytes);
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_EQ(file->type, c.type);

  auto saved = saveInto(c.bytes, *file);
  ASSERT_TRUE(saved) << saved.error().text();
  auto reread = readBytes(*saved);
  ASSERT_TRUE(reread) << reread.error().text();
  EXPECT_EQ(describe(*reread), describe(*file));
  EXPECT_EQ(audioOf(*saved), audioOf(c.bytes));

  // A second save of what was read back changes nothing more.
  auto again = saveInto(*saved, *reread);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(*again, *saved);
}

TEST_P(Contract, AnEditedPrimaryTagReadsBackWithTheEditAndTheOtherTagsKept) {
  const ContractCase& c = GetParam();
  auto file = readBytes(c.bytes);
  ASSERT_TRUE(file) << file.error().text();

  auto saved = saveInto(c.bytes, edited(*file));
  ASSERT_TRUE(saved) << saved.error().text();
  auto reread = readBytes(*saved);
  ASSERT_TRUE(reread) << reread.error().text();
  const GenericTag* primary = primaryTag(*reread);
  ASSERT_NE(primary, nullptr);
  ASSERT_NE(primary->find(ItemId::Title), nullptr);
  EXPECT_EQ(primary->find(ItemId::Title)->text, "Contract title \u2713");
  ASSERT_NE(primary->find(ItemId::TrackTotal), nullptr);
  EXPECT_EQ(primary->find(ItemId::TrackNumber)->text, "5");
  EXPECT_EQ(primary->find(ItemId::TrackTotal)->text, "10");
  EXPECT_EQ(describe(*reread, true), describe(*file, true));
  EXPECT_EQ(audioOf(*saved), audioOf(c.bytes));

  // The same save by path, read from the file and committed to it, gives the same bytes.
  TempFile onDisk(c.bytes);
  auto stream = FileStream::open(onDisk.path(), FileStream::Mode::ReadOnly);
  ASSERT_TRUE(stream) << stream.error().text();
  auto fromFile = readTaggedFile(**stream, c.type);
  ASSERT_TRUE(fromFile) << fromFile.error().text();
  auto savedToFile = saveByPath(onDisk.path(), edited(std::move(*fromFile)), systemFileIo());
  ASSERT_TRUE(savedToFile) << savedToFile.error().text();
  EXPECT_EQ(onDisk.contents(), *saved);
}

TEST_P(Contract, AClearedPrimaryTagReadsBackWithoutItemsAndTheOtherTagsKept) {
  const ContractCase& c = GetParam();
  auto file = readBytes(c.bytes);
  ASSERT_TRUE(file) << file.error().text();

  auto saved = saveInto(c.bytes, cleared(*file));
  ASSERT_TRUE(saved) << saved.error().text();
  auto reread = readBytes(*saved);
  ASSERT_TRUE(reread) << reread.error().text();
  const GenericTag* primary = primaryTag(*reread);
  EXPECT_TRUE(primary == nullptr || primary->empty());
  EXPECT_EQ(describe(*reread, true), describe(*file, true));
  EXPECT_EQ(audioOf(*saved), audioOf(c.bytes));
  MemoryStream stream(*saved);
  auto leading = tagsmith::id3v2::leadingTagSize(stream);
  ASSERT_TRUE(leading);
  EXPECT_EQ(*leading, 0u) << "an empty ID3v2 tag is removed, not written";
  if (c.type == AudioFileType::Wav || c.type == AudioFileType::Aiff) {
    auto form = tagsmith::riff::walkChunks(stream, c.type == AudioFileType::Wav
                                                       ? tagsmith::riff::ChunkOrder::Little
                                                       : tagsmith::riff::ChunkOrder::Big);
    ASSERT_TRUE(form && *form);
    for (const auto& chunk : (*form)->chunks) {
      EXPECT_TRUE(chunk.id != "ID3 " && chunk.id != "id3 ") << "the emptied ID3 chunk is removed";
    }
  }
}

TEST_P(Contract, EveryTruncationReadsAndSavesOrFailsCleanly) {
  const ContractCase& c = GetParam();
  for (size_t cut = 0; cut < c.bytes.size(); ++cut) {
    Bytes part(c.bytes.begin(), c.bytes.begin() + std::ptrdiff_t(cut));
    auto file = readBytes(part);
    if (!file) {
      EXPECT_FALSE(file.error().text().empty());
      continue;
    }
    auto saved = saveInto(part, edited(std::move(*file)));
    if (!saved) {
      EXPECT_FALSE(saved.error().text().empty());
      continue;
    }
    // What saved must read back with the edit.
    auto reread = readBytes(*saved);
    ASSERT_TRUE(reread) << "cut at " << cut << ": " << reread.error().text();
    const GenericTag* primary = primaryTag(*reread);
    ASSERT_TRUE(primary && primary->find(ItemId::Title)) << "cut at " << cut;
    EXPECT_EQ(primary->find(ItemId::Title)->text, "Contract title \u2713") << "cut at " << cut;
  }
}

// Flipped bits anywhere in the tags: the read fails cleanly or reads, and what reads saves
// (or fails cleanly) into a file that reads back.
TEST_P(Contract, FlippedBitsInTheTagsReadAndSaveOrFailCleanly) {
  const ContractCase& c = GetParam();
  MemoryStream original(c.bytes);
  auto leading = tagsmith::id3v2::leadingTagSize(original);
  auto trailing = locateTrailingTags(original);
  ASSERT_TRUE(leading && trailing);
  std::vector<size_t> offsets;
  if (auto end = flacMetadataEnd(c.bytes)) {
    for (size_t i = 0; i < *end; ++i) offsets.push_back(i);
  } else if (auto headersEnd = oggHeadersEnd(c.bytes)) {
    for (size_t i = 0; i < *headersEnd; ++i) offsets.push_back(i);
  } else if (auto media = mp4MediaRanges(c.bytes)) {
    for (size_t i = 0; i < c.bytes.size(); ++i) {
      bool inMedia = std::any_of(media->begin(), media->end(),
                                 [i](auto range) { return i >= range.first && i < range.second; });
      if (!inMedia) offsets.push_back(i);
    }
  } else if (auto audio = riffAudioRange(c.bytes)) {
    for (size_t i = 0; i < c.bytes.size(); ++i) {
      if (i < audio->first || i >= audio->second) offsets.push_back(i);
    }
  } else {
    for (size_t i = 0; i < *leading; ++i) offsets.push_back(i);
    for (size_t i = size_t(trailing->contentEnd); i < c.bytes.size(); ++i) offsets.push_back(i);
  }

  for (size_t offset : offsets) {
    for (uint8_t mask : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
      Bytes flipped = c.bytes;
      flipped[offset] ^= mask;
      auto file = readBytes(flipped);
      if (!file) {
        EXPECT_FALSE(file.error().text().empty());
        continue;
      }
      auto saved = saveInto(flipped, edited(std::move(*file)));
      if (!saved) {
        EXPECT_FALSE(saved.error().text().empty());
        continue;
      }
      auto reread = readBytes(*saved);
      ASSERT_TRUE(reread) << "byte " << offset << " ^ " << int(mask) << ": "
                          << reread.error().text();
    }
  }
}

// An edit of the overlay that fails at any step of a save (new bytes spilled to a full disk) is
// reported, and a failure at the first edit leaves the overlay as it was.
void expectEveryFailingChangeReported(const Bytes& bytes, const TaggedAudioFile& file) {
  SaveTarget probe(bytes);
  FailingStream counting(probe.stream());
  auto complete = saveTags(file, counting, WriteSettings{});
  ASSERT_TRUE(complete) << complete.error().text();
  ASSERT_GT(counting.changes(), 0u);

  for (size_t n = 1; n <= counting.changes(); ++n) {
    SaveTarget target(bytes);
    FailingStream failing(target.stream(), n);
    auto result = saveTags(file, failing, WriteSettings{});
    ASSERT_TRUE(failing.failed()) << "change " << n;
    ASSERT_FALSE(result) << "change " << n << " failed but the save succeeded";
    EXPECT_EQ(result.error().text(), "No space left on device (os error 28)");
    if (n == 1) {
      EXPECT_TRUE(target.stream().unchanged());
    }
  }
}

TEST_P(Contract, AFailingWriteAtEveryStepOfASaveIsReported) {
  const ContractCase& c = GetParam();
  auto file = readBytes(c.bytes);
  ASSERT_TRUE(file) << file.error().text();
  {
    SCOPED_TRACE("edit");
    expectEveryFailingChangeReported(c.bytes, edited(*file));
  }
  if (primaryTag(*file) && !primaryTag(*file)->empty()) {
    SCOPED_TRACE("clear");
    expectEveryFailingChangeReported(c.bytes, cleared(*file));
  }
}

// A directory of its own for one save by path, removed with what it holds.
class SaveDirectory {
 public:
  explicit SaveDirectory(const Bytes& bytes) { writeFile(path(), bytes); }
  std::string path() const { return directory_.file("song"); }
  Bytes contents() const { return fileBytes(path()); }
  size_t entries() const { return directory_.names().size(); }

 private:
  TempDir directory_;
};

TaggedAudioFile withLargeCover(TaggedAudioFile file) {
  file = edited(std::move(file));
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  png.resize(5000, 0x42);
  primaryTag(file)->pictures().push_back(Picture{3, MimeType::known(MimeKind::Png), "", png});
  return file;
}

// Whatever file call fails, with whatever error, the file is either as it was or fully saved,
// and no new file is left beside it; short writes only take longer.
void expectEveryFailingFileCallHarmless(const Bytes& bytes, const TaggedAudioFile& file) {
  auto expected = saveInto(bytes, file);
  ASSERT_TRUE(expected) << expected.error().text();
  FailingFileIo counting;
  {
    SaveDirectory dir(bytes);
    auto saved = saveByPath(dir.path(), file, counting);
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(dir.contents(), *expected);
  }
  {
    SaveDirectory dir(bytes);
    FailingFileIo cut = FailingFileIo::shortTransfers();
    auto saved = saveByPath(dir.path(), file, cut);
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(dir.contents(), *expected);
  }
  for (size_t n = 1; n <= counting.changes(); ++n) {
    for (int error : {ENOSPC, EIO}) {
      SaveDirectory dir(bytes);
      FailingFileIo failing(n, error);
      auto saved = saveByPath(dir.path(), file, failing);
      ASSERT_TRUE(failing.failed()) << "call " << n;
      if (saved) {
        EXPECT_EQ(dir.contents(), *expected) << "call " << n << " failed, the save succeeded";
      } else {
        EXPECT_EQ(saved.error().osError(), error) << "call " << n;
        EXPECT_EQ(dir.contents(), bytes) << "call " << n << ": " << saved.error().text();
      }
      EXPECT_EQ(dir.entries(), 1u) << "call " << n;
    }
  }
}

TEST_P(Contract, ASaveByPathLeavesTheFileAsItWasOrFullySavedWhicheverFileCallFails) {
  const ContractCase& c = GetParam();
  auto file = readBytes(c.bytes);
  ASSERT_TRUE(file) << file.error().text();
  {
    SCOPED_TRACE("edit");
    expectEveryFailingFileCallHarmless(c.bytes, edited(*file));
  }
  {
    SCOPED_TRACE("clear");
    expectEveryFailingFileCallHarmless(c.bytes, cleared(*file));
  }
  {
    SCOPED_TRACE("large cover");
    expectEveryFailingFileCallHarmless(c.bytes, withLargeCover(*file));
  }
}

INSTANTIATE_TEST_SUITE_P(AllContainers, Contract, ::testing::ValuesIn(contractCases()),
                         [](const ::testing::TestParamInfo<ContractCase>& info) {
                           std::string name = info.param.name;
                           std::replace_if(
                               name.begin(), name.end(),
                               [](char ch) { return !std::isalnum(uint8_t(ch)); }, '_');
                           return name;
                         });

}  // namespace
}  // namespace tagsmith
