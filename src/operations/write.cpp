#include "engine/engine.hpp"
#include "engine/file_type.hpp"
#include "operations/audio_source.hpp"
#include "operations/operations.hpp"
#include "operations/record_mapping.hpp"

namespace tagsmith {

OpResult<MaybeBytes> writeRecord(const AudioSource& source, const ApiAudioTags& record) {
  TRY_ASSIGN(SaveStreams streams, SaveStreams::open(source));
  TRY_ASSIGN(TaggedAudioFile file, parseAudioFile(streams.parse()));
  if (primaryTag(file) == nullptr) insertTag(file, GenericTag(primaryTagFormat(file.type)));
  GenericTag* tag = primaryTag(file);
  if (tag == nullptr) return fail(std::string("Failed to get primary tag after been added"));
  applyRecordToTag(record, *tag);
  auto saved = saveTags(file, streams.target(), WriteSettings{});
  if (!saved) return fail("Failed to write audio to buffer: " + saved.error().text());
  return streams.finish();
}

OpResult<MaybeBytes> clearPrimaryTag(const AudioSource& source) {
  TRY_ASSIGN(SaveStreams streams, SaveStreams::open(source));
  TRY_ASSIGN(TaggedAudioFile file, parseAudioFile(streams.parse()));
  // The existing primary tag, if any, is dropped with everything it holds.
  insertTag(file, GenericTag(primaryTagFormat(file.type)));
  auto saved = saveTags(file, streams.target(), WriteSettings{});
  if (!saved) return fail("Failed to write audio file: " + saved.error().text());
  return streams.finish();
}

}  // namespace tagsmith
