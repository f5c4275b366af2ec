/*
 * Turns the audio region that readTagsAroundAudio finds between the tags into audio properties,
 * for both stream versions. The region's first four bytes choose the path: "MPCK" leads to a walk
 * over the packets, anything else to the fixed-size header parser, which rejects a wrong magic
 * itself. Both paths derive the duration from a sample count and the bit rate from the region's
 * size and that duration. The sizes in the packets have a variable length and are decoded by one
 * helper, which the packet walk and the stream header share.
 */
#include "engine/musepack/musepack_file.hpp"

#include <algorithm>
#include <array>

#include "engine/base/ascii.hpp"
#include "engine/base/byte_reader.hpp"
#include "engine/layout/tags_around_audio.hpp"
#include "engine/layout/trailing_tags.hpp"
#include "engine/musepack/messages.hpp"

namespace tagsmith::musepack {
namespace {

constexpr std::array<uint32_t, 4> kSv7SampleRates = {44100, 48000, 37800, 32000};
// The index has three bits, so the zeros fill the four unassigned places; parseStreamHeader
// rejects a rate of 0.
constexpr std::array<uint32_t, 8> kSv8SampleRates = {44100, 48000, 37800, 32000, 0, 0, 0, 0};
constexpr uint32_t kFrameSamples = 1152;
constexpr uint32_t kIntensityStereo = uint32_t(1) << 31;
constexpr int kLastFrameShift = 20;
constexpr uint32_t kLastFrameMask = 0x7FF;

// A packet key, its size field and the stream header's fields fit well within this.
constexpr size_t kPacketHeadMax = 2 + 9;
// The fields that are read take at most 4 + 1 + 9 + 9 + 2 = 25 bytes, so a body cut at this length
// still holds them.
constexpr size_t kStreamHeaderMax = 64;
constexpr int kMaxSizeBytes = 9;

}  // namespace

EngineResult<AudioProperties> parseSv7Header(std::span<const uint8_t> header,
                                             uint64_t streamLength) {
  ByteReader reader(header);
  if (!reader.consumeIf("MP+")) {
    return fail(EngineError::fileDecoding(AudioFileType::Mpc, message::kInvalidStreamVersion));
  }
  // The reads up to the ok() check add up to kSv7HeaderSize: 3 + 1 + 4 + 4 + 8 + 4 + 4 = 28 bytes.
  // A short header therefore fails before any field is judged.
  uint8_t version = reader.u8();
  uint32_t frames = reader.u32le();
  uint32_t flags = reader.u32le();
  reader.skip(8);
  uint32_t gapless = reader.u32le();
  reader.skip(4);
  if (!reader.ok()) return fail(EngineError::sizeMismatch());
  // Only the low four bits count: 0x17 passes as version 7.
  if ((version & 0x0F) != 7) {
    return fail(EngineError::fileDecoding(AudioFileType::Mpc, message::kExpectedVersion7));
  }
  if (flags & kIntensityStereo) {
    return fail(EngineError::fileDecoding(AudioFileType::Mpc, message::kIntensityStereo));
  }
  // Bits 20 to 30 hold the length, so 0x24000000 gives 576. Eleven bits reach 2047, more than a
  // frame holds, hence the check.
  uint32_t lastFrame = (gapless >> kLastFrameShift) & kLastFrameMask;
  if (lastFrame > kFrameSamples) {
    return fail(EngineError::fileDecoding(AudioFileType::Mpc, message::kInvalidLastFrame));
  }

  AudioProperties props;
  props.sampleRate = kSv7SampleRates[(flags >> 16) & 0x3];
  props.channels = 2;
  props.codec = codec::kMusepack;
  props.lossless = false;
  // With no frames, frames - 1 would wrap around to 4294967295. Otherwise 10 frames with a last
  // one of 576 give 9 * 1152 + 576 = 10944 samples.
  if (frames > 0) {
    // Old encoders leave the last frame's length at zero: the frame is then full.
    uint64_t samples =
        uint64_t(frames - 1) * kFrameSamples + (lastFrame ? lastFrame : kFrameSamples);
    props.durationSeconds = secondsOf(samples, props.sampleRate);
  }
  props.bitrateKbps = kbpsOf(streamLength, props.durationSeconds);
  return props;
}

namespace {

// A size of seven bits per byte, most significant first, with the top bit set on all but the
// last byte.
uint64_t readSize(ByteReader& reader) {
  // The bytes 0x81 0x00 give 1 << 7 | 0 = 128. Nine bytes carry 63 bits, so the value cannot
  // overflow.
  uint64_t value = 0;
  for (int i = 0; i < kMaxSizeBytes; ++i) {
    uint8_t byte = reader.u8();
    value = value << 7 | (byte & 0x7F);
    if (!(byte & 0x80)) return value;
  }
  // No byte ended the size. Skipping one byte more than is left makes the caller's ok() check
  // fail, since 0 by itself could pass for a real sample count.
  reader.skip(reader.remaining() + 1);
  return 0;
}

EngineResult<AudioProperties> parseStreamHeader(std::span<const uint8_t> body,
                                                uint64_t streamLength) {
  ByteReader reader(body);
  reader.skip(4);  // CRC
  uint8_t version = reader.u8();
  uint64_t samples = readSize(reader);
  uint64_t silence = readSize(reader);
  uint8_t rateAndBands = reader.u8();
  uint8_t channelsAndFrames = reader.u8();
  if (!reader.ok()) return fail(EngineError::sizeMismatch());
  if (version != 8) {
    return fail(EngineError::fileDecoding(AudioFileType::Mpc, message::kInvalidStreamVersion));
  }
  // The subtraction below is unsigned and would wrap around.
  if (silence > samples) {
    return fail(EngineError::fileDecoding(AudioFileType::Mpc, message::kSilenceTooLong));
  }
  AudioProperties props;
  props.sampleRate = kSv8SampleRates[rateAndBands >> 5];
  if (props.sampleRate == 0) {
    return fail(EngineError::fileDecoding(AudioFileType::Mpc, kInvalidSampleRate));
  }
  // The top four bits hold the channel count less one: 0x10 means 2 channels.
  props.channels = uint8_t((channelsAndFrames >> 4) + 1);
  props.codec = codec::kMusepack;
  props.lossless = false;
  props.durationSeconds = secondsOf(samples - silence, props.sampleRate);
  props.bitrateKbps = kbpsOf(streamLength, props.durationSeconds);
  return props;
}

}  // namespace

// Needs a stream header, replay gain and audio packet before the end packet, in whatever order;
// packets with other keys are skipped unread.
EngineResult<AudioProperties> readSv8Stream(Stream& stream, uint64_t start, uint64_t end) {
  std::optional<AudioProperties> props;
  bool replayGain = false;
  bool audio = false;
  uint64_t position = start;
  while (position < end) {
    TRY(stream.seek(position));
    TRY_ASSIGN(auto head, stream.readUpTo(std::min<uint64_t>(kPacketHeadMax, end - position)));
    ByteReader reader(head);
    uint8_t first = reader.u8();
    uint8_t second = reader.u8();
    if (!reader.ok()) return fail(EngineError::sizeMismatch());
    if (!isAsciiUpper(char(first)) || !isAsciiUpper(char(second))) {
      return fail(EngineError::fileDecoding(AudioFileType::Mpc, message::kBadPacketKey));
    }
    uint64_t size = readSize(reader);
    size_t headLength = reader.position();
    // The size counts the key and the size field too. Requiring at least headLength makes each
    // step move forward, and the upper bound keeps position from passing end.
    if (!reader.ok() || size < headLength || size > end - position) {
      return fail(EngineError::sizeMismatch());
    }
    std::string_view key(reinterpret_cast<const char*>(head.data()), 2);
    // Only the first stream header counts; a later one is stepped over.
    if (key == "SH" && !props) {
      TRY_ASSIGN(auto body,
                 stream.readVectorAt(position + headLength,
                                     std::min<uint64_t>(size - headLength, kStreamHeaderMax)));
      TRY_ASSIGN(props, parseStreamHeader(body, end - start));
    } else if (key == "RG") {
      replayGain = true;
    } else if (key == "AP") {
      audio = true;
    } else if (key == "SE") {
      if (!props) {
        return fail(EngineError::fileDecoding(AudioFileType::Mpc, message::kNoStreamHeader));
      }
      if (!replayGain) {
        return fail(EngineError::fileDecoding(AudioFileType::Mpc, message::kNoReplayGain));
      }
      if (!audio) return fail(EngineError::fileDecoding(AudioFileType::Mpc, message::kNoAudio));
      return *props;
    }
    position += size;
  }
  // The region ran out without an "SE" packet, which is an error in any case; a missing required
  // packet is reported first.
  if (!props) return fail(EngineError::fileDecoding(AudioFileType::Mpc, message::kNoStreamHeader));
  if (!replayGain) {
    return fail(EngineError::fileDecoding(AudioFileType::Mpc, message::kNoReplayGain));
  }
  if (!audio) return fail(EngineError::fileDecoding(AudioFileType::Mpc, message::kNoAudio));
  return fail(EngineError::fileDecoding(AudioFileType::Mpc, message::kNoStreamEnd));
}

namespace {

EngineResult<TaggedAudioFile> readMpcFile(Stream& stream, AudioFileType type) {
  TRY_ASSIGN(TagsAroundAudio around, readTagsAroundAudio(stream, type));
  uint64_t start = around.audioStart;
  uint64_t end = around.audioEnd;
  TRY(stream.seek(start));
  TRY_ASSIGN(auto header, stream.readUpTo(std::min<uint64_t>(end - start, kSv7HeaderSize)));
  AudioProperties properties;
  // The size test must come first, as the region may hold fewer than four bytes.
  if (header.size() >= 4 && std::equal(header.begin(), header.begin() + 4, "MPCK")) {
    TRY_ASSIGN(properties, readSv8Stream(stream, start + 4, end));
  } else {
    TRY_ASSIGN(properties, parseSv7Header(header, end - start));
  }
  return TaggedAudioFile{type, std::move(around.tags), properties};
}

}  // namespace

const ContainerCodec kMpcFileCodec = {readMpcFile, saveTrailingTagOf};

}  // namespace tagsmith::musepack
