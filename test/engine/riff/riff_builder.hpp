#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/support/bytes.hpp"

// Byte builders for RIFF (little-endian) and IFF (big-endian) files, written independently of the
// codec.
namespace tagsmith::testing::riff {

using tagsmith::testing::Bytes;
using tagsmith::testing::cat;
using tagsmith::testing::str;

inline Bytes le16(uint16_t v) {
  return {uint8_t(v), uint8_t(v >> 8)};
}
inline Bytes le32(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
inline Bytes be16(uint16_t v) {
  return {uint8_t(v >> 8), uint8_t(v)};
}
inline Bytes be32(uint32_t v) {
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// A chunk with its pad byte; declared overrides the size field.
inline Bytes chunk(std::string_view id, const Bytes& content, bool bigEndian = false,
                   std::optional<uint32_t> declared = std::nullopt) {
  uint32_t size = declared.value_or(uint32_t(content.size()));
  Bytes out = cat({str(id), bigEndian ? be32(size) : le32(size), content});
  if (content.size() % 2 != 0) out.push_back(0);
  return out;
}

// "RIFF"/"FORM", the size of everything after it (or declared), the form type and the chunks.
inline Bytes form(std::string_view magic, std::string_view type, const Bytes& chunks,
                  bool bigEndian = false, std::optional<uint32_t> declared = std::nullopt) {
  uint32_t size = declared.value_or(uint32_t(4 + chunks.size()));
  return cat({str(magic), bigEndian ? be32(size) : le32(size), str(type), chunks});
}

struct FmtFields {
  uint16_t formatTag = 1;
  uint16_t channels = 1;
  uint32_t sampleRate = 8000;
  uint32_t byteRate = 8000;
  uint16_t blockAlign = 1;
  uint16_t bitsPerSample = 8;
};

inline Bytes fmtContent(const FmtFields& f = {}) {
  return cat({le16(f.formatTag), le16(f.channels), le32(f.sampleRate), le32(f.byteRate),
              le16(f.blockAlign), le16(f.bitsPerSample)});
}

inline Bytes wav(const Bytes& chunks) {
  return form("RIFF", "WAVE", chunks);
}

// A WAV of 8-bit mono samples: fmt, data of `samples` bytes (odd counts get a pad byte), then
// the further chunks.
inline Bytes pcmWav(size_t samples, const Bytes& after = {}) {
  return wav(cat({chunk("fmt ", fmtContent()), chunk("data", Bytes(samples, 0x80)), after}));
}

// COMM for 16-bit mono at 8000 Hz: channels, frames, sample size, 80-bit extended rate.
inline Bytes commContent(uint32_t frames = 100, uint16_t channels = 1,
                         Bytes rate = {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0}) {
  return cat({be16(channels), be32(frames), be16(16), rate});
}

inline Bytes ssndContent(size_t bytes) {
  return cat({be32(0), be32(0), Bytes(bytes, 0x11)});
}

inline Bytes aiff(const Bytes& chunks, std::string_view type = "AIFF") {
  return form("FORM", type, chunks, true);
}

// INFO sub-chunks inside a LIST chunk.
inline Bytes infoList(std::initializer_list<std::pair<std::string_view, std::string_view>> items) {
  Bytes content = str("INFO");
  for (const auto& [id, value] : items) {
    Bytes text = str(value);
    text.push_back(0);
    content = cat({content, chunk(id, text)});
  }
  return chunk("LIST", content);
}

}  // namespace tagsmith::testing::riff
