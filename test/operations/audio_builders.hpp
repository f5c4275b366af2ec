#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"
#include "engine/id3v2/id3v2.hpp"
#include "engine/support/mpeg_bytes.hpp"

namespace tagsmith::testing {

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
