#pragma once

#include <cstdint>
#include <vector>

#include "engine/error.hpp"
#include "engine/formats.hpp"
#include "engine/generic_tag.hpp"
#include "engine/stream.hpp"

namespace tagsmith {

// The tags of the types whose audio may sit between a leading ID3v2 tag and trailing APE and
// ID3v1 tags (MPEG, AAC, Monkey's Audio, Musepack, WavPack), and where that audio lies.
struct TagsAroundAudio {
  std::vector<GenericTag> tags;  // of the formats the type carries, in the type's order
  uint64_t audioStart = 0;       // after the leading ID3v2 tag
  uint64_t audioEnd = 0;         // before the trailing tags; never before audioStart
};

// Reads the leading ID3v2 tag when the type carries ID3v2, then the trailing tags of the formats
// the type carries; the first tag that fails to decode fails the read.
EngineResult<TagsAroundAudio> readTagsAroundAudio(Stream& stream, AudioFileType type);

}  // namespace tagsmith
