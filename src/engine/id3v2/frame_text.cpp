/*
 * Decodes the strings inside a frame body to UTF-8. The encoding from readEncoding is handed to
 * the later calls: readTerminated takes one string off a reader and decodeValues splits a whole
 * span, and both find the end with terminatorAt and decode through decodeString. The caller keeps
 * one byte order per frame and passes it along in the order the strings are stored, because a
 * UTF-16 string without a mark relies on one decoded before it.
 */
#include "engine/id3v2/frame_text.hpp"

#include "engine/id3v2/messages.hpp"

namespace tagsmith::id3v2 {
namespace {

constexpr bool isWide(TextEncoding encoding) {
  return encoding == TextEncoding::Utf16 || encoding == TextEncoding::Utf16Be;
}

// Where the terminator of the string starting at the beginning of bytes is, if any.
std::optional<size_t> terminatorAt(std::span<const uint8_t> bytes, TextEncoding encoding) {
  if (!isWide(encoding)) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == 0) return i;
    }
    return std::nullopt;
  }
  // Compares whole code units. In 41 00 00 01 00 00 the zeros at offsets 1 and 2 belong to
  // different units, so the terminator is at 4.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    if (bytes[i] == 0 && bytes[i + 1] == 0) return i;
  }
  return std::nullopt;
}

EngineResult<std::string> decodeWithBom(std::span<const uint8_t> bytes,
                                        std::optional<ByteOrder>& order) {
  // An empty string needs no mark and leaves order as it was.
  if (bytes.empty()) return std::string();
  if (bytes.size() < 2) return fail(EngineError::textDecode(message::kShortUtf16));
  if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
    order = ByteOrder::Little;
    bytes = bytes.subspan(2);
  } else if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
    order = ByteOrder::Big;
    bytes = bytes.subspan(2);
  } else if (!order) {
    // The two valid marks were handled above, so this matches only FE FE and FF FF; it merely
    // selects the message.
    bool markLike = bytes[0] >= 0xFE && bytes[1] >= 0xFE;
    return fail(EngineError::textDecode(markLike ? message::kInvalidBom : message::kNoBom));
  }
  return utf16ToUtf8(bytes, *order);
}

}  // namespace

EngineResult<TextEncoding> readEncoding(ByteReader& reader) {
  uint8_t encoding = reader.u8();
  if (!reader.ok()) return fail(EngineError::id3v2(message::kFrameTooShort));
  // The range check has to precede the cast, so that no value above 3 becomes a TextEncoding.
  if (encoding > uint8_t(TextEncoding::Utf8)) {
    return fail(EngineError::textDecode(message::kInvalidEncoding));
  }
  return TextEncoding(encoding);
}

EngineResult<std::string> decodeString(std::span<const uint8_t> bytes, TextEncoding encoding,
                                       std::optional<ByteOrder>& order) {
  switch (encoding) {
    case TextEncoding::Latin1:
      return latin1ToUtf8(bytes);
    case TextEncoding::Utf8:
      return utf8FromBytes(bytes);
    case TextEncoding::Utf16:
      return decodeWithBom(bytes, order);
    case TextEncoding::Utf16Be: {
      TRY_ASSIGN(std::string text, utf16ToUtf8(bytes, ByteOrder::Big));
      // Some writers put a byte order mark in front anyway; it is not part of the text.
      if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
      return text;
    }
  }
  return fail(EngineError::textDecode(message::kInvalidEncoding));
}

EngineResult<std::string> readTerminated(ByteReader& reader, TextEncoding encoding,
                                         std::optional<ByteOrder>& order) {
  // Only looks ahead; the reader does not move until a terminator has been found.
  auto rest = reader.data().subspan(reader.position(), reader.remaining());
  std::optional<size_t> end = terminatorAt(rest, encoding);
  if (!end) {
    if (!rest.empty()) return fail(EngineError::id3v2(message::kFrameTooShort));
    return std::string();
  }
  auto bytes = reader.bytes(*end);
  reader.skip(isWide(encoding) ? 2 : 1);
  return decodeString(bytes, encoding, order);
}

EngineResult<std::vector<std::string>> decodeValues(std::span<const uint8_t> bytes,
                                                    TextEncoding encoding,
                                                    std::optional<ByteOrder>& order) {
  // A stray zero byte after UTF-16 text is a one-byte terminator some writers use.
  if (isWide(encoding) && bytes.size() % 2 != 0 && bytes.back() == 0) {
    bytes = bytes.first(bytes.size() - 1);
  }
  std::vector<std::string> values;
  // In Latin-1, "A", zero, "B", zero gives "A", "B" and an empty string, which the last loop
  // drops. An empty value between two others stays, and empty input gives one empty value.
  while (true) {
    std::optional<size_t> end = terminatorAt(bytes, encoding);
    TRY_ASSIGN(std::string value,
               decodeString(bytes.first(end.value_or(bytes.size())), encoding, order));
    values.push_back(std::move(value));
    if (!end) break;
    bytes = bytes.subspan(*end + (isWide(encoding) ? 2 : 1));
  }
  while (values.size() > 1 && values.back().empty()) values.pop_back();
  return values;
}

}  // namespace tagsmith::id3v2
