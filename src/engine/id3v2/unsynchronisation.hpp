#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/base/error.hpp"

namespace tagsmith::id3v2 {

// Undoes unsynchronisation: the zero byte a writer inserted after every 0xFF is removed. A 0xFF
// followed by a byte of 0xE0 or more is a sync pattern no writer leaves behind, so it fails.
EngineResult<std::vector<uint8_t>> removeUnsynchronisation(std::span<const uint8_t> bytes);

}  // namespace tagsmith::id3v2
