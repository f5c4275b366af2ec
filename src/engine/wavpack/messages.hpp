/*
 * Holds the fixed wording that the WavPack property parser attaches to its file-decoding errors,
 * as compile-time views of string literals.
 */
#pragma once

#include <string_view>

// The texts of the WavPack errors, which name the WavPack file type.
namespace tagsmith::wavpack::message {

// Also reported when the block does not start with its magic or its header is cut short.
inline constexpr std::string_view kInvalidBlockSize = "WavPack block has an invalid size";
inline constexpr std::string_view kNoCustomRate = "Expected custom sample rate";
inline constexpr std::string_view kUnsupportedVersion = "Unsupported stream version encountered";
inline constexpr std::string_view kBlockSizeMismatch = "Block size mismatch";
inline constexpr std::string_view kNoDuration =
    "Unable to calculate duration (sample count == 0 || sample rate == 0)";
inline constexpr std::string_view kCustomRateSize =
    "Encountered an invalid block size for non-standard sample rate";
inline constexpr std::string_view kRateMultiplier = "Encountered an invalid sample rate multiplier";
// Covers both an empty DSD sub-block and a stream flagged as DSD that has none.
inline constexpr std::string_view kDsdBlockSize = "Encountered an invalid DSD block size";
inline constexpr std::string_view kChannelInfoSize = "Encountered invalid channel info size";
inline constexpr std::string_view kChannelCount =
    "File has an invalid channel count (must be between 1 and 32 inclusive)";

}  // namespace tagsmith::wavpack::message
