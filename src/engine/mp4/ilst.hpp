#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/base/error.hpp"
#include "engine/model/generic_tag.hpp"

namespace tagsmith::mp4 {

// The tag held by the content of an ilst atom: one item per value of each item atom, "trkn" and
// "disk" split into their number and total, a "gnre" number as its genre name, and the values of
// "covr" as pictures. Every item keeps the bytes of the atom it came from in formatData, so an
// atom whose items come back unchanged is written back byte for byte.
EngineResult<GenericTag> decodeItems(std::span<const uint8_t> ilstContent);

// The complete ilst atom of a tag. Fails before anything is written when a picture has a type
// "covr" cannot hold or an item has no atom name.
EngineResult<std::vector<uint8_t>> encodeItems(const GenericTag& tag);

}  // namespace tagsmith::mp4
