#pragma once

#include "engine/generic_tag.hpp"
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

}  // namespace tagsmith
