#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "engine/support/bytes.hpp"

// Byte builders for ID3v2 tags and frames of every version, written independently of the codec.
namespace tagsmith::testing::id3v2 {

using tagsmith::testing::Bytes;
using tagsmith::testing::cat;
using tagsmith::testing::str;

inline Bytes synchsafe(uint32_t v) {
  return {uint8_t((v >> 21) & 0x7F), uint8_t((v >> 14) & 0x7F), uint8_t((v >> 7) & 0x7F),
          uint8_t(v & 0x7F)};
}
inline Bytes be32(uint32_t v) {
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
inline Bytes be24(uint32_t v) {
  return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// Inserts a zero byte after every 0xFF that is followed by 0xE0 or more, by a zero, or by nothing.
inline Bytes unsynchronise(const Bytes& in) {
  Bytes out;
  for (size_t i = 0; i < in.size(); ++i) {
    out.push_back(in[i]);
    if (in[i] == 0xFF && (i + 1 == in.size() || in[i + 1] >= 0xE0 || in[i + 1] == 0)) {
      out.push_back(0);
    }
  }
  return out;
}

// UTF-16 code units with a byte order mark (little endian) or without (big endian).
inline Bytes utf16le(std::u16string_view text, bool bom = true) {
  Bytes out;
  if (bom) out = {0xFF, 0xFE};
  for (char16_t unit : text) {
    out.push_back(uint8_t(unit));
    out.push_back(uint8_t(unit >> 8));
  }
  return out;
}
inline Bytes utf16be(std::u16string_view text) {
  Bytes out;
  for (char16_t unit : text) {
    out.push_back(uint8_t(unit >> 8));
    out.push_back(uint8_t(unit));
  }
  return out;
}

// A frame: id, size (3 bytes in 2.2, plain in 2.3, synchsafe in 2.4 unless plainSize), the two
// flag bytes (not in 2.2) and the body.
inline Bytes frame(uint8_t major, std::string_view id, const Bytes& body, uint16_t flags = 0,
                   bool plainSize = false) {
  Bytes out = str(id);
  auto size = uint32_t(body.size());
  if (major == 2) return cat({out, be24(size), body});
  out = cat({out, major == 4 && !plainSize ? synchsafe(size) : be32(size)});
  out.push_back(uint8_t(flags >> 8));
  out.push_back(uint8_t(flags));
  return cat({out, body});
}

// A text frame body: encoding byte and the encoded text.
inline Bytes text(uint8_t encoding, const Bytes& encoded) {
  return cat({{encoding}, encoded});
}
inline Bytes latin1(std::string_view value) {
  return text(0, str(value));
}
inline Bytes utf8(std::string_view value) {
  return text(3, str(value));
}

// A tag: "ID3", version, flags, synchsafe size of the body, the body.
inline Bytes tag(uint8_t major, const Bytes& body, uint8_t flags = 0, uint8_t revision = 0) {
  return cat({str("ID3"), {major, revision, flags}, synchsafe(uint32_t(body.size())), body});
}

}  // namespace tagsmith::testing::id3v2
