#pragma once

#include <optional>
#include <span>

#include "engine/base/error.hpp"
#include "engine/formats.hpp"
#include "engine/io/stream.hpp"

namespace tagsmith {

// Recognises a container by its content alone (never by name). None when nothing matches; an I/O
// error fails. The stream is left where it started.
EngineResult<std::optional<AudioFileType>> detectFileType(Stream& stream);

// The format of a type's primary tag (the one the module reads and edits).
TagFormat primaryTagFormat(AudioFileType type);
// Whether a type carries a tag format.
bool supportsTagFormat(AudioFileType type, TagFormat format);
// The formats a type carries, in the order a TaggedAudioFile lists them.
std::span<const TagFormat> tagFormatsOf(AudioFileType type);
// Whether the type keeps a leading ID3v2 tag only as a foreign prefix: it can be removed but is
// never written.
bool keepsLeadingId3v2ReadOnly(AudioFileType type);

}  // namespace tagsmith
