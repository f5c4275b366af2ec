#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/endian.hpp"
#include "engine/support/bytes.hpp"

// Byte builders for FLAC streams and Vorbis comment bodies.
namespace tagsmith::testing::flac {

using tagsmith::testing::Bytes;
using tagsmith::testing::cat;
using tagsmith::testing::str;

// A comment body: vendor, count, "name=value" fields.
inline Bytes comments(std::string_view vendor, std::initializer_list<std::string_view> fields) {
  Bytes out;
  appendLe32(out, uint32_t(vendor.size()));
  out.insert(out.end(), vendor.begin(), vendor.end());
  appendLe32(out, uint32_t(fields.size()));
  for (std::string_view field : fields) {
    appendLe32(out, uint32_t(field.size()));
    out.insert(out.end(), field.begin(), field.end());
  }
  return out;
}

// A STREAMINFO body: 44100 Hz (or the given rate), mono, 16 bits, 44100 samples.
inline Bytes streamInfo(uint32_t sampleRate = 44100, uint64_t samples = 44100) {
  Bytes out;
  appendBe16(out, 4096);
  appendBe16(out, 4096);
  appendBe24(out, 0);
  appendBe24(out, 0);
  uint64_t packed = (uint64_t(sampleRate) << 44) | (uint64_t(0) << 41) | (uint64_t(15) << 36) |
                    (samples & 0xFFFFFFFFFull);
  appendBe64(out, packed);
  out.resize(out.size() + 16, 0xAB);  // MD5
  return out;
}

struct Block {
  uint8_t type;
  Bytes body;
};

inline Block padding(size_t size) {
  return {1, Bytes(size, 0)};
}

// Fake audio frames: the bytes after the metadata, never parsed.
inline Bytes audio(size_t size = 64) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = uint8_t(0xF8 ^ i);
  return out;
}

// "fLaC", the blocks with the last-block flag on the final one, then the audio.
inline Bytes stream(const std::vector<Block>& blocks, const Bytes& frames = audio()) {
  Bytes out = str("fLaC");
  for (size_t i = 0; i < blocks.size(); ++i) {
    out.push_back(uint8_t(blocks[i].type | (i + 1 == blocks.size() ? 0x80 : 0)));
    appendBe24(out, uint32_t(blocks[i].body.size()));
    out.insert(out.end(), blocks[i].body.begin(), blocks[i].body.end());
  }
  out.insert(out.end(), frames.begin(), frames.end());
  return out;
}

}  // namespace tagsmith::testing::flac
