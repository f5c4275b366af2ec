#pragma once

#include <cstdint>
#include <span>

#include "engine/base/error.hpp"
#include "engine/mp4/atom.hpp"

namespace tagsmith::mp4 {

// When the atoms before the media data change length, the media moves by delta bytes and every
// absolute offset into it must move too: the chunk offsets of each track's "stco" or "co64"
// table, and the base data offsets of movie fragments. Only offsets at or after `from` (where the
// rewritten region ended) move; media before it stays where it was.

// Shifts the chunk offset tables of every track in a moov atom held in bytes.
EngineResult<void> shiftChunkOffsets(std::span<uint8_t> bytes, const Atom& moov, uint64_t from,
                                     int64_t delta);

// Shifts the explicit base data offsets in the "tfhd" atoms of a moof atom, or the moof offsets
// in the "tfra" atoms of an mfra atom, held in bytes. Returns whether anything changed.
EngineResult<bool> shiftFragmentOffsets(std::span<uint8_t> bytes, const Atom& fragment,
                                        uint64_t from, int64_t delta);

}  // namespace tagsmith::mp4
