#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"

namespace tagsmith {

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
