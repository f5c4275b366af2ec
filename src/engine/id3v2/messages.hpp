/*
 * Keeps the wording of ID3v2 failures in one place. Fixed texts are plain constants that the
 * caller wraps in an error, as the picture reader does with EngineError::id3v2; texts that quote a
 * value are functions whose EngineError goes straight to fail().
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/base/error.hpp"

// The texts of the ID3v2 errors; EngineError::id3v2 puts "ID3v2: " in front of each. The texts of
// the frame text decoding errors and of the URL frame encoding error follow.
namespace tagsmith::id3v2::message {

inline constexpr std::string_view kCompressedV22Tag = "Encountered a compressed ID3v2.2 tag";
inline constexpr std::string_view kBadExtendedHeader =
    "Found an extended header with an invalid size";
inline constexpr std::string_view kFrameTooShort =
    "Frame isn't long enough to extract the necessary information";
inline constexpr std::string_view kEncryptedWithoutLength =
    "Encountered an encrypted frame without a data length indicator";
inline constexpr std::string_view kBadUnsynchronisation =
    "Encountered an invalid unsynchronisation";

// The last of these names ID3v2 itself, so the prefix would show up twice in it.
inline constexpr std::string_view kInvalidEncoding = "Found invalid encoding";
inline constexpr std::string_view kShortUtf16 = "UTF-16 string has an invalid length (< 2)";
inline constexpr std::string_view kInvalidBom = "UTF-16 string has an invalid byte order mark";
inline constexpr std::string_view kNoBom = "UTF-16 string has no BOM";
inline constexpr std::string_view kUrlNotLatin1 = "ID3v2 URL frames must be Latin-1";

EngineError invalidVersion(uint8_t major, uint8_t revision);
// Takes bytes, not text, since a rejected id may hold any values.
EngineError invalidFrameId(std::span<const uint8_t> id);
EngineError unsupportedItemKey(std::string_view itemName);
EngineError emptyFrame(std::string_view id);
// The picture reader converts the stored format from Latin-1 to UTF-8 before passing it.
EngineError unexpectedPictureFormat(std::string_view format);
EngineError decompressionFailed(std::string_view zlibMessage);
// Raised when writing; the tag reader drops a frame with such a method without an error.
EngineError invalidEncryptionMethod(uint8_t symbol);
EngineError invalidFrame(std::string_view id, std::string_view value);
EngineError invalidLanguage(std::string_view language);

}  // namespace tagsmith::id3v2::message
