#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/base/error.hpp"
#include "engine/model/generic_tag.hpp"

namespace tagsmith::riff {

inline constexpr std::string_view kInfoListType = "INFO";

// Decodes the content of a LIST chunk of type INFO (starting with "INFO"): one item per
// sub-chunk, the ids of the storage table named, the others kept under their id.
EngineResult<GenericTag> decodeInfo(std::span<const uint8_t> listContent);

// The content of the LIST chunk ("INFO" and one sub-chunk per text item), or empty when the tag
// gives no sub-chunk.
EngineResult<std::vector<uint8_t>> encodeInfo(const GenericTag& tag);

}  // namespace tagsmith::riff
