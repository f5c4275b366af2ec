#pragma once

#include <cstdint>
#include <span>

#include "engine/base/error.hpp"

namespace tagsmith::mpeg {

inline constexpr size_t kAdtsHeaderSize = 7;  // 9 with the CRC

struct AdtsHeader {
  bool mpeg4 = true;
  bool crcProtected = false;
  uint8_t audioObjectType = 2;  // 1 Main, 2 LC, 3 SSR, 4 LTP
  uint8_t sampleFrequencyIndex = 0;
  uint32_t sampleRate = 0;
  uint8_t channelConfiguration = 0;
  uint32_t frameLength = 0;  // header included
  uint8_t rawDataBlocks = 1;

  size_t headerSize() const { return crcProtected ? 9 : 7; }
};

// The 12-bit ADTS sync with the layer bits zero.
constexpr bool isAdtsSync(uint8_t first, uint8_t second) {
  return first == 0xFF && (second & 0xF6) == 0xF0;
}

// Parses the seven bytes of an ADTS header; a header that does not start with the sync, or
// whose sample frequency index, audio object type or frame length is invalid, fails.
EngineResult<AdtsHeader> parseAdtsHeader(std::span<const uint8_t, kAdtsHeaderSize> bytes);

}  // namespace tagsmith::mpeg
