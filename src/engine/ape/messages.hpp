#pragma once

#include <string_view>

// The texts of the APE tag errors. An APE tag is found in MPEG, Musepack, WavPack and Monkey's
// Audio files alike, so its errors name no file type; the texts name the APE tag themselves.
namespace tagsmith::ape::message {

inline constexpr std::string_view kNoVersion = "Unable to read APE tag version";
inline constexpr std::string_view kPartialTag =
    "Found partial APE tag, but there isn't enough data left in the reader";
inline constexpr std::string_view kIncompleteTag = "Found incomplete APE tag";
inline constexpr std::string_view kSizeTooSmall = "APE tag has an invalid size (< 32)";
inline constexpr std::string_view kKeyNotUtf8 = "APE tag item contains a non UTF-8 key";
inline constexpr std::string_view kInvalidItemType = "APE tag item contains an invalid item type";
inline constexpr std::string_view kKeyLength =
    "APE tag item key has an invalid length (< 2 || > 255)";
inline constexpr std::string_view kKeyCharacters = "APE tag item key contains invalid characters";
inline constexpr std::string_view kIllegalKey = "APE tag item contains an illegal key";
inline constexpr std::string_view kTextNotUtf8 = "Failed to convert text item into a UTF-8 string";
inline constexpr std::string_view kLocatorNotUtf8 =
    "Failed to convert locator item into a UTF-8 string";
inline constexpr std::string_view kSizeTooLarge = "APE tag has an invalid size (> file size)";

inline EngineError encoding(std::string_view description) {
  return EngineError::fileEncoding(std::nullopt, std::string(description));
}

}  // namespace tagsmith::ape::message
