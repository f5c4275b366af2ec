#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "engine/io/edit_overlay.hpp"
#include "engine/io/large_blocks.hpp"
#include "engine/io/stream.hpp"
#include "operations/operations.hpp"

namespace tagsmith {

using MaybeBytes = std::optional<FileBytes>;

// A file opened read-only to be parsed; one that a killed rewrite left half moved is put back
// first.
EngineResult<std::unique_ptr<FileStream>> openFileForReading(const std::string& path);

// The stream a source is parsed from: the file opened read-only, or a read-only view of the bytes
// that copies out what each read asks for and never reads past them.
OpResult<std::unique_ptr<Stream>> openParseStream(const AudioSource& source);

// A source opened for a save: the stream it is parsed from and an overlay over that stream that
// the save goes into. Nothing reaches the file or the caller before finish().
class SaveSession {
 public:
  // A path is opened read-only, and read-write as well unless the caller asks for that later
  // (makeWritable). The errors are the I/O texts; a directory fails with EISDIR. The session
  // holds the file's save lock until it goes (see lockForSave).
  static EngineResult<SaveSession> openPath(const std::string& path, bool writableNow);
  static EngineResult<SaveSession> openBytes(std::span<const uint8_t> bytes);

  Stream& parse() { return *parse_; }
  Stream& target() { return *target_; }
  EngineResult<void> makeWritable();
  // For bytes, the saved content as one new array; for a path, the saved content committed to
  // the file (see commitEdits) and nothing.
  EngineResult<MaybeBytes> finish();

 private:
  SaveSession() = default;
  std::string path_;
  std::unique_ptr<Stream> parse_;
  FileStream* file_ = nullptr;
  std::unique_ptr<FileStream> writable_;
  std::unique_ptr<EditOverlay> target_;
};

// How many times a save by path is made, from the file as it then is, when at its commit it finds
// the file replaced or changed by someone else since it parsed it.
inline constexpr int kSaveAttempts = 3;
// Whether a save that failed so (on its attempt-th try) starts over.
bool startsOver(const EngineError& error, int attempt);

// Makes a save until its commit holds: `open` gives a session, `save` fills it, and its commit
// either holds or, when it finds the file changed since it was parsed, the save starts over from
// the file as it then is (startsOver). Any other failure of the commit, or a change found on
// every try, fails with what `commitFailure` makes of the engine's error.
template <class E, class Open, class Save, class CommitFailure>
Result<MaybeBytes, E> saveUntilCommittedWith(Open&& open, Save&& save,
                                             CommitFailure&& commitFailure) {
  for (int attempt = 1;; ++attempt) {
    TRY_ASSIGN(SaveSession session, open());
    TRY(save(session));
    auto finished = session.finish();
    if (finished) return std::move(finished).value();
    if (!startsOver(finished.error(), attempt)) return fail(commitFailure(finished.error()));
  }
}

// saveUntilCommittedWith whose commit fails with `commitPrefix` and the engine's text.
template <class Open, class Save>
OpResult<MaybeBytes> saveUntilCommitted(Open&& open, Save&& save, std::string_view commitPrefix) {
  return saveUntilCommittedWith<std::string>(
      std::forward<Open>(open), std::forward<Save>(save),
      [commitPrefix](const EngineError& error) { return std::string(commitPrefix) + error.text(); });
}

// Detects the type and parses the whole stream, with the operations' fixed failure texts.
OpResult<TaggedAudioFile> parseAudioFile(Stream& stream);
// readRecord on a stream already open.
OpResult<ApiAudioTags> readRecordFrom(Stream& stream);

// Parses the session's source, merges the record into its primary tag (added when missing) and
// saves into the session's target, with writeRecord's messages.
OpResult<void> saveRecord(SaveSession& session, const ApiAudioTags& record);

}  // namespace tagsmith
