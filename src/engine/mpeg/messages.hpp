#pragma once

#include <string_view>

// The texts of the MPEG audio and ADTS errors; each names the Mpeg or Aac file type.
namespace tagsmith::mpeg::message {

inline constexpr std::string_view kNoFrames = "File contains no frames";
inline constexpr std::string_view kInvalidFrame = "File contains an invalid frame";
inline constexpr std::string_view kShortXingHeader = "Xing header has an invalid size (< 16)";
inline constexpr std::string_view kShortVbriHeader = "VBRI header has an invalid size (< 32)";
inline constexpr std::string_view kInvalidFrequencyIndex =
    "File contains an invalid sample frequency index";
inline constexpr std::string_view kInvalidObjectType = "Encountered an invalid audio object type";

}  // namespace tagsmith::mpeg::message
