#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/base/error.hpp"
#include "engine/formats.hpp"
#include "engine/io/stream.hpp"
#include "engine/model/generic_tag.hpp"

namespace tagsmith {

// The tags of the types whose audio may sit between a leading ID3v2 tag and trailing APE and
// ID3v1 tags (MPEG, AAC, Monkey's Audio, Musepack, WavPack), and where that audio lies.
struct TagsAroundAudio {
  std::vector<GenericTag> tags;  // of the formats the type carries, in the type's order
  uint64_t audioStart = 0;       // after the leading ID3v2 tag
  uint64_t audioEnd = 0;         // before the trailing tags; never before audioStart
};

// Where the audio starts when tags sit in front of it at position: ID3v2 tags some taggers stack
// behind the first one, and APE tags written in front of the audio (with their header). The
// search for the first frame starts behind them, so that their bytes are never taken for audio.
// At most id3v2::kMaxStackedTags of them, each whole within the stream.
EngineResult<uint64_t> stepOverTagsInFront(Stream& stream, uint64_t position);
// The whole size of the ID3v2 tag, or of the APE tag with a header, that head (the first bytes at
// a position, 32 of them when the stream has as many) starts; none for other bytes.
std::optional<uint64_t> tagInFrontSize(std::span<const uint8_t> head);

// Reads the leading ID3v2 tag when the type carries ID3v2, then the trailing tags of the formats
// the type carries; the first tag that fails to decode fails the read.
EngineResult<TagsAroundAudio> readTagsAroundAudio(Stream& stream, AudioFileType type);

}  // namespace tagsmith
