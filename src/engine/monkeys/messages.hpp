#pragma once

#include <string_view>

// The texts of the Monkey's Audio errors, which name the Ape file type.
namespace tagsmith::monkeys::message {

inline constexpr std::string_view kBadMagic =
    "Invalid data found while reading header, expected any of [\"MAC \", \"APETAGEX\", \"ID3\"]";
inline constexpr std::string_view kShortDescriptor =
    "Not enough data left in reader to finish file descriptor";
inline constexpr std::string_view kShortHeader =
    "Not enough data left in reader to finish MAC header";

}  // namespace tagsmith::monkeys::message
