/*
 * Builds the ID3v2 errors whose wording depends on run-time values. The functions copy their
 * arguments into one string and hand it to EngineError::id3v2, so the views and spans are read
 * only during the call and may refer to temporaries.
 */
#include "engine/id3v2/messages.hpp"

namespace tagsmith::id3v2::message {

EngineError invalidVersion(uint8_t major, uint8_t revision) {
  // std::to_string prints the two bytes as decimal numbers, not as characters: major 5 and
  // revision 0 give "v5.0".
  return EngineError::id3v2("Found an invalid version (v" + std::to_string(major) + "." +
                            std::to_string(revision) +
                            "), expected any major revision in: (2, 3, 4)");
}

EngineError invalidFrameId(std::span<const uint8_t> id) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string text = "Failed to parse a frame ID: 0x";
  // The high half of a byte comes first, so the bytes 54 49 00 read "0x544900" and unprintable
  // ones stay visible. An empty span leaves the bare "0x".
  for (uint8_t b : id) {
    text.push_back(kHex[b >> 4]);
    text.push_back(kHex[b & 0x0F]);
  }
  return EngineError::id3v2(std::move(text));
}

EngineError unsupportedItemKey(std::string_view itemName) {
  return EngineError::id3v2("Unsupported frame ID for item key " + std::string(itemName));
}

EngineError emptyFrame(std::string_view id) {
  return EngineError::id3v2("Frame `" + std::string(id) + "` is empty");
}

EngineError unexpectedPictureFormat(std::string_view format) {
  return EngineError::id3v2("Picture: Found unexpected format \"" + std::string(format) + "\"");
}

EngineError decompressionFailed(std::string_view zlibMessage) {
  return EngineError::id3v2("Failed to decompress frame: " + std::string(zlibMessage));
}

EngineError invalidEncryptionMethod(uint8_t symbol) {
  return EngineError::id3v2(
      "Attempted to write an encrypted frame with an invalid method symbol (" +
      std::to_string(symbol) + ")");
}

// The value is copied in full; the writer passes binary items as a byte count instead of their
// content.
EngineError invalidFrame(std::string_view id, std::string_view value) {
  return EngineError::id3v2("Attempted to write an invalid frame. ID: \"" + std::string(id) +
                            "\", Value: \"" + std::string(value) + "\"");
}

EngineError invalidLanguage(std::string_view language) {
  return EngineError::id3v2("Invalid frame language found: " + std::string(language) +
                            " (expected 3 ascii characters)");
}

}  // namespace tagsmith::id3v2::message
