#pragma once

#include <string_view>

// The texts of the Ogg errors: page errors, and file errors that name the Vorbis, Opus or Speex
// file type (or none).
namespace tagsmith::ogg::message {

inline constexpr std::string_view kMissingMagic = "File missing magic signature";
inline constexpr std::string_view kExpectedIdentification = "OGG: Expected identification packet";
inline constexpr std::string_view kExpectedComment = "OGG: Expected comment packet";
inline constexpr std::string_view kExpectedMetadata = "OGG: Expected metadata packet";
inline constexpr std::string_view kIdentificationExpected = "Identification packet expected";
inline constexpr std::string_view kHeaderTooSmall = "Header packet too small";
inline constexpr std::string_view kUnknownSpeexVersion = "Unknown Speex stream version";
inline constexpr std::string_view kMappingChannelCount = "Invalid channel count for mapping family";
inline constexpr std::string_view kBadStructureVersion =
    "Invalid stream structure version (Should always be 0)";
inline constexpr std::string_view kNoSegments = "Page has a segment count < 1";
inline constexpr std::string_view kMissingCapture = "Page is missing a magic signature";
inline constexpr std::string_view kTooLittleData =
    "Too little data is available for the expected read";

}  // namespace tagsmith::ogg::message
