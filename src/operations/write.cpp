#include "engine/engine.hpp"
#include "engine/file_type.hpp"
#include "operations/audio_source.hpp"
#include "operations/operations.hpp"

namespace tagsmith {
namespace {

OpResult<SaveSession> openSession(const AudioSource& source) {
  if (const auto* path = std::get_if<PathSource>(&source)) {
    auto session = SaveSession::openPath(path->path, /*writableNow=*/true);
    if (!session) return fail("Failed to open file: " + session.error().text());
    return std::move(session).value();
  }
  auto session = SaveSession::openBytes(std::get<BytesSource>(source).bytes);
  if (!session) return fail("Failed to read audio file");
  return std::move(session).value();
}

}  // namespace

OpResult<MaybeBytes> writeRecord(const AudioSource& source, const ApiAudioTags& record) {
  for (int attempt = 1;; ++attempt) {
    TRY_ASSIGN(SaveSession session, openSession(source));
    TRY(saveRecord(session, record));
    auto finished = session.finish();
    if (finished) return std::move(finished).value();
    if (!startsOver(finished.error(), attempt)) {
      return fail("Failed to write audio to buffer: " + finished.error().text());
    }
  }
}

OpResult<MaybeBytes> clearPrimaryTag(const AudioSource& source) {
  for (int attempt = 1;; ++attempt) {
    TRY_ASSIGN(SaveSession session, openSession(source));
    TRY_ASSIGN(TaggedAudioFile file, parseAudioFile(session.parse()));
    // The existing primary tag, if any, is dropped with everything it holds.
    insertTag(file, GenericTag(primaryTagFormat(file.type)));
    auto saved = saveTags(file, session.target(), WriteSettings{});
    if (!saved) return fail("Failed to write audio file: " + saved.error().text());
    auto finished = session.finish();
    if (finished) return std::move(finished).value();
    if (!startsOver(finished.error(), attempt)) {
      return fail("Failed to write audio file: " + finished.error().text());
    }
  }
}

}  // namespace tagsmith
