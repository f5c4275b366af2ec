#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "engine/model/generic_tag.hpp"
#include "operations/record.hpp"

namespace tagsmith {

// The record of a primary tag. Reads only; artists and albumArtists are always present, and
// artists falls back to the single-artist items when the tag holds no multi-artist item.
ApiAudioTags tagToRecord(const GenericTag& tag);
// The same, taking the tag's pictures instead of copying them.
ApiAudioTags tagToRecord(GenericTag&& tag);

// Merges the record into the tag as a patch: absent fields leave their items alone, present
// fields replace them, new items are appended in field order.
void applyRecordToTag(const ApiAudioTags& record, GenericTag& tag);

// The most names a list of a record (artists, albumArtists) and the most pictures it holds. A read
// refuses a tag with more and a save refuses to write one, so that whatever the module saves it
// can read back; the record of a tag at the limits takes a few tens of milliseconds to build on
// the JavaScript thread.
inline constexpr size_t kMaxRecordNames = 200000;
inline constexpr size_t kMaxRecordPictures = 50000;

// What is wrong when the record of the tag would exceed those limits: counted, not built.
std::optional<std::string> recordLimitError(const GenericTag& tag);

}  // namespace tagsmith
