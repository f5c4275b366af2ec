#pragma once

#include "engine/model/tagged_file.hpp"

namespace tagsmith {

// The engine's dispatch table: the codec of each AudioFileType.
const ContainerCodec& containerCodecOf(AudioFileType type);

}  // namespace tagsmith
