#pragma once

#include <cstdint>
#include <span>

#include "engine/io/stream.hpp"
#include "engine/model/audio_properties.hpp"
#include "engine/mp4/atom.hpp"

namespace tagsmith::mp4 {

// The audio properties of the first sound track of a moov atom (its header at offset 0), from its
// media header, edit list and first sample entry; the bit rate is taken over the media data's
// length. A fragmented file whose moov gives no duration has it from its last fragment, found
// among the top-level atoms.
EngineResult<AudioProperties> readProperties(Stream& stream, std::span<const Atom> top,
                                             std::span<const uint8_t> moov,
                                             const Children& moovChildren, uint64_t mediaBytes);

}  // namespace tagsmith::mp4
