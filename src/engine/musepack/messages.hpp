/*
 * Constant texts that the version 7 header parser and the version 8 packet walk attach to their
 * decoding failures.
 */
#pragma once

#include <string_view>

// The texts of the Musepack errors, which name the Mpc file type.
namespace tagsmith::musepack::message {

// Serves two cases: a version 7 header that lacks its "MP+" magic, and a version 8 stream header
// whose version byte is not 8.
inline constexpr std::string_view kInvalidStreamVersion = "Invalid stream version encountered";
inline constexpr std::string_view kExpectedVersion7 = "Expected stream version 7";
inline constexpr std::string_view kIntensityStereo = "Stream uses intensity stereo coding";
inline constexpr std::string_view kInvalidLastFrame = "Invalid last frame length";
inline constexpr std::string_view kSilenceTooLong =
    "Beginning silence is greater than the total sample count";
// The allowed range is A to Z for both key characters.
inline constexpr std::string_view kBadPacketKey =
    "Packet key contains characters that are out of the allowed range";
inline constexpr std::string_view kNoStreamHeader = "File is missing a Stream Header packet";
inline constexpr std::string_view kNoReplayGain = "File is missing a ReplayGain packet";
inline constexpr std::string_view kNoAudio = "File is missing an Audio packet";
inline constexpr std::string_view kNoStreamEnd = "File is missing a Stream End packet";

}  // namespace tagsmith::musepack::message
