#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/base/error.hpp"

namespace tagsmith::id3v2 {

// What a COMM frame's body says: its language (absent when the three bytes are not ASCII, which
// could not be written back), its description and its NUL-separated values.
struct CommentFields {
  std::optional<std::string> language;
  std::string description;
  std::vector<std::string> values;
};

EngineResult<CommentFields> decodeComment(std::span<const uint8_t> body);

// A described comment belongs to another program (iTunes keeps loudness and gapless data in COMM
// frames named iTunNORM and iTunSMPB), so its items carry the frame's body, which a save writes
// back unchanged while the items still say what it says. Nothing for other format data.
std::vector<uint8_t> commentStorage(std::span<const uint8_t> body);
std::optional<std::span<const uint8_t>> storedCommentBody(std::span<const uint8_t> formatData);

}  // namespace tagsmith::id3v2
