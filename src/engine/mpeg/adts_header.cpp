/*
 * Unpacks the bit fields of an ADTS header and rejects combinations that cannot describe a frame.
 * The sync is tested before anything is decoded, and the index is checked before the rate lookup
 * that depends on it.
 */
#include "engine/mpeg/adts_header.hpp"

#include <array>

#include "engine/mpeg/messages.hpp"

namespace tagsmith::mpeg {
namespace {

// Indices 13 and 14 are reserved, and 15 (an explicit rate) is not allowed in ADTS.
constexpr std::array<uint32_t, 13> kSampleRates = {
    96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350,
};

// In MPEG-2 AAC the fourth profile is reserved; MPEG-4 maps it to LTP.
constexpr uint8_t kMpeg2ReservedProfile = 3;

}  // namespace

EngineResult<AdtsHeader> parseAdtsHeader(std::span<const uint8_t, kAdtsHeaderSize> b) {
  if (!isAdtsSync(b[0], b[1])) {
    return fail(EngineError::fileDecoding(AudioFileType::Aac, message::kInvalidFrame));
  }
  AdtsHeader h;
  h.mpeg4 = (b[1] & 0x08) == 0;
  h.crcProtected = (b[1] & 0x01) == 0;
  uint8_t profile = b[2] >> 6;
  h.sampleFrequencyIndex = (b[2] >> 2) & 0xF;
  h.channelConfiguration = uint8_t(((b[2] & 0x1) << 2) | (b[3] >> 6));
  // The 13-bit length spans three bytes as 2 + 8 + 3 bits: low bits 0, then 0x2E and 0x7F, give 46
  // * 8 + 3 = 371.
  h.frameLength = (uint32_t(b[3] & 0x3) << 11) | (uint32_t(b[4]) << 3) | (b[5] >> 5);
  // The header stores the block count minus one.
  h.rawDataBlocks = uint8_t((b[6] & 0x3) + 1);

  if (h.sampleFrequencyIndex >= kSampleRates.size()) {
    return fail(EngineError::fileDecoding(AudioFileType::Aac, message::kInvalidFrequencyIndex));
  }
  if (!h.mpeg4 && profile == kMpeg2ReservedProfile) {
    return fail(EngineError::fileDecoding(AudioFileType::Aac, message::kInvalidObjectType));
  }
  h.audioObjectType = uint8_t(profile + 1);
  h.sampleRate = kSampleRates[h.sampleFrequencyIndex];
  // headerSize() depends on crcProtected, set above. Refusing shorter lengths, zero included,
  // means a caller stepping by frameLength moves forward.
  if (h.frameLength < h.headerSize()) {
    return fail(EngineError::fileDecoding(AudioFileType::Aac, message::kInvalidFrame));
  }
  return h;
}

}  // namespace tagsmith::mpeg
