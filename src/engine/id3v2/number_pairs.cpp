/*
 * Looks up the frames that pair a number with a total, by frame id or by either item, and splits
 * their text; a lookup without a match gives null.
 */
#include "engine/id3v2/number_pairs.hpp"

#include "engine/base/ascii.hpp"

namespace tagsmith::id3v2 {

const NumberPairFrame* numberPairFrameWithId(std::string_view id) {
  for (const NumberPairFrame& frame : kNumberPairFrames) {
    if (frame.id == id) return &frame;
  }
  return nullptr;
}

const NumberPairFrame* numberPairFrameOf(ItemId id) {
  for (const NumberPairFrame& frame : kNumberPairFrames) {
    if (frame.number == id || frame.total == id) return &frame;
  }
  return nullptr;
}

NumberPair splitPairFrameValues(const std::vector<std::string>& values) {
  std::string_view first = values.empty() ? std::string_view() : std::string_view(values[0]);
  NumberPair pair = splitNumberPair(first);
  // A slash wins: {"3", "12"} takes 12 as the total, while {"3/12", "9"} ignores the 9.
  if (first.find('/') == std::string_view::npos && values.size() > 1) {
    pair.total = trimAsciiSpace(values[1]);
  }
  return pair;
}

}  // namespace tagsmith::id3v2
