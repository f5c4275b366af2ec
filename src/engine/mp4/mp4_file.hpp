#pragma once

#include "engine/model/tagged_file.hpp"

namespace tagsmith::mp4 {

// The ISO base media container (M4A, M4B, 3GP and the like): top-level atoms "ftyp", "moov" and
// "mdat"; the tag is the item list at moov/udta/meta/ilst. Saves rebuild the moov atom in memory
// and replace it in one piece, using "free" atoms beside it as room.
extern const ContainerCodec kMp4FileCodec;

}  // namespace tagsmith::mp4
