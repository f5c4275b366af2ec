#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/id3v2/frame.hpp"

namespace tagsmith::id3v2 {

// How a custom item read from a tag is written back, kept in TagItem::formatData. Items without
// it (the ones the module creates) are placed by their key alone.
enum class Storage : uint8_t {
  UserText = 'X',        // a TXXX frame whose description is the key (even one that looks like
                         // a frame id)
  RawFrame = 'R',        // a frame whose id is the key and whose body is the binary value
  EncryptedFrame = 'E',  // as RawFrame, the body still encrypted
  CommentFrame = 'C',    // a described COMM frame's body (comment_frame.hpp), on known items
};

struct StoredAs {
  Storage storage;
  std::optional<Encryption> encryption;
};

std::vector<uint8_t> userTextStorage();
std::vector<uint8_t> frameStorage(const std::optional<Encryption>& encryption);

// None for empty or foreign format data.
std::optional<StoredAs> storedAs(std::span<const uint8_t> formatData);

}  // namespace tagsmith::id3v2
