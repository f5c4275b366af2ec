#pragma once

#include <string>
#include <string_view>

#include "engine/error.hpp"

// The texts of the FLAC errors, which name the Flac file type.
namespace tagsmith::flac::message {

inline constexpr std::string_view kMissingMarker = "File missing \"fLaC\" stream marker";
inline constexpr std::string_view kMissingStreamInfo = "File missing mandatory STREAMINFO block";
inline constexpr std::string_view kShortStreamInfo =
    "File has an invalid STREAMINFO block size (< 18)";
inline constexpr std::string_view kSecondCommentBlock =
    "Streams are only allowed one Vorbis Comments block per stream";

inline EngineError decoding(std::string_view description) {
  return EngineError::fileDecoding(AudioFileType::Flac, std::string(description));
}

}  // namespace tagsmith::flac::message
