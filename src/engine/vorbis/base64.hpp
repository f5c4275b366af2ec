#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tagsmith::vorbis {

// Standard alphabet, with '=' padding.
std::string base64Encode(std::span<const uint8_t> bytes);
// None for a character outside the alphabet, misplaced padding or a length that cannot be Base64.
// Padding may be left out.
std::optional<std::vector<uint8_t>> base64Decode(std::string_view text);

}  // namespace tagsmith::vorbis
