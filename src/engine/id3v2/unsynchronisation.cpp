/*
 * Copies the bytes in one pass, dropping stuffed zeros and failing at the first sync pattern.
 */
#include "engine/id3v2/unsynchronisation.hpp"

#include "engine/id3v2/messages.hpp"

namespace tagsmith::id3v2 {

EngineResult<std::vector<uint8_t>> removeUnsynchronisation(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    out.push_back(bytes[i]);
    if (bytes[i] != 0xFF || i + 1 == bytes.size()) continue;
    uint8_t next = bytes[i + 1];
    // Only one zero is skipped, so FF 00 00 becomes FF 00. A final 0xFF is kept as it is.
    if (next == 0x00) {
      ++i;
    } else if (next >= 0xE0) {
      return fail(EngineError::id3v2(message::kBadUnsynchronisation));
    }
  }
  return out;
}

}  // namespace tagsmith::id3v2
