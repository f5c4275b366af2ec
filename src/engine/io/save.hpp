#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/base/error.hpp"
#include "engine/io/stream.hpp"

namespace tagsmith {

// Replaces the bytes [offset, offset + oldLength) of the stream with newBytes (Stream::replace)
// after checking that the range lies within the stream. The caller builds all new bytes before
// calling, so nothing is written before they are complete.
EngineResult<void> replaceRange(Stream& stream, uint64_t offset, uint64_t oldLength,
                                std::span<const uint8_t> newBytes);
// The same with new bytes the stream may keep without copying them.
EngineResult<void> replaceRangeWith(Stream& stream, uint64_t offset, uint64_t oldLength,
                                    std::vector<uint8_t>&& newBytes);

// The room policy every in-place save shares: how much padding a rewritten tag region carries.
struct RoomRequest {
  // Bytes the old region occupies, padding included (0 when the file had none).
  uint64_t oldRoom = 0;
  // Bytes of the new region without any padding element.
  uint64_t needed = 0;
  // Bytes a padding element costs besides its payload (a FLAC block header, an MP4 atom header;
  // 0 where padding is bare zero bytes).
  uint64_t paddingOverhead = 0;
  // The largest payload one padding element can hold.
  uint64_t maxPadding = 0;
  uint64_t preferredPadding = 0;
};

// A new region that fits the old room is padded to fill it exactly, so nothing after it moves;
// otherwise the region is resized once and carries the preferred padding for later edits (none
// when the new bytes fill the old room exactly). Returns the padding payload, or nothing when no
// padding element is written.
std::optional<uint64_t> choosePadding(const RoomRequest& request);

}  // namespace tagsmith
