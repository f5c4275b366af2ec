/*
 * Reads a WavPack file's tags and works out its audio properties from the first block alone, which
 * must start at byte 0. The reader first has the surrounding tags located, so that the audio's end
 * is known, then loads one block below that end and hands it to the property parser. The parser
 * checks the fixed header, walks the sub-blocks behind it for values the header's flags cannot
 * express, and combines the two. Damage found on the way fails the read.
 */
#include "engine/wavpack/wavpack_file.hpp"

#include <algorithm>
#include <array>

#include "engine/base/byte_reader.hpp"
#include "engine/layout/tags_around_audio.hpp"
#include "engine/layout/trailing_tags.hpp"
#include "engine/wavpack/messages.hpp"

namespace tagsmith::wavpack {
namespace {

constexpr uint16_t kMinVersion = 0x402;
constexpr uint16_t kMaxVersion = 0x410;
// A block holds at most about a second of audio; larger sizes are damage.
constexpr uint32_t kMaxBlockSize = 1024 * 1024;
constexpr uint32_t kUnknownSamples = 0xFFFFFFFF;

constexpr uint32_t kBytesStoredMask = 0x3;
constexpr uint32_t kMonoFlag = 0x4;
constexpr uint32_t kHybridFlag = 0x8;
constexpr uint32_t kFloatFlag = 0x80;
constexpr uint32_t kDsdFlag = 0x80000000;
constexpr int kRateShift = 23;
constexpr uint32_t kRateMask = 0xF;
constexpr uint32_t kCustomRate = 15;
// Indexed by the four rate bits of the flags. Index 15 has no entry: it means the rate is in a
// sub-block, so it must be tested before the lookup.
constexpr std::array<uint32_t, 15> kSampleRates = {6000,  8000,  9600,  11025, 12000,
                                                   16000, 22050, 24000, 32000, 44100,
                                                   48000, 64000, 88200, 96000, 192000};

// The low six bits of an id byte name the sub-block; the top two only say how its size is stored.
constexpr uint8_t kIdMask = 0x3F;
constexpr uint8_t kIdOddSize = 0x40;
constexpr uint8_t kIdLarge = 0x80;
constexpr uint8_t kIdChannelInfo = 0x0D;
constexpr uint8_t kIdDsdBlock = 0x0E;
constexpr uint8_t kIdSampleRate = 0x27;
constexpr uint8_t kMaxChannels = 32;
// DSD audio is stored as bytes of eight one-bit samples, further packed by 2^shift.
constexpr uint8_t kMaxDsdShift = 8;

// A value stays empty when its sub-block is absent, so the parser can fail only where the flags
// make that value necessary.
struct SubBlocks {
  std::optional<uint32_t> customRate;
  std::optional<uint32_t> channels;
  std::optional<uint8_t> dsdShift;
};

// Walks the sub-blocks to the end of the reader and keeps the three values of interest. When an id
// repeats, the last one wins.
EngineResult<SubBlocks> readSubBlocks(ByteReader& reader) {
  SubBlocks found;
  while (!reader.atEnd()) {
    uint8_t id = reader.u8();
    // The size counts 16-bit words, in three bytes for large sub-blocks and in one otherwise.
    uint32_t words = (id & kIdLarge) ? reader.u24le() : reader.u8();
    if (!reader.ok()) {
      return fail(EngineError::fileDecoding(AudioFileType::WavPack, message::kBlockSizeMismatch));
    }
    // An odd size is stored padded to whole words.
    uint64_t stored = uint64_t(words) * 2;
    if (stored > reader.remaining()) {
      return fail(EngineError::fileDecoding(AudioFileType::WavPack, message::kBlockSizeMismatch));
    }
    auto content = reader.bytes(size_t(stored));
    // Id 0x67 with 2 words stores 4 bytes, of which 3 count: a sample rate sub-block of just the
    // length its 24-bit value needs. The test for zero keeps an empty sub-block from wrapping
    // around.
    size_t size = (id & kIdOddSize) && stored > 0 ? size_t(stored - 1) : size_t(stored);
    ByteReader body(content.first(size));
    switch (id & kIdMask) {
      case kIdSampleRate:
        if (size < 3) {
          return fail(EngineError::fileDecoding(AudioFileType::WavPack, message::kCustomRateSize));
        }
        found.customRate = body.u24le();
        break;
      case kIdChannelInfo:
        if (size == 0 || size > 6) {
          return fail(EngineError::fileDecoding(AudioFileType::WavPack, message::kChannelInfoSize));
        }
        found.channels = body.u8();
        break;
      case kIdDsdBlock:
        if (size == 0) {
          return fail(EngineError::fileDecoding(AudioFileType::WavPack, message::kDsdBlockSize));
        }
        found.dsdShift = body.u8();
        break;
      default:
        break;
    }
  }
  return found;
}

}  // namespace

EngineResult<AudioProperties> parseProperties(std::span<const uint8_t> block, uint64_t fileLength) {
  ByteReader reader(block);
  if (!reader.consumeIf("wvpk")) {
    return fail(EngineError::fileDecoding(AudioFileType::WavPack, message::kInvalidBlockSize));
  }
  uint32_t blockSize = reader.u32le();
  uint16_t version = reader.u16le();
  reader.skip(2);
  uint32_t totalSamples = reader.u32le();
  reader.skip(8);
  uint32_t flags = reader.u32le();
  reader.skip(4);
  // The header reads above are checked here in one go, before their values are used. The lower
  // limit also keeps the sub-block length computed below from going negative.
  if (!reader.ok() || blockSize < kBlockHeaderSize - 8 || blockSize > kMaxBlockSize) {
    return fail(EngineError::fileDecoding(AudioFileType::WavPack, message::kInvalidBlockSize));
  }
  if (version < kMinVersion || version > kMaxVersion) {
    return fail(EngineError::fileDecoding(AudioFileType::WavPack, message::kUnsupportedVersion));
  }
  // The size field leaves out the block's first 8 bytes, so they are added back. Bytes past the
  // block are ignored.
  if (uint64_t(blockSize) + 8 > block.size()) {
    return fail(EngineError::fileDecoding(AudioFileType::WavPack, message::kBlockSizeMismatch));
  }
  ByteReader subReader(block.subspan(kBlockHeaderSize, blockSize + 8 - kBlockHeaderSize));
  TRY_ASSIGN(SubBlocks sub, readSubBlocks(subReader));

  AudioProperties props;
  uint32_t rateIndex = (flags >> kRateShift) & kRateMask;
  if (rateIndex == kCustomRate) {
    if (!sub.customRate) {
      return fail(EngineError::fileDecoding(AudioFileType::WavPack, message::kNoCustomRate));
    }
    props.sampleRate = *sub.customRate;
  } else {
    props.sampleRate = kSampleRates[rateIndex];
  }
  if (flags & kDsdFlag) {
    if (!sub.dsdShift) {
      return fail(EngineError::fileDecoding(AudioFileType::WavPack, message::kDsdBlockSize));
    }
    if (*sub.dsdShift > kMaxDsdShift) {
      return fail(EngineError::fileDecoding(AudioFileType::WavPack, message::kRateMultiplier));
    }
    // The stored rate counts packed bytes: 44100 with shift 3 gives 44100 * 8 * 8 = 2822400
    // one-bit samples a second.
    props.sampleRate = uint32_t(uint64_t(props.sampleRate) * 8 << *sub.dsdShift);
  }
  // Catches a custom rate of 0 before the duration is worked out from it.
  if (props.sampleRate == 0) {
    return fail(EngineError::fileDecoding(AudioFileType::WavPack, kInvalidSampleRate));
  }

  // An explicit channel count overrides the mono flag, which can only tell one from two.
  uint32_t channels = sub.channels.value_or((flags & kMonoFlag) ? 1 : 2);
  if (channels == 0 || channels > kMaxChannels) {
    return fail(EngineError::fileDecoding(AudioFileType::WavPack, message::kChannelCount));
  }
  props.channels = uint8_t(channels);

  props.codec = codec::kWavPack;
  // The hybrid mode's lossy part is exact only with its correction file beside it.
  props.lossless = (flags & kHybridFlag) == 0;
  if (flags & kDsdFlag) {
    props.bitsPerSample = 1;
  } else if (flags & kFloatFlag) {
    props.bitsPerSample = 32;
  } else {
    // The two bits hold the bytes per sample less one, so 1 means 16 bits.
    props.bitsPerSample = uint8_t(((flags & kBytesStoredMask) + 1) * 8);
  }

  // Streams written without knowing their length say so; their duration stays unknown.
  if (totalSamples == kUnknownSamples) return props;
  if (totalSamples == 0) {
    return fail(EngineError::fileDecoding(AudioFileType::WavPack, message::kNoDuration));
  }
  props.durationSeconds = secondsOf(totalSamples, props.sampleRate);
  props.bitrateKbps = kbpsOf(fileLength, props.durationSeconds);
  return props;
}

namespace {

EngineResult<TaggedAudioFile> readWavPackFile(Stream& stream, AudioFileType type) {
  // WavPack carries no ID3v2, so its audio starts at the first byte.
  TRY_ASSIGN(TagsAroundAudio around, readTagsAroundAudio(stream, type));
  uint64_t end = around.audioEnd;
  TRY(stream.seek(0));
  TRY_ASSIGN(std::vector<uint8_t> header,
             stream.readUpTo(std::min<uint64_t>(end, kBlockHeaderSize)));
  ByteReader peek(header);
  peek.skip(4);
  // The cap bounds how much a damaged size can make this read; the parser still sees the original
  // size and rejects it.
  uint64_t wanted = std::min<uint64_t>(uint64_t(peek.u32le()) + 8, kMaxBlockSize + 8);
  TRY(stream.seek(0));
  TRY_ASSIGN(std::vector<uint8_t> block, stream.readUpTo(std::min<uint64_t>(end, wanted)));
  // The audio's end stands in for the file length, so trailing tags do not raise the bitrate.
  TRY_ASSIGN(AudioProperties properties, parseProperties(block, end));
  return TaggedAudioFile{type, std::move(around.tags), properties};
}

}  // namespace

const ContainerCodec kWavPackFileCodec = {readWavPackFile, saveTrailingTagOf};

}  // namespace tagsmith::wavpack
