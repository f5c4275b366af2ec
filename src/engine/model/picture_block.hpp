#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/base/error.hpp"
#include "engine/model/generic_tag.hpp"

namespace tagsmith {

// What a picture block says of its image besides the bytes; all 0 when unknown.
struct ImageProperties {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t colourDepth = 0;
  uint32_t paletteColours = 0;
  bool operator==(const ImageProperties&) const = default;
};

// Read from a JPEG SOF0/SOF2 segment or a PNG IHDR (and PLTE) chunk; anything else gives zeros.
ImageProperties imagePropertiesOf(std::span<const uint8_t> image);

// The body of a FLAC picture block, which is also the payload of the Base64
// METADATA_BLOCK_PICTURE field of Vorbis comments in Ogg and FLAC alike: type, MIME,
// description, the four properties, then the data, all lengths 32-bit big-endian.
EngineResult<Picture> decodePictureBlock(std::span<const uint8_t> body);

// The fields of a picture block in front of its data, as views of the block's bytes, and where
// the data lies; for a reader that puts the data somewhere of its own.
struct PictureBlockHead {
  uint32_t type = 0;
  std::span<const uint8_t> mime;
  std::span<const uint8_t> description;
  size_t dataOffset = 0;
  uint32_t dataSize = 0;
};
// Reads the fields from the start of the block; bytes may end anywhere after them. Fails with
// NotAPicture when they run past its end.
EngineResult<PictureBlockHead> decodePictureBlockHead(std::span<const uint8_t> bytes);
// The picture of a block whose data has been read, failing as decodePictureBlock does.
EngineResult<Picture> pictureOf(const PictureBlockHead& head, std::vector<uint8_t> data);
// The properties are taken from the image itself. A length that does not fit its 32-bit field
// fails with TooMuchData.
EngineResult<std::vector<uint8_t>> encodePictureBlock(const Picture& picture);

}  // namespace tagsmith
