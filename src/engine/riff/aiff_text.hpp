#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/model/generic_tag.hpp"

namespace tagsmith::riff {

// The AIFF chunks that make up the text tag.
bool isAiffTextChunk(std::string_view id);

// Adds the items of one text chunk: NAME, AUTH and ANNO hold one text each, COMT a list of
// comments (each with a time stamp and marker, which are not kept).
void decodeAiffText(std::string_view id, std::span<const uint8_t> content, GenericTag& tag);

// The text chunks, complete and in order: NAME from the first title, AUTH from the first
// artist, one ANNO per comment. Empty when the tag has none of these.
std::vector<uint8_t> encodeAiffText(const GenericTag& tag);

}  // namespace tagsmith::riff
