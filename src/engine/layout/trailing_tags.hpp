#pragma once

#include <cstdint>
#include <optional>

#include "engine/base/error.hpp"
#include "engine/io/stream.hpp"
#include "engine/model/generic_tag.hpp"
#include "engine/model/tagged_file.hpp"

namespace tagsmith {

struct ByteRange {
  uint64_t offset = 0;
  uint64_t length = 0;
  uint64_t end() const { return offset + length; }
};

// Some taggers append a new APE tag behind the old one instead of replacing it; readers use the
// tag nearest the end and step over at most this many whole tags stacked right before it.
inline constexpr int kMaxStackedApeTags = 4;

// The tags at the end of a file: an ID3v1 trailer in the last 128 bytes and an APEv2 tag just
// before it (or at the very end when there is no trailer), with the tags stacked before that.
struct TrailingTags {
  std::optional<ByteRange> ape;  // the tag nearest the end, the one read
  std::optional<ByteRange> id3v1;
  // Where the bytes before the trailing tags end: before the APE tags stacked behind `ape`, which
  // a save replaces with it; bytes that only look like the end of an APE tag stay content.
  uint64_t contentEnd = 0;
};

EngineResult<TrailingTags> locateTrailingTags(Stream& stream);

// Reads and decodes them; absent tags are none.
EngineResult<std::optional<GenericTag>> readTrailingApe(Stream& stream, const TrailingTags& where);
EngineResult<std::optional<GenericTag>> readTrailingId3v1(Stream& stream,
                                                          const TrailingTags& where);

// Replace (or add) the trailing tag of that format in place, keeping an APE tag before an ID3v1
// trailer. An empty tag removes the existing one; an APE tag goes with the tags stacked behind it,
// and a removal that would leave an APE tag at the end (a damaged one, or one stacked deeper than
// readers look) fails before writing.
EngineResult<void> saveTrailingApe(Stream& stream, const GenericTag& tag);
EngineResult<void> saveTrailingId3v1(Stream& stream, const GenericTag& tag);
// Either of the two by the tag's format; any other format is not a trailing tag.
EngineResult<void> saveTrailingTag(Stream& stream, const GenericTag& tag);
// The same as a container codec's saveTag, for the types whose writable tags all trail the audio
// (a leading ID3v2 tag they may carry is removed by the engine itself).
EngineResult<void> saveTrailingTagOf(Stream& stream, AudioFileType type, const GenericTag& tag,
                                     const WriteSettings& settings);

}  // namespace tagsmith
