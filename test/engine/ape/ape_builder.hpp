/*
 * Serialises a described tag into bytes: apeTagBytes lays out the items through apeItemBytes, then
 * puts them between an optional header and a footer, both written by putApeFooter. The optional
 * size and count fields override the computed values and nothing is validated, so the same path
 * yields well-formed tags and tags whose fields contradict their contents.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/bytes.hpp"

// Builds APE tag bytes independently of the codec, so tests can state what is on disk.
namespace tagsmith::testing {

inline void putLe32(std::vector<uint8_t>& out, uint32_t v) {
  // Least significant byte first: 2000 is 0x7D0 and comes out as D0 07 00 00.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(v >> shift));
}

struct ApeItemLayout {
  std::string key = {};
  std::vector<uint8_t> value = {};
  uint32_t flags = 0;  // bit 0 read-only, bits 1-2 the type (0 text, 1 binary, 2 locator)
  std::optional<uint32_t> sizeField = {};  // a size to write instead of the value's
};

inline ApeItemLayout textItem(std::string key, std::string_view value, uint32_t flags = 0) {
  return {std::move(key), bytesOf(value), flags, std::nullopt};
}

inline std::vector<uint8_t> apeItemBytes(const ApeItemLayout& item) {
  std::vector<uint8_t> out;
  putLe32(out, item.sizeField.value_or(uint32_t(item.value.size())));
  putLe32(out, item.flags);
  out.insert(out.end(), item.key.begin(), item.key.end());
  out.push_back(0);
  out.insert(out.end(), item.value.begin(), item.value.end());
  return out;
}

struct ApeTagLayout {
  std::vector<ApeItemLayout> items = {};
  bool header = true;
  uint32_t version = 2000;
  std::optional<uint32_t> sizeField = {};   // replaces items + 32
  std::optional<uint32_t> countField = {};  // replaces the number of items
};

inline void putApeFooter(std::vector<uint8_t>& out, uint32_t version, uint32_t size, uint32_t count,
                         uint32_t flags) {
  std::string_view preamble = "APETAGEX";
  out.insert(out.end(), preamble.begin(), preamble.end());
  putLe32(out, version);
  putLe32(out, size);
  putLe32(out, count);
  putLe32(out, flags);
  out.insert(out.end(), 8, 0);
}

inline std::vector<uint8_t> apeTagBytes(const ApeTagLayout& layout) {
  std::vector<uint8_t> body;
  for (const ApeItemLayout& item : layout.items) {
    auto bytes = apeItemBytes(item);
    body.insert(body.end(), bytes.begin(), bytes.end());
  }
  // The size covers the items and the footer but not the header: "Title" with value "x" takes 8 +
  // 6 + 1 = 15 bytes, which gives 47.
  uint32_t size = layout.sizeField.value_or(uint32_t(body.size() + 32));
  uint32_t count = layout.countField.value_or(uint32_t(layout.items.size()));
  uint32_t flags = layout.header ? 0x80000000u : 0;
  std::vector<uint8_t> out;
  // The header repeats the footer's fields and adds one flag bit that marks it as the header.
  if (layout.header) putApeFooter(out, layout.version, size, count, flags | 0x20000000u);
  out.insert(out.end(), body.begin(), body.end());
  putApeFooter(out, layout.version, size, count, flags);
  return out;
}

}  // namespace tagsmith::testing
