#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/support/bytes.hpp"

// Byte builders for MPEG audio and ADTS streams and the small tags around them.
namespace tagsmith::testing {

struct MpegFrameFields {
  uint8_t versionBits = 3;   // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  uint8_t layerBits = 1;     // 1 layer III, 2 layer II, 3 layer I
  uint8_t bitrateIndex = 9;  // 128 kbps for MPEG-1 layer III
  uint8_t rateIndex = 0;
  bool padding = false;
  uint8_t channelMode = 0;  // 3 is mono
  bool crc = false;
};

inline std::vector<uint8_t> mpegHeader(const MpegFrameFields& s) {
  return {0xFF, uint8_t(0xE0 | (s.versionBits << 3) | (s.layerBits << 1) | (s.crc ? 0 : 1)),
          uint8_t((s.bitrateIndex << 4) | (s.rateIndex << 2) | (s.padding ? 2 : 0)),
          uint8_t(s.channelMode << 6)};
}

// One frame of the given length: the header, then filler that never forms a frame sync.
inline std::vector<uint8_t> mpegFrame(const MpegFrameFields& s, size_t length) {
  std::vector<uint8_t> out = mpegHeader(s);
  out.resize(length, 0x55);
  return out;
}

// 128 kbps MPEG-1 layer III at 44100 Hz: 417 bytes a frame.
inline constexpr size_t kDefaultFrameLength = 417;
inline std::vector<uint8_t> mpegFrames(size_t count) {
  std::vector<uint8_t> out;
  out.reserve(count * kDefaultFrameLength);
  auto frame = mpegFrame({}, kDefaultFrameLength);
  for (size_t i = 0; i < count; ++i) append(out, frame);
  return out;
}

struct AdtsFrameFields {
  bool mpeg2 = false;
  uint8_t profile = 1;         // LC
  uint8_t frequencyIndex = 4;  // 44100 Hz
  uint8_t channels = 2;
  uint16_t length = 200;
};

inline std::vector<uint8_t> adtsFrame(const AdtsFrameFields& s) {
  std::vector<uint8_t> out = {
      0xFF,
      uint8_t(0xF1 | (s.mpeg2 ? 0x08 : 0)),
      uint8_t((s.profile << 6) | (s.frequencyIndex << 2) | (s.channels >> 2)),
      uint8_t(((s.channels & 3) << 6) | ((s.length >> 11) & 3)),
      uint8_t(s.length >> 3),
      uint8_t(((s.length & 7) << 5) | 0x1F),
      0xFC,
  };
  out.resize(std::max<size_t>(s.length, out.size()), 0x21);
  return out;
}

inline std::vector<uint8_t> adtsFrames(size_t count, const AdtsFrameFields& s = {}) {
  std::vector<uint8_t> out;
  auto frame = adtsFrame(s);
  for (size_t i = 0; i < count; ++i) append(out, frame);
  return out;
}

// An ID3v2.4 tag header announcing bodySize bytes, then the body: one TIT2 frame holding the
// title (UTF-8) when there is room, padded with zeros.
inline std::vector<uint8_t> id3v2Tag(std::string_view title, uint32_t bodySize) {
  std::vector<uint8_t> out = bytesOf("ID3");
  out.insert(out.end(), {4, 0, 0});
  out.insert(out.end(), {uint8_t((bodySize >> 21) & 0x7F), uint8_t((bodySize >> 14) & 0x7F),
                         uint8_t((bodySize >> 7) & 0x7F), uint8_t(bodySize & 0x7F)});
  std::vector<uint8_t> body;
  if (!title.empty()) {
    uint32_t frameSize = uint32_t(title.size() + 1);
    append(body, "TIT2");
    body.insert(body.end(), {uint8_t((frameSize >> 21) & 0x7F), uint8_t((frameSize >> 14) & 0x7F),
                             uint8_t((frameSize >> 7) & 0x7F), uint8_t(frameSize & 0x7F), 0, 0, 3});
    append(body, title);
  }
  body.resize(std::max<size_t>(bodySize, body.size()), 0);
  body.resize(bodySize);
  append(out, body);
  return out;
}

// An ID3v1.1 trailer with a title and a genre byte (255, none, by default).
inline std::vector<uint8_t> id3v1Trailer(std::string_view title, uint8_t genre = 255) {
  std::vector<uint8_t> out = bytesOf("TAG");
  std::vector<uint8_t> field(125, 0);
  for (size_t i = 0; i < title.size() && i < 30; ++i) field[i] = uint8_t(title[i]);
  field[124] = genre;
  append(out, field);
  return out;
}

}  // namespace tagsmith::testing
