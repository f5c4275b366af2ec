#pragma once

#include <cstdint>
#include <span>

#include "engine/error.hpp"
#include "engine/stream.hpp"

namespace tagsmith {

// The block size the tail of a file is moved in.
inline constexpr size_t kShiftBlockSize = size_t(1) << 20;

// Replaces the bytes [offset, offset + oldLength) of the stream with newBytes: the tail after the
// old range moves in large blocks in the safe direction (from the end when the file grows, from
// the front when it shrinks), then the stream is truncated when it shrank. The caller builds all
// new bytes before calling, so nothing is written before they are complete.
EngineResult<void> replaceRange(Stream& stream, uint64_t offset, uint64_t oldLength,
                                std::span<const uint8_t> newBytes);

}  // namespace tagsmith
