#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/base/byte_reader.hpp"
#include "engine/base/error.hpp"
#include "engine/model/text_encoding.hpp"

namespace tagsmith::id3v2 {

enum class TextEncoding : uint8_t { Latin1 = 0, Utf16 = 1, Utf16Be = 2, Utf8 = 3 };

// The encoding byte that starts a frame holding text.
EngineResult<TextEncoding> readEncoding(ByteReader& reader);

// Decodes one string of a frame. A UTF-16 string without a byte order mark takes the order of an
// earlier string of the same frame (order), if there was one; one with a mark sets it.
EngineResult<std::string> decodeString(std::span<const uint8_t> bytes, TextEncoding encoding,
                                       std::optional<ByteOrder>& order);

// Takes a string and its terminator (a zero byte, or two at an even offset in UTF-16), and
// decodes it. Missing terminator: the string runs to the end when nothing is left, else it fails.
EngineResult<std::string> readTerminated(ByteReader& reader, TextEncoding encoding,
                                         std::optional<ByteOrder>& order);

// The values of a text field: the decoded strings between terminators, without the empty ones a
// closing terminator leaves at the end. There is always at least one value.
EngineResult<std::vector<std::string>> decodeValues(std::span<const uint8_t> bytes,
                                                    TextEncoding encoding,
                                                    std::optional<ByteOrder>& order);

}  // namespace tagsmith::id3v2
