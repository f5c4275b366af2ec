/*
 * Splits a COMM body into its fields, and packs a raw body into an item's format data and back.
 * commentStorage puts a one-byte marker in front, which storedCommentBody checks and strips.
 */
#include "engine/id3v2/comment_frame.hpp"

#include <algorithm>

#include "engine/base/byte_reader.hpp"
#include "engine/id3v2/frame_text.hpp"
#include "engine/id3v2/item_storage.hpp"
#include "engine/id3v2/messages.hpp"

namespace tagsmith::id3v2 {

EngineResult<CommentFields> decodeComment(std::span<const uint8_t> body) {
  ByteReader reader(body);
  TRY_ASSIGN(TextEncoding encoding, readEncoding(reader));
  std::string_view language = reader.text(3);
  if (!reader.ok()) return fail(EngineError::id3v2(message::kFrameTooShort));
  CommentFields fields;
  if (std::all_of(language.begin(), language.end(), [](char c) { return uint8_t(c) < 0x80; })) {
    fields.language = std::string(language);
  }
  // Shared by both reads, so a byte order found in the description is still known when the values
  // are decoded.
  std::optional<ByteOrder> order;
  TRY_ASSIGN(fields.description, readTerminated(reader, encoding, order));
  TRY_ASSIGN(fields.values, decodeValues(reader.rest(), encoding, order));
  return fields;
}

std::vector<uint8_t> commentStorage(std::span<const uint8_t> body) {
  std::vector<uint8_t> data;
  data.reserve(body.size() + 1);
  data.push_back(uint8_t(Storage::CommentFrame));
  data.insert(data.end(), body.begin(), body.end());
  return data;
}

// The result is a view into formatData and must not outlive it. A lone marker byte gives an empty
// body, not nullopt.
std::optional<std::span<const uint8_t>> storedCommentBody(std::span<const uint8_t> formatData) {
  if (formatData.empty() || formatData.front() != uint8_t(Storage::CommentFrame)) {
    return std::nullopt;
  }
  return formatData.subspan(1);
}

}  // namespace tagsmith::id3v2
