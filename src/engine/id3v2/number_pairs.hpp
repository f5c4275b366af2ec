#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/generic_tag.hpp"

namespace tagsmith::id3v2 {

// TRCK and TPOS hold a number and a total in one text ("3/12").
struct NumberPairFrame {
  std::string_view id;
  ItemId number;
  ItemId total;
};

inline constexpr std::array<NumberPairFrame, 2> kNumberPairFrames = {{
    {"TRCK", ItemId::TrackNumber, ItemId::TrackTotal},
    {"TPOS", ItemId::DiscNumber, ItemId::DiscTotal},
}};

const NumberPairFrame* numberPairFrameWithId(std::string_view id);
const NumberPairFrame* numberPairFrameOf(ItemId id);

struct NumberPair {
  std::optional<std::string> number;  // decimal digits
  // A number half that is not a number ("A1" on a vinyl side): no number item, but kept so that a
  // save writes it back.
  std::optional<std::string> otherNumber;
  std::optional<std::string> total;
};

// The text is cut at the first "/" or NUL (the values are the NUL-separated strings); both
// halves are trimmed of white space.
NumberPair splitNumberPair(const std::vector<std::string>& values);

// "n", "n/t", "0/t", or none without number and total.
std::optional<std::string> joinNumberPair(std::optional<std::string_view> number,
                                          std::optional<std::string_view> total);

}  // namespace tagsmith::id3v2
