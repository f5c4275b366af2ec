#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "engine/base/error.hpp"

namespace tagsmith::mpeg {

enum class MpegVersion : uint8_t { Mpeg1, Mpeg2, Mpeg25 };
enum class ChannelMode : uint8_t { Stereo, JointStereo, DualChannel, Mono };

inline constexpr size_t kFrameHeaderSize = 4;

struct FrameHeader {
  MpegVersion version = MpegVersion::Mpeg1;
  uint8_t layer = 3;  // 1, 2 or 3
  bool crcProtected = false;
  uint32_t bitrateKbps = 0;
  uint32_t sampleRate = 0;
  bool padded = false;
  ChannelMode channelMode = ChannelMode::Stereo;
  uint32_t frameLength = 0;  // header included
  uint32_t samplesPerFrame = 0;

  uint8_t channels() const { return channelMode == ChannelMode::Mono ? 1 : 2; }
  // Where a Xing or Info header starts: after the header and the layer III side information.
  size_t xingOffset() const;
  // Whether another frame header belongs to the same stream.
  bool sameStream(const FrameHeader& other) const {
    return version == other.version && layer == other.layer && sampleRate == other.sampleRate;
  }
};

// An 11-bit frame sync at the start of two bytes.
constexpr bool isFrameSync(uint8_t first, uint8_t second) {
  return first == 0xFF && second >= 0xE0;
}

// The header in four bytes, or none when they hold no valid MPEG audio frame header (no sync,
// a reserved version, layer, bitrate or sample rate, or a free-format bitrate, whose frame
// length cannot be known).
std::optional<FrameHeader> parseFrameHeader(std::span<const uint8_t, kFrameHeaderSize> bytes);

// What a VBR header in the first frame says about the whole stream.
struct VbrInfo {
  std::optional<uint32_t> frames;
  std::optional<uint32_t> bytes;
};

inline constexpr size_t kVbriOffset = 36;

// Looks for a Xing/Info header (at the side-information offset) or a VBRI header (offset 36) in
// the bytes of a first frame. None when there is neither; a header cut short fails.
EngineResult<std::optional<VbrInfo>> parseVbrHeader(std::span<const uint8_t> frame,
                                                    const FrameHeader& header);

}  // namespace tagsmith::mpeg
