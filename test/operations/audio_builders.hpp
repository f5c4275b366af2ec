#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"
#include "engine/id3v2/id3v2.hpp"

namespace tagsmith::testing {

// MPEG-1 Layer III frames at 128 kbit/s and 44.1 kHz (417 bytes each), silent.
inline std::vector<uint8_t> mp3Frames(size_t count = 4) {
  constexpr size_t kFrameLength = 417;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < count; ++i) {
    const size_t start = bytes.size();
    bytes.resize(start + kFrameLength, 0);
    bytes[start] = 0xFF, bytes[start + 1] = 0xFB, bytes[start + 2] = 0x90, bytes[start + 3] = 0x00;
  }
  return bytes;
}

// An ID3v1.1 trailer with the given title.
inline std::vector<uint8_t> id3v1Trailer(std::string_view title) {
  std::vector<uint8_t> trailer(128, 0);
  trailer[0] = 'T', trailer[1] = 'A', trailer[2] = 'G';
  for (size_t i = 0; i < title.size() && i < 30; ++i) trailer[3 + i] = uint8_t(title[i]);
  trailer[127] = 255;
  return trailer;
}

// The engine's own encoding of a tag, as a leading ID3v2 tag.
inline std::vector<uint8_t> id3v2Bytes(const GenericTag& tag) {
  auto encoded = id3v2::encode(tag, WriteSettings{});
  return encoded ? encoded.value() : std::vector<uint8_t>();
}

inline std::vector<uint8_t> join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace tagsmith::testing
