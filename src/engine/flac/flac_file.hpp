#pragma once

#include <cstdint>
#include <vector>

#include "engine/model/tagged_file.hpp"

namespace tagsmith::flac {

// The container of native FLAC streams: optional leading ID3v2 tag(s), "fLaC", metadata blocks
// (STREAMINFO first), then the audio frames. The Vorbis comments and the PICTURE blocks make one
// VorbisComments tag.
extern const ContainerCodec kFlacFileCodec;

enum class BlockType : uint8_t {
  StreamInfo = 0,
  Padding = 1,
  Application = 2,
  SeekTable = 3,
  VorbisComment = 4,
  CueSheet = 5,
  Picture = 6,
};

// A block header holds a 24-bit length.
inline constexpr uint32_t kMaxBlockLength = (uint32_t(1) << 24) - 1;
inline constexpr size_t kBlockHeaderSize = 4;

struct MetadataBlock {
  uint8_t type = 0;
  uint64_t offset = 0;  // of the block header
  uint32_t length = 0;  // of the body
  uint64_t bodyOffset() const { return offset + kBlockHeaderSize; }
  uint64_t end() const { return bodyOffset() + length; }
};

// Where the metadata blocks of the stream lie; the audio frames start at end.
struct MetadataLayout {
  std::vector<MetadataBlock> blocks;
  uint64_t end = 0;
};

// Walks the block headers without reading the bodies. Fails on a missing marker or STREAMINFO, a
// short STREAMINFO, a second comment block, or a block that runs past the end of the stream.
EngineResult<MetadataLayout> locateMetadata(Stream& stream);

}  // namespace tagsmith::flac
