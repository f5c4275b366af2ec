#pragma once

#include <cstdint>
#include <span>

#include "engine/model/tagged_file.hpp"
#include "engine/mp4/atom.hpp"

namespace tagsmith::mp4 {

// The audio properties of the first sound track of a moov atom (its header at offset 0), from its
// media header and first sample entry; the bit rate is taken over the media data's length.
EngineResult<AudioProperties> readProperties(std::span<const uint8_t> moov,
                                             const Children& moovChildren, uint64_t mediaBytes);

}  // namespace tagsmith::mp4
