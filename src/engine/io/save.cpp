/*
 * Bounds-checks a range before handing its replacement to the stream, and works out the padding a
 * rewritten region carries.
 */
#include "engine/io/save.hpp"

#include <algorithm>

namespace tagsmith {

namespace {

EngineResult<void> checkWithin(Stream& stream, uint64_t offset, uint64_t oldLength) {
  TRY_ASSIGN(uint64_t length, stream.length());
  uint64_t oldEnd = offset + oldLength;
  // A sum that wraps past 64 bits comes out below the offset, so it fails here too.
  if (oldEnd < offset || oldEnd > length) return fail(EngineError::sizeMismatch());
  return {};
}

}  // namespace

EngineResult<void> replaceRange(Stream& stream, uint64_t offset, uint64_t oldLength,
                                std::span<const uint8_t> newBytes) {
  TRY(checkWithin(stream, offset, oldLength));
  return stream.replace(offset, oldLength, newBytes);
}

EngineResult<void> replaceRangeWith(Stream& stream, uint64_t offset, uint64_t oldLength,
                                    std::vector<uint8_t>&& newBytes) {
  TRY(checkWithin(stream, offset, oldLength));
  return stream.replaceWith(offset, oldLength, std::move(newBytes));
}

std::optional<uint64_t> choosePadding(const RoomRequest& request) {
  uint64_t withElement = request.needed + request.paddingOverhead;
  // With needed 100 and overhead 4, a room of 150 gives 46 and a room of 104 gives 0, an empty
  // element; 102 cannot hold the element, so the region is resized.
  if (withElement <= request.oldRoom && request.oldRoom - withElement <= request.maxPadding) {
    return request.oldRoom - withElement;
  }
  if (request.needed == request.oldRoom) return std::nullopt;
  return std::min(request.preferredPadding, request.maxPadding);
}

}  // namespace tagsmith
