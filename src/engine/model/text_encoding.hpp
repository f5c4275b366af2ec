#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.hpp"

namespace tagsmith {

// The one UTF-8 encoder and decoder: every other text conversion is built on these two.
void appendUtf8(std::string& out, char32_t codePoint);

// The character at the start of the bytes (which are not empty). Overlong forms, surrogates and
// values above U+10FFFF are invalid.
struct Utf8Char {
  char32_t codePoint = 0;
  // The bytes the character takes; for an invalid one, how many bytes of it are bad, or 0 when
  // the bytes end inside it.
  size_t length = 0;
  bool valid = false;
};
Utf8Char decodeUtf8Char(std::span<const uint8_t> bytes);

// Every byte is one character, so any byte sequence is valid Latin-1.
std::string latin1ToUtf8(std::span<const uint8_t> bytes);

// None when the text holds a character above U+00FF (or is not valid UTF-8).
std::optional<std::vector<uint8_t>> utf8ToLatin1(std::string_view text);

// Fails with the invalid-UTF-8 error naming where the first bad sequence starts and, unless the
// text merely ends inside a sequence, how many bytes of it are bad.
EngineResult<void> validateUtf8(std::span<const uint8_t> bytes);
EngineResult<std::string> utf8FromBytes(std::span<const uint8_t> bytes);

enum class ByteOrder : uint8_t { Big, Little };

// An odd byte count fails with "UTF-16 string has an odd length", an unpaired surrogate with
// "Given an invalid UTF-16 string" (both text-decoding errors).
EngineResult<std::string> utf16ToUtf8(std::span<const uint8_t> bytes, ByteOrder order);

}  // namespace tagsmith
