#pragma once

#include "engine/support/bytes.hpp"

// Byte builders for WavPack blocks.
namespace tagsmith::testing::wavpack {

inline void putLe(Bytes& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// A metadata sub-block; an odd-sized content is padded and flagged.
inline Bytes subBlock(uint8_t id, const Bytes& content) {
  Bytes out;
  bool odd = content.size() % 2 != 0;
  size_t words = (content.size() + 1) / 2;
  out.push_back(uint8_t(id | (odd ? 0x40 : 0) | (words > 255 ? 0x80 : 0)));
  putLe(out, words, words > 255 ? 3 : 1);
  append(out, content);
  if (odd) out.push_back(0);
  return out;
}

inline constexpr uint32_t kRate44100 = 9u << 23;
inline constexpr uint32_t kCustomRate = 15u << 23;
inline constexpr uint32_t kMono = 0x4;

struct Block {
  uint16_t version = 0x410;
  uint32_t totalSamples = 44100;
  uint32_t flags = kRate44100 | kMono;
  Bytes subBlocks = {};
  size_t audioBytes = 16;
};

inline Bytes block(const Block& b) {
  // The audio itself is a bitstream sub-block after the metadata ones.
  Bytes content = b.subBlocks;
  if (b.audioBytes > 0) append(content, subBlock(0x0A, Bytes(b.audioBytes, 0x5A)));
  Bytes out = str("wvpk");
  putLe(out, 24 + content.size(), 4);
  putLe(out, b.version, 2);
  putLe(out, 0, 2);
  putLe(out, b.totalSamples, 4);
  putLe(out, 0, 4);
  putLe(out, b.totalSamples, 4);
  putLe(out, b.flags, 4);
  putLe(out, 0, 4);
  append(out, content);
  return out;
}

}  // namespace tagsmith::testing::wavpack
