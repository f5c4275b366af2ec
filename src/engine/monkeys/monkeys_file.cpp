/*
 * Reads the audio properties of a Monkey's Audio file and supplies the read and save functions for
 * its container. Reading first locates the tags around the audio, then parses the header at the
 * start of what lies between them. The version selects one of two header forms, both reduced to a
 * Layout from which duration and bitrate are computed. Saving is left to saveTrailingTagOf.
 */
#include "engine/monkeys/monkeys_file.hpp"

#include <algorithm>

#include "engine/base/byte_reader.hpp"
#include "engine/layout/tags_around_audio.hpp"
#include "engine/layout/trailing_tags.hpp"
#include "engine/monkeys/messages.hpp"

namespace tagsmith::monkeys {
namespace {

// The descriptor may announce a longer size than its known fields; more than this is damage.
constexpr uint32_t kMaxDescriptorSize = 4096;
// Enough for the longest accepted descriptor and the header after it, so one read serves both
// header forms.
constexpr size_t kHeaderWindow = kMaxDescriptorSize + kHeaderSize;

constexpr uint16_t kExtraHighCompression = 4000;
// The sample size of the old header's format flags; neither flag is 16 bits.
constexpr uint16_t kEightBitFlag = 0x1;
constexpr uint16_t k24BitFlag = 0x8;

// Every frame holds blocksPerFrame blocks except the last, which holds finalFrameBlocks.
struct Layout {
  uint32_t blocksPerFrame = 0;
  uint32_t finalFrameBlocks = 0;
  uint32_t totalFrames = 0;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint16_t bitsPerSample = 0;
};

EngineResult<Layout> readCurrentHeader(ByteReader& reader) {
  reader.skip(2);  // padding
  uint32_t descriptorSize = reader.u32le();
  // Twelve bytes are already consumed: magic 4, version 2, padding 2 and this size field 4.
  reader.skip(kDescriptorSize - 12);
  if (!reader.ok()) {
    return fail(EngineError::fileDecoding(AudioFileType::Ape, message::kShortDescriptor));
  }
  // The lower bound also keeps the subtraction below from wrapping.
  if (descriptorSize < kDescriptorSize || descriptorSize > kMaxDescriptorSize) {
    return fail(EngineError::fileDecoding(AudioFileType::Ape, message::kShortDescriptor));
  }
  reader.skip(descriptorSize - kDescriptorSize);
  Layout layout;
  reader.skip(4);  // compression level, format flags
  layout.blocksPerFrame = reader.u32le();
  layout.finalFrameBlocks = reader.u32le();
  layout.totalFrames = reader.u32le();
  layout.bitsPerSample = reader.u16le();
  layout.channels = reader.u16le();
  layout.sampleRate = reader.u32le();
  if (!reader.ok()) {
    return fail(EngineError::fileDecoding(AudioFileType::Ape, message::kShortHeader));
  }
  return layout;
}

// This form does not store the blocks per frame, so they follow from the version and, from 3800 to
// 3899, the compression level. Version 3850 gives 73728 at level 4000 and 9216 at the others.
EngineResult<Layout> readOldHeader(ByteReader& reader, uint16_t version) {
  Layout layout;
  uint16_t compression = reader.u16le();
  uint16_t flags = reader.u16le();
  layout.channels = reader.u16le();
  layout.sampleRate = reader.u32le();
  reader.skip(8);  // header and terminating data sizes
  layout.totalFrames = reader.u32le();
  layout.finalFrameBlocks = reader.u32le();
  if (!reader.ok()) {
    return fail(EngineError::fileDecoding(AudioFileType::Ape, message::kShortHeader));
  }
  // The 8-bit flag wins when both are set.
  layout.bitsPerSample = (flags & kEightBitFlag) ? 8 : (flags & k24BitFlag) ? 24 : 16;
  if (version >= 3950) {
    layout.blocksPerFrame = 73728 * 4;
  } else if (version >= 3900 || (version >= 3800 && compression == kExtraHighCompression)) {
    layout.blocksPerFrame = 73728;
  } else {
    layout.blocksPerFrame = 9216;
  }
  return layout;
}

}  // namespace

EngineResult<AudioProperties> parseHeader(std::span<const uint8_t> bytes, uint64_t streamLength) {
  ByteReader reader(bytes);
  if (!reader.consumeIf("MAC ")) {
    return fail(EngineError::fileDecoding(AudioFileType::Ape, message::kBadMagic));
  }
  uint16_t version = reader.u16le();
  if (!reader.ok()) {
    return fail(EngineError::fileDecoding(AudioFileType::Ape, message::kShortHeader));
  }
  Layout layout;
  // Both readers expect to start right after the version, at byte 6.
  if (version >= kDescriptorVersion) {
    TRY_ASSIGN(layout, readCurrentHeader(reader));
  } else {
    TRY_ASSIGN(layout, readOldHeader(reader, version));
  }

  AudioProperties props;
  props.sampleRate = layout.sampleRate;
  // Clamped because a plain cast to 8 bits would turn 256 channels into 0.
  props.channels = uint8_t(std::min<uint16_t>(layout.channels, 255));
  props.bitsPerSample = uint8_t(std::min<uint16_t>(layout.bitsPerSample, 255));
  props.codec = codec::kMonkeys;
  props.lossless = true;
  // Without this test zero frames would wrap totalFrames - 1 to a huge count. Three frames of
  // 73728 blocks with 1000 in the last give 2 * 73728 + 1000 = 148456 samples.
  if (layout.totalFrames > 0) {
    uint64_t samples =
        uint64_t(layout.totalFrames - 1) * layout.blocksPerFrame + layout.finalFrameBlocks;
    props.durationSeconds = secondsOf(samples, layout.sampleRate);
  }
  // Needs the duration set above; readApeFile passes the audio length without the surrounding
  // tags, so they do not raise the bitrate.
  props.bitrateKbps = kbpsOf(streamLength, props.durationSeconds);
  return props;
}

namespace {

EngineResult<TaggedAudioFile> readApeFile(Stream& stream, AudioFileType type) {
  TRY_ASSIGN(TagsAroundAudio around, readTagsAroundAudio(stream, type));
  uint64_t length = around.audioEnd - around.audioStart;
  TRY(stream.seek(around.audioStart));
  // Short audio yields fewer bytes than the window, and parseHeader then reports what is cut off.
  TRY_ASSIGN(auto header, stream.readUpTo(std::min<uint64_t>(length, kHeaderWindow)));
  TRY_ASSIGN(AudioProperties properties, parseHeader(header, length));
  return TaggedAudioFile{type, std::move(around.tags), properties};
}

}  // namespace

const ContainerCodec kApeFileCodec = {readApeFile, saveTrailingTagOf};

}  // namespace tagsmith::monkeys
