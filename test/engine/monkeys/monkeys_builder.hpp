#pragma once

#include "engine/support/bytes.hpp"

// Byte builders for Monkey's Audio headers.
namespace tagsmith::testing::monkeys {

// Lowest byte first: 44100 in four bytes is 44 AC 00 00.
inline void putLe(Bytes& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

struct Header {
  uint16_t version = 3990;
  uint32_t descriptorSize = 52;
  uint32_t blocksPerFrame = 73728;
  uint32_t finalFrameBlocks = 14472;
  uint32_t totalFrames = 2;
  uint16_t channels = 2;
  uint32_t sampleRate = 44100;
  uint16_t compression = 2000;
  uint16_t bitsPerSample = 16;  // the header of 3980 and later
  uint16_t formatFlags = 0;     // the older header: 0x1 8-bit, 0x8 24-bit
};

// The descriptor and header of version 3980 and later, or the older single header.
inline Bytes header(const Header& h) {
  Bytes out = str("MAC ");
  putLe(out, h.version, 2);
  if (h.version >= 3980) {
    putLe(out, 0, 2);
    putLe(out, h.descriptorSize, 4);
    putLe(out, 24, 4);
    out.resize(out.size() + 40 - 4, 0);
    out.resize(out.size() + (h.descriptorSize > 52 ? h.descriptorSize - 52 : 0), 0);
    putLe(out, h.compression, 2);
    putLe(out, 0, 2);
    putLe(out, h.blocksPerFrame, 4);
    putLe(out, h.finalFrameBlocks, 4);
    putLe(out, h.totalFrames, 4);
    putLe(out, h.bitsPerSample, 2);
    putLe(out, h.channels, 2);
    putLe(out, h.sampleRate, 4);
  } else {
    putLe(out, h.compression, 2);
    putLe(out, h.formatFlags, 2);
    putLe(out, h.channels, 2);
    putLe(out, h.sampleRate, 4);
    putLe(out, 0, 4);
    putLe(out, 0, 4);
    putLe(out, h.totalFrames, 4);
    putLe(out, h.finalFrameBlocks, 4);
  }
  return out;
}

inline Bytes file(const Header& h, size_t audioBytes = 64) {
  Bytes out = header(h);
  out.resize(out.size() + audioBytes, 0x21);
  return out;
}

}  // namespace tagsmith::testing::monkeys
