#pragma once

#include <optional>

#include "engine/model/tagged_file.hpp"

namespace tagsmith {

// Parses the whole stream as the given type (none fails with the unknown-format error).
EngineResult<TaggedAudioFile> readTaggedFile(Stream& stream, std::optional<AudioFileType> type);

// The first tag of the type's primary format, or null.
GenericTag* primaryTag(TaggedAudioFile& file);
const GenericTag* primaryTag(const TaggedAudioFile& file);

// Gives the byte blocks the file's tags still hold (binary items, pictures) to byte_blocks for
// later reads to reuse, once nothing else is wanted of the file.
void recycleBlocks(TaggedAudioFile& file);

// When the type carries the tag's format: removes the tag of that format (returned) and appends
// the new one at the end. Otherwise the tag is discarded and the list is unchanged.
std::optional<GenericTag> insertTag(TaggedAudioFile& file, GenericTag tag);

// Saves every tag of the list in order into the stream (rewound before each); the first failure
// stops the save.
EngineResult<void> saveTags(const TaggedAudioFile& file, Stream& stream,
                            const WriteSettings& settings);

// Re-detects the stream's type, then replaces that format's tag in it by this tag; everything
// else in the stream is kept. A tag with no items and no pictures removes an ID3v2 tag entirely.
EngineResult<void> saveTag(const GenericTag& tag, Stream& stream, const WriteSettings& settings);

}  // namespace tagsmith
