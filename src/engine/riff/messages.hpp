/*
 * Supplies fixed error texts as constants, and a helper that makes a file-encoding error out of
 * one.
 */
#pragma once

#include <string_view>

// The texts of the WAV, RIFF INFO and AIFF errors; each names the file type it is raised for.
namespace tagsmith::riff::message {

inline constexpr std::string_view kNoRiffChunk = "WAV file doesn't contain a RIFF chunk";
inline constexpr std::string_view kNotWave = "Found RIFF file, format is not WAVE";
inline constexpr std::string_view kNoFmtChunk = "File does not contain a valid \"fmt \" chunk";
// The 40 has to agree with kExtensibleFmtSize, which the check uses.
inline constexpr std::string_view kShortExtensibleFmt =
    "Extensible format identified, invalid \"fmt \" chunk size found (< 40)";
// Raised when the header gives no byte rate either, since that rate can stand in for the sample
// count.
inline constexpr std::string_view kNoFactChunk =
    "Non-PCM format identified, no \"fact\" chunk found";
inline constexpr std::string_view kBitsPerSample = "Bits per sample is not a multiple of 8";
inline constexpr std::string_view kNoDataChunk = "File does not contain a \"data\" chunk";
inline constexpr std::string_view kNoChannels = "File contains 0 channels";
// Covers both a LIST chunk too short to hold its type and list content that does not start with
// INFO.
inline constexpr std::string_view kInvalidListSize = "Invalid LIST chunk size";
inline constexpr std::string_view kInfoKeyCharacters =
    "RIFF INFO item key contains invalid characters";
// Raised when a sub-chunk claims more bytes than the list has left.
inline constexpr std::string_view kInfoValue = "Failed to read RIFF INFO item value";
// The write-side counterpart of kInfoKeyCharacters, for an item whose key cannot serve as a chunk
// id.
inline constexpr std::string_view kInfoKeyInvalid = "Invalid item key found in RIFF INFO";
inline constexpr std::string_view kNoCommChunk = "File does not contain a \"COMM\" chunk";
inline constexpr std::string_view kShortCommChunk =
    "File has an invalid \"COMM\" chunk size (< 18)";
inline constexpr std::string_view kNoSsndChunk = "File does not contain a \"SSND\" chunk";

inline EngineError encoding(AudioFileType type, std::string_view description) {
  return EngineError::fileEncoding(type, std::string(description));
}

}  // namespace tagsmith::riff::message
