#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/formats.hpp"

namespace tagsmith::properties {

// Where one property-map key lives in each tag format; an empty place means the format has no
// place of its own for the key. Vorbis comments store every key under its own name.
//
// ID3v2 places are a frame id ("TIT2"), "TXXX:<description>", "UFID:<owner>", or
// "TIPL:<role>". MP4 places are an atom name ("\u00A9nam") or a freeform atom
// "----:<mean>:<name>". APE places are item keys; an empty APE place is the key itself. RIFF INFO
// and AIFF places are chunk ids; ID3v1 places are the names of its fields.
struct KeyPlaces {
  std::string_view key;
  std::string_view id3v2;
  std::string_view mp4;
  std::string_view ape;
  std::string_view riffInfo;
  std::string_view aiffText;
  std::string_view id3v1;
};

std::span<const KeyPlaces> keyPlaces();

// The row of a key, matched without regard to ASCII case.
const KeyPlaces* placesOfKey(std::string_view key);

// The place of a key in a format: the table's, or for Vorbis comments and APE the key itself when
// the table has none there. None when the format has no place of its own for it.
std::optional<std::string_view> placeOf(const KeyPlaces& row, TagFormat format);

// The key whose place in the format is the text, matched without regard to ASCII case unless
// exact is asked for.
const KeyPlaces* keyOfPlace(TagFormat format, std::string_view place, bool exact = false);

// Upper-cases a-z only, as property-map keys are.
std::string upperKey(std::string_view text);

}  // namespace tagsmith::properties
