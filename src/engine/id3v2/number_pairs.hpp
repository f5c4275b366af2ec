#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/generic_tag.hpp"
#include "engine/model/number_pair.hpp"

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

// The frame's text is cut at the first "/" or NUL (the values are the NUL-separated strings).
NumberPair splitPairFrameValues(const std::vector<std::string>& values);

}  // namespace tagsmith::id3v2
