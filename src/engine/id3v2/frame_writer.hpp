#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/base/error.hpp"
#include "engine/id3v2/frame.hpp"

namespace tagsmith::id3v2 {

// The largest size a synchsafe field holds.
inline constexpr uint32_t kMaxSynchsafe = 0x0FFFFFFF;

// Appends one version 2.4 frame: id, synchsafe size, flags (none, unless the frame is carried
// encrypted) and body. A frame must hold at least one byte.
EngineResult<void> appendFrame(std::vector<uint8_t>& out, std::string_view id,
                               std::span<const uint8_t> body,
                               const std::optional<Encryption>& encryption = std::nullopt);
// The same for a body in two parts (the head of a picture frame and the picture), so that the
// large part is copied only once, into the frame.
EngineResult<void> appendFrame(std::vector<uint8_t>& out, std::string_view id,
                               std::span<const uint8_t> head, std::span<const uint8_t> rest);

}  // namespace tagsmith::id3v2
