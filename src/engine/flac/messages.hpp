#pragma once

#include <string_view>

// The texts of the FLAC errors, which name the Flac file type.
namespace tagsmith::flac::message {

inline constexpr std::string_view kMissingMarker = "File missing \"fLaC\" stream marker";
inline constexpr std::string_view kMissingStreamInfo = "File missing mandatory STREAMINFO block";
inline constexpr std::string_view kShortStreamInfo =
    "File has an invalid STREAMINFO block size (< 18)";
inline constexpr std::string_view kSecondCommentBlock =
    "Streams are only allowed one Vorbis Comments block per stream";

}  // namespace tagsmith::flac::message
