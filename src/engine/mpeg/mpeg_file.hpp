#pragma once

#include "engine/model/tagged_file.hpp"

namespace tagsmith::mpeg {

// The container of MPEG audio (Mpeg) and raw ADTS (Aac) files: a leading ID3v2 tag, the audio
// frames, then an APE tag (MPEG only) and an ID3v1 trailer.
extern const ContainerCodec kMpegFileCodec;

// How far past the leading tag the reader looks for the first frame before giving up.
inline constexpr uint64_t kMaxFrameSearch = 64 * 1024;

}  // namespace tagsmith::mpeg
