#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/base/error.hpp"
#include "engine/model/generic_tag.hpp"

namespace tagsmith::vorbis {

// Where a tag's pictures live: in METADATA_BLOCK_PICTURE fields of the comment itself (Ogg), or
// elsewhere in the container (FLAC picture blocks), so the comment carries none.
enum class PictureFields : uint8_t { Write, Omit };

// Decodes a comment body (vendor, field count, fields; no Ogg framing bit) into a VorbisComments
// tag. METADATA_BLOCK_PICTURE and legacy COVERART fields become pictures; a picture that does not
// decode is dropped. A body that runs out fails with the size-mismatch error.
EngineResult<GenericTag> decode(std::span<const uint8_t> body);

// Encodes the tag's items (and, with PictureFields::Write, its pictures) into a comment body.
EngineResult<std::vector<uint8_t>> encode(const GenericTag& tag, PictureFields pictures);

}  // namespace tagsmith::vorbis
