#pragma once

#include "engine/engine.hpp"

namespace tagsmith {

// What each container type provides to the engine: parsing the whole file, and replacing the tag
// of one format in it. The engine's dispatch table maps each AudioFileType to one of these; the
// stream starts at the audio file's first byte (offset 0).
struct ContainerCodec {
  EngineResult<TaggedAudioFile> (*read)(Stream& stream, AudioFileType type);
  // Called only with a format the type supports; an empty tag removes what it can of the format.
  EngineResult<void> (*saveTag)(Stream& stream, AudioFileType type, const GenericTag& tag,
                                const WriteSettings& settings);
};

const ContainerCodec& containerCodecOf(AudioFileType type);

}  // namespace tagsmith
