#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/base/error.hpp"
#include "engine/id3v2/frame.hpp"

namespace tagsmith::id3v2 {

// What the compressed frames of one tag may inflate to in all, the sub-frames of its chapters
// included: a bound on each frame alone would let many small frames claim gigabytes.
struct InflateBudget {
  uint64_t remaining = uint64_t(64) << 20;
};

// Whether the bytes are all characters a frame id may hold.
bool isFrameIdBytes(std::span<const uint8_t> bytes);

// Whether a frame list of the given major version could go on at offset: its end, padding, or
// the start of a frame. It tells which reading of a version 2.4 frame size, synchsafe or plain,
// a tag meant.
bool plausibleFrameStart(std::span<const uint8_t> area, uint64_t offset, uint8_t major);

// Reads the frames of a frame list (a tag's frames or a chapter's sub-frames) of the given major
// version, up to the padding or the end. Frames without content are skipped. In version 2.4,
// allUnsynchronised applies frame unsynchronisation to every frame (the tag header's flag).
EngineResult<std::vector<Frame>> readFrames(std::span<const uint8_t> area, uint8_t major,
                                            bool allUnsynchronised, InflateBudget& budget);

}  // namespace tagsmith::id3v2
