/*
 * Replaces a byte range of a stream in place with bytes of another length, and decides how much
 * padding goes with rewritten data. When the lengths differ, the data behind the range is shifted
 * through a buffer of at most kShiftBlockSize bytes. Padding that fills the old room exactly keeps
 * the length equal, which avoids that shift.
 */
#include "engine/save.hpp"

#include <algorithm>
#include <vector>

namespace tagsmith {
namespace {

// Copies [from, from + count) to [to, to + count) in blocks; the caller picks the direction that
// never overwrites bytes still to be read.
EngineResult<void> moveBlocks(Stream& stream, uint64_t from, uint64_t to, uint64_t count,
                              bool backwards) {
  if (count == 0) return {};
  std::vector<uint8_t> block(size_t(std::min<uint64_t>(count, kShiftBlockSize)));
  uint64_t done = 0;
  while (done < count) {
    uint64_t size = std::min<uint64_t>(count - done, block.size());
    uint64_t offset = backwards ? count - done - size : done;
    std::span<uint8_t> chunk(block.data(), size_t(size));
    TRY(stream.readExactAt(from + offset, chunk));
    TRY(stream.seek(to + offset));
    TRY(stream.write(chunk));
    done += size;
  }
  return {};
}

}  // namespace

EngineResult<void> replaceRange(Stream& stream, uint64_t offset, uint64_t oldLength,
                                std::span<const uint8_t> newBytes) {
  TRY_ASSIGN(uint64_t length, stream.length());
  uint64_t oldEnd = offset + oldLength;
  // The first test catches an offset and length whose sum wraps around 64 bits.
  if (oldEnd < offset || oldEnd > length) return fail(EngineError::sizeMismatch());
  uint64_t newLength = newBytes.size();
  uint64_t tailLength = length - oldEnd;

  // The tail must move before newBytes are written over its start. Growing 10 bytes at offset 100
  // to 30 moves it from 110 to 130, last block first because the two ranges can overlap.
  if (newLength > oldLength) {
    TRY(moveBlocks(stream, oldEnd, offset + newLength, tailLength, /*backwards=*/true));
  } else if (newLength < oldLength) {
    TRY(moveBlocks(stream, oldEnd, offset + newLength, tailLength, /*backwards=*/false));
  }
  TRY(stream.seek(offset));
  TRY(stream.write(newBytes));
  if (newLength < oldLength) TRY(stream.truncate(length - (oldLength - newLength)));
  return {};
}

std::optional<uint64_t> choosePadding(const RoomRequest& request) {
  uint64_t withElement = request.needed + request.paddingOverhead;
  // With 1000 bytes of old room, 700 needed and an overhead of 4, the padding is 296 if maxPadding
  // allows it.
  if (withElement <= request.oldRoom && request.oldRoom - withElement <= request.maxPadding) {
    return request.oldRoom - withElement;
  }
  // An exact fit leaves no room for a padding element, and without one the length stays the same.
  if (request.needed == request.oldRoom) return std::nullopt;
  return std::min(request.preferredPadding, request.maxPadding);
}

}  // namespace tagsmith
