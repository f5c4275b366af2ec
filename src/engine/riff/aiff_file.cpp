/*
 * Reads the audio properties and tags of AIFF and AIFF-C files and saves one tag back into them.
 * Reading and saving both start by walking the chunks and checking the form type, and work from
 * the resulting list. On reading, the properties come from the COMM and SSND chunks, and without
 * them the read fails before any tag is looked at; the text chunks are then gathered into one tag,
 * followed by the ID3 tag if there is one. Saving goes by the tag's format and handles ID3v2 and
 * AIFF text only.
 */
#include "engine/riff/aiff_file.hpp"

#include <array>

#include "engine/base/byte_reader.hpp"
#include "engine/riff/aiff_text.hpp"
#include "engine/riff/chunk_walker.hpp"
#include "engine/riff/id3_chunk.hpp"
#include "engine/riff/messages.hpp"

namespace tagsmith::riff {
namespace {

// Channels, frames, sample size and sample rate take 2 + 4 + 2 + 10 = 18 bytes; the compression
// type adds four.
constexpr size_t kCommSize = 18;
constexpr size_t kCompressedCommSize = 22;
constexpr int kExtendedBias = 16383;

EngineResult<ChunkForm> walkAiff(Stream& stream) {
  TRY_ASSIGN(std::optional<ChunkForm> form, walkChunks(stream, ChunkOrder::Big));
  // The test for a missing form has to come first, as the others read through it.
  if (!form || form->magic != "FORM" || (form->formType != "AIFF" && form->formType != "AIFC")) {
    return fail(EngineError::unknownFormat());
  }
  return std::move(*form);
}

// The sample rate is an 80-bit IEEE extended float: sign and 15-bit exponent, then a 64-bit
// mantissa with an explicit integer bit. Rates below 1 Hz give 0, absurd ones saturate.
uint32_t extendedToRate(uint16_t signAndExponent, uint64_t mantissa) {
  if ((signAndExponent & 0x8000) != 0) return 0;
  int exponent = int(signAndExponent & 0x7FFF) - kExtendedBias;
  if (exponent < 0) return 0;
  if (exponent > 31) return UINT32_MAX;
  // The mantissa's top bit stands for 2 to the power of the exponent, so the shift leaves the
  // whole hertz and drops the fraction. For 44100 Hz the stored exponent 16398 gives 15, and the
  // mantissa AC44 followed by zeros, shifted right by 48, gives 0xAC44 = 44100.
  return uint32_t(mantissa >> (63 - exponent));
}

// What an AIFF-C compression type stands for; the others leave the codec unknown.
struct Compression {
  std::string_view type;
  std::string_view codec;
  // This also decides how readProperties works out the bitrate.
  bool lossless;
};
constexpr std::array<Compression, 13> kCompressions = {{
    {"NONE", codec::kPcm, true},
    {"twos", codec::kPcm, true},
    {"sowt", codec::kPcm, true},
    {"raw ", codec::kPcm, true},
    {"in24", codec::kPcm, true},
    {"in32", codec::kPcm, true},
    {"fl32", codec::kFloat, true},
    {"FL32", codec::kFloat, true},
    {"fl64", codec::kFloat, true},
    {"FL64", codec::kFloat, true},
    {"ulaw", codec::kMuLaw, false},
    {"alaw", codec::kALaw, false},
    {"ima4", codec::kAdpcm, false},
}};

// Types are compared with regard to case, which is why the table lists both "fl32" and "FL32".
const Compression* compressionOf(std::string_view type) {
  for (const Compression& compression : kCompressions) {
    if (compression.type == type) return &compression;
  }
  return nullptr;
}

EngineResult<AudioProperties> readProperties(Stream& stream, const ChunkForm& form) {
  const Chunk* comm = form.find("COMM");
  if (comm == nullptr) {
    return fail(EngineError::fileDecoding(AudioFileType::Aiff, message::kNoCommChunk));
  }
  if (comm->size < kCommSize) {
    return fail(EngineError::fileDecoding(AudioFileType::Aiff, message::kShortCommChunk));
  }
  // AIFF-C names its compression after the sample rate.
  bool compressed = form.formType == "AIFC" && comm->size >= kCompressedCommSize;
  std::array<uint8_t, kCompressedCommSize> bytes{};
  TRY(stream.readExactAt(comm->dataOffset(),
                         std::span(bytes).first(compressed ? kCompressedCommSize : kCommSize)));
  const Chunk* ssnd = form.find("SSND");
  if (ssnd == nullptr) {
    return fail(EngineError::fileDecoding(AudioFileType::Aiff, message::kNoSsndChunk));
  }

  ByteReader reader(bytes);
  // Each read moves the reader on, so these lines must keep the order of the fields in the chunk.
  uint16_t channels = reader.u16be();
  uint32_t frames = reader.u32be();
  uint16_t sampleSize = reader.u16be();
  uint16_t exponent = reader.u16be();
  uint64_t mantissa = reader.u64be();
  std::string_view compressionType = compressed ? reader.text(4) : std::string_view("NONE");
  AudioProperties props;
  props.sampleRate = extendedToRate(exponent, mantissa);
  // Checked before the duration, which is worked out from the rate.
  if (props.sampleRate == 0) {
    return fail(EngineError::fileDecoding(AudioFileType::Aiff, kZeroSampleRate));
  }
  // Clamped so that a count such as 300 becomes 255 instead of wrapping round to 44.
  props.channels = uint8_t(std::min<uint16_t>(channels, UINT8_MAX));
  props.durationSeconds = secondsOf(frames, props.sampleRate);
  const Compression* compression = compressionOf(compressionType);
  if (compression != nullptr) {
    props.codec = compression->codec;
    props.lossless = compression->lossless;
  }
  // The sample size is reported only for a known type other than ADPCM; otherwise the field keeps
  // its default.
  if (compression != nullptr && compression->codec != codec::kAdpcm) {
    props.bitsPerSample = uint8_t(std::min<uint16_t>(sampleSize, UINT8_MAX));
  }
  if (compression != nullptr && compression->lossless) {
    // Uncompressed audio has a fixed rate: 44100 * 2 * 16 / 8 = 176400 bytes for one second. The
    // cast makes the product 64 bits wide, and the channel count is the one read, not the clamped
    // one.
    props.bitrateKbps = kbpsOf(uint64_t(props.sampleRate) * channels * sampleSize / 8, 1);
  } else {
    // Other types have no such fixed relation here, so the size of the sound data is spread over
    // the duration.
    props.bitrateKbps = kbpsOf(ssnd->size, props.durationSeconds);
  }
  return props;
}

EngineResult<TaggedAudioFile> readAiffFile(Stream& stream, AudioFileType type) {
  TaggedAudioFile file{type, {}, {}};
  TRY_ASSIGN(ChunkForm form, walkAiff(stream));
  TRY_ASSIGN(file.properties, readProperties(stream, form));

  GenericTag text(TagFormat::AiffText);
  for (const Chunk& chunk : form.chunks) {
    if (!isAiffTextChunk(chunk.id)) continue;
    TRY_ASSIGN(std::vector<uint8_t> content, stream.readVectorAt(chunk.dataOffset(), chunk.size));
    decodeAiffText(chunk.id, content, text);
  }
  // A file without readable text chunks gets no empty text tag.
  if (!text.empty()) file.tags.push_back(std::move(text));
  TRY_ASSIGN(std::optional<GenericTag> id3, readId3Chunk(stream, form));
  if (id3) file.tags.push_back(std::move(*id3));
  return file;
}

EngineResult<void> saveAiffTag(Stream& stream, AudioFileType, const GenericTag& tag,
                               const WriteSettings& settings) {
  // The chunks are walked afresh so that the offsets fit the stream as it is now.
  TRY_ASSIGN(ChunkForm form, walkAiff(stream));
  switch (tag.format()) {
    case TagFormat::Id3v2:
      return saveId3Chunk(stream, form, ChunkOrder::Big, tag, settings);
    case TagFormat::AiffText: {
      std::vector<uint8_t> chunks = encodeAiffText(tag);
      // The text chunks are passed on as one set, because the encoded tag stands for all of them
      // together.
      auto indices = chunkIndices(form, [](const Chunk& c) { return isAiffTextChunk(c.id); });
      return replaceChunks(stream, form, ChunkOrder::Big, indices, chunks);
    }
    default:
      return fail(EngineError::unsupportedTag());
  }
}

}  // namespace

const ContainerCodec kAiffFileCodec = {readAiffFile, saveAiffTag};

}  // namespace tagsmith::riff
