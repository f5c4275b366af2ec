#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/error.hpp"
#include "engine/formats.hpp"
#include "engine/io/stream.hpp"
#include "engine/model/audio_properties.hpp"
#include "engine/model/generic_tag.hpp"

namespace tagsmith {

// The fixed settings of every save.
struct WriteSettings {
  uint32_t preferredPadding = 1024;
  bool upperCaseId3ChunkId = true;
};

// A parsed file: its type and its tags, at most one per format, in the type's fixed order.
struct TaggedAudioFile {
  AudioFileType type;
  std::vector<GenericTag> tags;
  AudioProperties properties;
};

// What each container type provides to the engine: parsing the whole file, and replacing the tag
// of one format in it. The stream starts at the audio file's first byte (offset 0).
struct ContainerCodec {
  EngineResult<TaggedAudioFile> (*read)(Stream& stream, AudioFileType type);
  // Called only with a format the type supports; an empty tag removes what it can of the format.
  EngineResult<void> (*saveTag)(Stream& stream, AudioFileType type, const GenericTag& tag,
                                const WriteSettings& settings);
};

}  // namespace tagsmith
