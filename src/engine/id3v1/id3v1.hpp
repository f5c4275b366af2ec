#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/model/generic_tag.hpp"

namespace tagsmith::id3v1 {

inline constexpr size_t kTagSize = 128;

// The tag in a 128-byte trailer, or none when it does not start "TAG".
std::optional<GenericTag> decode(std::span<const uint8_t> trailer);

// The 128 bytes of an ID3v1.1 trailer made from the first item of each field's identifier.
std::array<uint8_t, kTagSize> encode(const GenericTag& tag);

}  // namespace tagsmith::id3v1
