/*
 * Reads the properties and tags of WAV files and saves one tag at a time, through the two
 * functions in kWavFileCodec. Both first walk the chunks into a ChunkForm, in which the helpers
 * then look up what they need. Reading requires usable "fmt " and "data" chunks before it turns to
 * the tags; saving checks only the RIFF and WAVE ids. A form describes the file as it was when
 * walked, so its offsets must not be used again after replaceChunks has changed the file.
 */
#include "engine/riff/wav_file.hpp"

#include <algorithm>
#include <array>

#include "engine/base/byte_reader.hpp"
#include "engine/riff/chunk_walker.hpp"
#include "engine/riff/id3_chunk.hpp"
#include "engine/riff/messages.hpp"
#include "engine/riff/riff_info.hpp"

namespace tagsmith::riff {
namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatAdpcm = 2;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatALaw = 6;
constexpr uint16_t kFormatMuLaw = 7;
constexpr uint16_t kFormatImaAdpcm = 0x11;
constexpr uint16_t kFormatMp3 = 0x55;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr size_t kFmtSize = 16;
constexpr size_t kExtensibleFmtSize = 40;
// The sub-format follows the 16 common bytes, a 2-byte extension size, 2 bytes of valid bits and a
// 4-byte channel mask: 16 + 2 + 2 + 4 = 24.
constexpr size_t kSubFormatOffset = 24;

EngineResult<ChunkForm> walkWav(Stream& stream) {
  TRY_ASSIGN(std::optional<ChunkForm> form, walkChunks(stream, ChunkOrder::Little));
  if (!form || form->magic != "RIFF") {
    return fail(EngineError::fileDecoding(AudioFileType::Wav, message::kNoRiffChunk));
  }
  if (form->formType != "WAVE") {
    return fail(EngineError::fileDecoding(AudioFileType::Wav, message::kNotWave));
  }
  return std::move(*form);
}

// The LIST chunks of other types (such as "adtl" cue labels) are not tags and are kept as they
// are.
EngineResult<std::optional<size_t>> infoListIndex(Stream& stream, const ChunkForm& form) {
  for (size_t i = 0; i < form.chunks.size(); ++i) {
    const Chunk& chunk = form.chunks[i];
    if (chunk.id != "LIST") continue;
    // A list too short to hold its type is an error for reading and for saving INFO, not a chunk
    // to pass over.
    if (chunk.size < kInfoListType.size()) {
      return fail(EngineError::fileDecoding(AudioFileType::Wav, message::kInvalidListSize));
    }
    std::array<uint8_t, 4> type{};
    TRY(stream.readExactAt(chunk.dataOffset(), type));
    // The first INFO list wins; later ones are neither read nor replaced.
    if (asText(type) == kInfoListType) return std::optional<size_t>(i);
  }
  return std::optional<size_t>();
}

// The common "fmt " fields in file order. For an extensible format, tag ends up holding the
// sub-format's tag, so later code need not know the difference.
struct Format {
  uint16_t tag = 0;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t byteRate = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
};

EngineResult<Format> readFormat(Stream& stream, const ChunkForm& form) {
  const Chunk* chunk = form.find("fmt ");
  if (chunk == nullptr || chunk->size < kFmtSize) {
    return fail(EngineError::fileDecoding(AudioFileType::Wav, message::kNoFmtChunk));
  }
  // At most 40 bytes are read however large the chunk is, which covers the extensible layout.
  TRY_ASSIGN(std::vector<uint8_t> bytes,
             stream.readVectorAt(chunk->dataOffset(),
                                 std::min<uint64_t>(chunk->size, kExtensibleFmtSize)));
  ByteReader reader(bytes);
  Format format;
  format.tag = reader.u16le();
  format.channels = reader.u16le();
  format.sampleRate = reader.u32le();
  format.byteRate = reader.u32le();
  format.blockAlign = reader.u16le();
  format.bitsPerSample = reader.u16le();
  if (format.tag == kFormatExtensible) {
    // A chunk of 16 to 39 bytes passes the first size check but lacks the complete sub-format.
    if (bytes.size() < kExtensibleFmtSize) {
      return fail(EngineError::fileDecoding(AudioFileType::Wav, message::kShortExtensibleFmt));
    }
    // The sub-format GUID begins with the format tag it stands for.
    reader.seek(kSubFormatOffset);
    format.tag = reader.u16le();
  }
  if (format.channels == 0) {
    return fail(EngineError::fileDecoding(AudioFileType::Wav, message::kNoChannels));
  }
  if (format.sampleRate == 0) {
    return fail(EngineError::fileDecoding(AudioFileType::Wav, kZeroSampleRate));
  }
  // Checked after the sub-format is resolved, so extensible PCM is held to it too: 24 bits pass,
  // 12 fail.
  if (format.tag == kFormatPcm && format.bitsPerSample % 8 != 0) {
    return fail(EngineError::fileDecoding(AudioFileType::Wav, message::kBitsPerSample));
  }
  return format;
}

// What the format tags that name a codec stand for; sample-exact tags state their bits.
struct FormatKind {
  uint16_t tag;
  std::string_view codec;
  bool lossless;
  bool statesBits;
};
constexpr std::array<FormatKind, 7> kFormatKinds = {{
    {kFormatPcm, codec::kPcm, true, true},
    {kFormatAdpcm, codec::kAdpcm, false, false},
    {kFormatFloat, codec::kFloat, true, true},
    {kFormatALaw, codec::kALaw, false, true},
    {kFormatMuLaw, codec::kMuLaw, false, true},
    {kFormatImaAdpcm, codec::kAdpcm, false, false},
    {kFormatMp3, codec::kMp3, false, false},
}};

// A format tag that is not in the table is no error: the codec fields of props keep their
// defaults.
void describeCodec(const Format& format, AudioProperties& props) {
  for (const FormatKind& kind : kFormatKinds) {
    if (kind.tag != format.tag) continue;
    props.codec = kind.codec;
    props.lossless = kind.lossless;
    if (kind.statesBits)
      props.bitsPerSample = uint8_t(std::min<uint16_t>(format.bitsPerSample, 255));
    return;
  }
}

EngineResult<AudioProperties> readProperties(Stream& stream, const ChunkForm& form) {
  TRY_ASSIGN(Format format, readFormat(stream, form));
  const Chunk* data = form.find("data");
  if (data == nullptr) {
    return fail(EngineError::fileDecoding(AudioFileType::Wav, message::kNoDataChunk));
  }

  AudioProperties props;
  props.sampleRate = format.sampleRate;
  props.channels = uint8_t(std::min<uint16_t>(format.channels, UINT8_MAX));
  // Rounded to the nearest kbit/s: 176400 bytes per second give (1411200 + 500) / 1000 = 1411. The
  // 64-bit product keeps large byte rates from overflowing.
  props.bitrateKbps = uint32_t((uint64_t(format.byteRate) * 8 + 500) / 1000);
  describeCodec(format, props);
  if (format.tag == kFormatPcm || format.tag == kFormatFloat) {
    // Bytes for one sample of all channels. Without a block size it is worked out: 2 channels of
    // 16 bits give 2 * (16 / 8) = 4.
    uint64_t frameBytes = format.blockAlign != 0
                              ? format.blockAlign
                              : uint64_t(format.channels) * (format.bitsPerSample / 8);
    // Both sources can give zero, for instance with no block size and fewer than 8 bits; the
    // duration then keeps its default instead of dividing by zero.
    if (frameBytes != 0)
      props.durationSeconds = secondsOf(data->size / frameBytes, format.sampleRate);
    return props;
  }
  // Compressed data needs its sample count from "fact"; common writers that leave it out still
  // give an average byte rate, which is enough for the duration.
  const Chunk* fact = form.find("fact");
  // A "fact" chunk too short for the 4-byte count is treated like a missing one.
  if (fact != nullptr && fact->size >= 4) {
    std::array<uint8_t, 4> samples{};
    TRY(stream.readExactAt(fact->dataOffset(), samples));
    props.durationSeconds = secondsOf(loadLe32(samples), format.sampleRate);
    return props;
  }
  if (format.byteRate == 0) {
    return fail(EngineError::fileDecoding(AudioFileType::Wav, message::kNoFactChunk));
  }
  // Bytes over bytes per second: 160000 bytes at 16000 give 10 seconds. The size is the one cut at
  // the end of the file, so a truncated file reports what it holds.
  props.durationSeconds = secondsOf(data->size, format.byteRate);
  return props;
}

EngineResult<TaggedAudioFile> readWavFile(Stream& stream, AudioFileType type) {
  TaggedAudioFile file{type, {}, {}};
  TRY_ASSIGN(ChunkForm form, walkWav(stream));
  // Properties come first, so a file without a usable format fails here even when its tags are
  // intact.
  TRY_ASSIGN(file.properties, readProperties(stream, form));

  TRY_ASSIGN(std::optional<size_t> list, infoListIndex(stream, form));
  if (list) {
    const Chunk& chunk = form.chunks[*list];
    TRY_ASSIGN(std::vector<uint8_t> content, stream.readVectorAt(chunk.dataOffset(), chunk.size));
    TRY_ASSIGN(GenericTag info, decodeInfo(content));
    // A list without items adds no tag. The INFO tag, when present, comes before the ID3v2 one.
    if (!info.empty()) file.tags.push_back(std::move(info));
  }
  TRY_ASSIGN(std::optional<GenericTag> id3, readId3Chunk(stream, form));
  if (id3) file.tags.push_back(std::move(*id3));
  return file;
}

EngineResult<void> saveWavTag(Stream& stream, AudioFileType, const GenericTag& tag,
                              const WriteSettings& settings) {
  // The chunks are walked anew for each save, because an earlier save may have moved them.
  TRY_ASSIGN(ChunkForm form, walkWav(stream));
  switch (tag.format()) {
    case TagFormat::Id3v2:
      return saveId3Chunk(stream, form, ChunkOrder::Little, tag, settings);
    case TagFormat::RiffInfo: {
      // The tag is encoded and the list located before anything is written, so a failure in either
      // leaves the file's content unchanged.
      TRY_ASSIGN(std::vector<uint8_t> content, encodeInfo(tag));
      TRY_ASSIGN(std::optional<size_t> list, infoListIndex(stream, form));
      std::vector<uint8_t> chunk;
      if (!content.empty()) appendChunk(chunk, "LIST", content, ChunkOrder::Little);
      std::vector<size_t> indices;
      // Without an INFO list the indices stay empty and replaceChunks appends the new chunk after
      // the last one.
      if (list) indices.push_back(*list);
      return replaceChunks(stream, form, ChunkOrder::Little, indices, chunk);
    }
    default:
      return fail(EngineError::unsupportedTag());
  }
}

}  // namespace

const ContainerCodec kWavFileCodec = {readWavFile, saveWavTag};

}  // namespace tagsmith::riff
