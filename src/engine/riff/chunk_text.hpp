#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/model/generic_tag.hpp"

namespace tagsmith::riff {

// RIFF INFO and AIFF text values are nominally ASCII, but writers store UTF-8 or Latin-1 and
// usually end them with NUL bytes: the NULs are dropped, UTF-8 is kept and anything else is read
// as Latin-1.
std::string chunkText(std::span<const uint8_t> bytes);

// A text item as read from a chunk, which keeps the chunk's bytes so that an unchanged value is
// written back exactly as it was (its NULs and Latin-1 included).
TagItem chunkTextItem(ItemKey key, std::span<const uint8_t> bytes);

// The bytes to store for a text item: the bytes it was read from while its text is unchanged,
// otherwise its UTF-8 text followed by terminator when given.
std::vector<uint8_t> chunkTextBytes(const TagItem& item, bool nulTerminated);

}  // namespace tagsmith::riff
