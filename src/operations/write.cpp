/*
 * Saves a full tag record, or swaps the primary tag for an empty one, by giving saveUntilCommitted
 * one callable that opens a session on the source and another that edits it.
 */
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
  // Anything but a path must hold bytes here: std::get throws on another alternative, so a new
  // kind of source needs its own branch above.
  auto session = SaveSession::openBytes(std::get<BytesSource>(source).bytes);
  if (!session) return fail("Failed to read audio file");
  return std::move(session).value();
}

}  // namespace

OpResult<MaybeBytes> writeRecord(const AudioSource& source, const ApiAudioTags& record) {
  // The lambdas capture by reference, so they must not outlive this call.
  return saveUntilCommitted([&] { return openSession(source); },
                            [&](SaveSession& session) { return saveRecord(session, record); },
                            "Failed to write audio to buffer: ");
}

OpResult<MaybeBytes> clearPrimaryTag(const AudioSource& source) {
  // The return type is spelled out because `return {}` gives nothing to deduce it from.
  auto clear = [](SaveSession& session) -> OpResult<void> {
    // Parsing comes first, since the parsed type decides the empty tag's format.
    TRY_ASSIGN(TaggedAudioFile file, parseAudioFile(session.parse()));
    // The existing primary tag, if any, is dropped with everything it holds.
    insertTag(file, GenericTag(primaryTagFormat(file.type)));
    auto saved = saveTags(file, session.target(), WriteSettings{});
    if (!saved) return fail("Failed to write audio file: " + saved.error().text());
    return {};
  };
  return saveUntilCommitted([&] { return openSession(source); }, clear,
                            "Failed to write audio file: ");
}

}  // namespace tagsmith
