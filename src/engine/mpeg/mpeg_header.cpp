/*
 * Decodes the four-byte MPEG audio frame header and the Xing, Info or VBRI header that may sit
 * inside the first frame. Parsing checks the packed fields first, then turns them into table
 * lookups and derives the frame length, which callers use to find the next frame. The parsed
 * header in turn tells the VBR search where the Xing header lies, so it must come from the same
 * frame.
 */
#include "engine/mpeg/mpeg_header.hpp"

#include <array>

#include "engine/base/byte_reader.hpp"
#include "engine/mpeg/messages.hpp"

namespace tagsmith::mpeg {
namespace {

// Kilobits per second by bitrate index; 0 is the free format and index 15 is invalid.
constexpr std::array<std::array<uint16_t, 15>, 3> kMpeg1Bitrates = {{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
}};
// MPEG 2 and 2.5 share one table; layers II and III share a row.
constexpr std::array<std::array<uint16_t, 15>, 3> kMpeg2Bitrates = {{
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
}};

constexpr std::array<std::array<uint32_t, 3>, 3> kSampleRates = {{
    {44100, 48000, 32000},
    {22050, 24000, 16000},
    {11025, 12000, 8000},
}};
// The enum value picks the row, so rows must stay in enum order; this checks their number only.
static_assert(kSampleRates.size() == size_t(MpegVersion::Mpeg25) + 1, "one row per MpegVersion");

constexpr size_t kXingMinSize = 16;
constexpr size_t kVbriMinSize = 32;

std::optional<MpegVersion> versionOf(uint8_t bits) {
  switch (bits) {
    case 0:
      return MpegVersion::Mpeg25;
    case 2:
      return MpegVersion::Mpeg2;
    case 3:
      return MpegVersion::Mpeg1;
    default:
      return std::nullopt;
  }
}

uint32_t samplesPerFrameOf(MpegVersion version, uint8_t layer) {
  if (layer == 1) return 384;
  if (layer == 2 || version == MpegVersion::Mpeg1) return 1152;
  return 576;
}

uint32_t frameLengthOf(const FrameHeader& h) {
  uint32_t padding = h.padded ? 1 : 0;
  uint64_t bitsPerSecond = uint64_t(h.bitrateKbps) * 1000;
  if (h.layer == 1) return uint32_t((12 * bitsPerSecond / h.sampleRate + padding) * 4);
  return uint32_t(uint64_t(h.samplesPerFrame / 8) * bitsPerSecond / h.sampleRate + padding);
}

}  // namespace

size_t FrameHeader::xingOffset() const {
  bool mono = channelMode == ChannelMode::Mono;
  size_t sideInfo = version == MpegVersion::Mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  return kFrameHeaderSize + sideInfo;
}

std::optional<FrameHeader> parseFrameHeader(std::span<const uint8_t, kFrameHeaderSize> b) {
  if (!isFrameSync(b[0], b[1])) return std::nullopt;
  auto version = versionOf((b[1] >> 3) & 0x3);
  uint8_t layerBits = (b[1] >> 1) & 0x3;
  uint8_t bitrateIndex = b[2] >> 4;
  uint8_t rateIndex = (b[2] >> 2) & 0x3;
  // Besides reserved values, this keeps the lookups below in range and the bit rate above zero,
  // which the duration estimate divides by.
  if (!version || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) {
    return std::nullopt;
  }

  FrameHeader h;
  h.version = *version;
  h.layer = uint8_t(4 - layerBits);
  h.crcProtected = (b[1] & 0x1) == 0;
  const auto& bitrates = h.version == MpegVersion::Mpeg1 ? kMpeg1Bitrates : kMpeg2Bitrates;
  h.bitrateKbps = bitrates[h.layer - 1][bitrateIndex];
  h.sampleRate = kSampleRates[static_cast<size_t>(h.version)][rateIndex];
  h.padded = (b[2] & 0x2) != 0;
  h.channelMode = ChannelMode(b[3] >> 6);
  h.samplesPerFrame = samplesPerFrameOf(h.version, h.layer);
  // Must come last, as it reads the layer, rates, padding and samples set above.
  h.frameLength = frameLengthOf(h);
  return h;
}

EngineResult<std::optional<VbrInfo>> parseVbrHeader(std::span<const uint8_t> frame,
                                                    const FrameHeader& header) {
  size_t xing = header.xingOffset();
  ByteReader reader(frame);
  reader.seek(xing);
  if (reader.consumeIf("Xing") || reader.consumeIf("Info")) {
    // The match proves the frame reaches past xing, so the subtraction cannot wrap. The 16 bytes
    // cover the name, the flags and both optional counts.
    if (frame.size() - xing < kXingMinSize) {
      return fail(EngineError::fileDecoding(AudioFileType::Mpeg, message::kShortXingHeader));
    }
    uint32_t flags = reader.u32be();
    VbrInfo info;
    if (flags & 0x1) info.frames = reader.u32be();
    if (flags & 0x2) info.bytes = reader.u32be();
    return std::optional(info);
  }

  ByteReader vbri(frame);
  vbri.seek(kVbriOffset);
  if (vbri.consumeIf("VBRI")) {
    if (frame.size() - kVbriOffset < kVbriMinSize) {
      return fail(EngineError::fileDecoding(AudioFileType::Mpeg, message::kShortVbriHeader));
    }
    vbri.skip(2 + 2 + 2);  // version, delay, quality
    VbrInfo info;
    info.bytes = vbri.u32be();
    info.frames = vbri.u32be();
    return std::optional(info);
  }
  // No header is a success with an empty value, unlike one cut short.
  return std::optional<VbrInfo>();
}

}  // namespace tagsmith::mpeg
