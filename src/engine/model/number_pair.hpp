#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tagsmith {

// A number and an optional total in one text, "3/12": ID3v2's TRCK and TPOS, APE's "Track" and
// "Disc". An empty half is an absent one.
struct NumberPair {
  std::string_view number;  // decimal digits
  // A number half that is not a number ("A1" on a vinyl side): it gives no number, but a format
  // may keep it so that a save writes it back.
  std::string_view otherNumber;
  std::string_view total;
};

// The text is cut at the first "/"; both halves are trimmed of white space.
NumberPair splitNumberPair(std::string_view text);

// "n", "n/t", "0/t" for a total alone, or none for neither.
std::optional<std::string> joinNumberPair(std::string_view number, std::string_view total);

}  // namespace tagsmith
