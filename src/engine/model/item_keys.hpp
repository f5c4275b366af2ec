#pragma once

#include <optional>
#include <string_view>

#include "engine/base/ascii.hpp"
#include "engine/model/generic_tag.hpp"

namespace tagsmith {

// Where an identifier is stored in a tag format: an ID3v2 frame id (or the TXXX description
// "ARTISTS"), an APE key, a Vorbis field name, an MP4 atom name ("----:mean:name" for freeform
// atoms), a RIFF INFO or AIFF chunk id, or an ID3v1 field name. None when the format has no place.
std::optional<std::string_view> storageKeyOf(ItemId id, TagFormat format);

// The identifier stored under a key text in a format, matched without regard to ASCII case, or a
// custom key keeping the text. Vorbis comments also map "TOTALTRACKS" and "TOTALDISCS".
ItemKey itemIdOf(TagFormat format, std::string_view key);

}  // namespace tagsmith
