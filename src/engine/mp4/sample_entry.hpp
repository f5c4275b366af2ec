#pragma once

#include <cstdint>
#include <span>

#include "engine/model/audio_properties.hpp"
#include "engine/mp4/atom.hpp"

namespace tagsmith::mp4 {

// Fills the codec, channels, sample rate, bits per sample and losslessness of a sound track from
// the first sample entry of its sample table (`stbl`'s children, held in moov). The codec's own
// configuration (an `esds` descriptor, an ALAC cookie, a FLAC STREAMINFO, an Opus header) is
// preferred to the entry's generic fields, which many writers leave at their defaults; a
// configuration that does not parse leaves those fields as they are.
EngineResult<void> readSampleEntry(std::span<const uint8_t> moov, const Children& stbl,
                                   AudioProperties& props);

}  // namespace tagsmith::mp4
