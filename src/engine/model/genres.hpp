#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace tagsmith {

// The ID3v1 genre list (192 names), also used by ID3v2 TCON references and MP4 "gnre" atoms.
std::span<const std::string_view> id3v1Genres();
// The index of a genre name in the list (ASCII case ignored), if any.
std::optional<size_t> id3v1GenreIndex(std::string_view name);

}  // namespace tagsmith
