#include "engine/engine.hpp"
#include "operations/audio_source.hpp"
#include "operations/operations.hpp"
#include "operations/record_mapping.hpp"

namespace tagsmith {

OpResult<ApiAudioTags> readRecordFrom(Stream& stream) {
  TRY_ASSIGN(TaggedAudioFile file, parseAudioFile(stream));
  // Only the primary tag is read: a file whose only tag is of another format reads as untagged.
  GenericTag* tag = primaryTag(file);
  if (tag != nullptr) {
    if (auto over = recordLimitError(*tag)) return fail("Failed to read audio file: " + *over);
  }
  ApiAudioTags record = tag == nullptr ? ApiAudioTags{} : tagToRecord(std::move(*tag));
  recycleBlocks(file);
  return record;
}

OpResult<ApiAudioTags> readRecord(const AudioSource& source) {
  TRY_ASSIGN(auto stream, openParseStream(source));
  return readRecordFrom(*stream);
}

}  // namespace tagsmith
