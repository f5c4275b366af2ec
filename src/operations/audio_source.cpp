#include "operations/audio_source.hpp"

#include <cerrno>

#include "engine/file_type.hpp"
#include "engine/io/file_commit.hpp"
#include "engine/io/rewrite_journal.hpp"
#include "engine/io/save_lock.hpp"
#include "operations/record_mapping.hpp"

namespace tagsmith {
namespace {

// What a save by path keeps of its new bytes in memory; the rest waits in a temporary file.
constexpr uint64_t kHeldInMemory = uint64_t(8) << 20;

// How often a save opens its file again because the file it locked was replaced meanwhile. Each
// time another save of the file has committed first, so this is how many saves of one file a save
// waits behind before it gives up.
constexpr int kMostReopens = 64;

}  // namespace

EngineResult<std::unique_ptr<FileStream>> openFileForReading(const std::string& path) {
  TRY_ASSIGN(std::unique_ptr<FileStream> file, FileStream::open(path, FileStream::Mode::ReadOnly));
  auto restored = recoverInterruptedRewrite(systemFileIo(), path, file->opened(), false);
  if (restored && *restored && !file->refresh()) return fail(EngineError::io(EIO));
  return file;
}

OpResult<std::unique_ptr<Stream>> openParseStream(const AudioSource& source) {
  if (const auto* path = std::get_if<PathSource>(&source)) {
    auto file = openFileForReading(path->path);
    if (!file) return fail("Failed to open file: " + file.error().text());
    return std::unique_ptr<Stream>(std::move(file).value());
  }
  return std::unique_ptr<Stream>(std::make_unique<SpanStream>(std::get<BytesSource>(source).bytes));
}

EngineResult<SaveSession> SaveSession::openPath(const std::string& path, bool writableNow) {
  for (int reopened = 0;; ++reopened) {
    SaveSession session;
    session.path_ = path;
    TRY_ASSIGN(std::unique_ptr<FileStream> file,
               FileStream::open(path, FileStream::Mode::ReadOnly));
    if (file->isDirectory()) return fail(EngineError::io(EISDIR));
    session.file_ = file.get();
    session.parse_ = std::move(file);
    // The lock is taken before anything is read. A save that waited for it while another one
    // renamed a new file over this one holds the lock of a file the path no longer names, and
    // starts over from the new one.
    int lockError = lockForSave(systemFileIo(), session.file_->descriptor());
    // NFS gives an exclusive lock only to a descriptor open for writing.
    if (lockError == EBADF && session.makeWritable()) {
      lockError = lockForSave(systemFileIo(), session.writable_->descriptor());
    }
    TRY_ASSIGN(bool named, pathNamesFile(path, session.file_->opened()));
    if (!named) {
      if (reopened < kMostReopens) continue;
      return fail(fileChangedError());
    }
    TRY(session.file_->refresh());
    TRY_ASSIGN(bool restored, recoverInterruptedRewrite(systemFileIo(), path,
                                                        session.file_->opened(), lockError == 0));
    if (restored) TRY(session.file_->refresh());
    if (writableNow) TRY(session.makeWritable());
    TRY_ASSIGN(EditOverlay overlay, EditOverlay::over(*session.parse_));
    session.target_ = std::make_unique<EditOverlay>(std::move(overlay));
    session.target_->spillBeyond(kHeldInMemory);
    return session;
  }
}

EngineResult<SaveSession> SaveSession::openBytes(std::span<const uint8_t> bytes) {
  SaveSession session;
  session.parse_ = std::make_unique<SpanStream>(bytes);
  TRY_ASSIGN(EditOverlay overlay, EditOverlay::over(*session.parse_));
  session.target_ = std::make_unique<EditOverlay>(std::move(overlay));
  return session;
}

// Does nothing for bytes or when the writable handle already exists, so finish() can call it
// whatever openPath was asked for.
EngineResult<void> SaveSession::makeWritable() {
  if (file_ == nullptr || writable_ != nullptr) return {};
  TRY_ASSIGN(writable_, FileStream::open(path_, FileStream::Mode::ReadWrite));
  return {};
}

EngineResult<MaybeBytes> SaveSession::finish() {
  if (file_ == nullptr) {
    if (target_->size() > EditOverlay::kMaxMaterialized) return fail(EngineError::tooMuchData());
    FileBytes bytes(static_cast<size_t>(target_->size()));
    TRY(target_->materializeInto(bytes));
    return MaybeBytes(std::move(bytes));
  }
  TRY(makeWritable());
  CommitTarget commit{path_, file_->descriptor(), writable_->descriptor(), file_->opened()};
  TRY(commitEdits(commit, *target_));
  return MaybeBytes();
}

bool startsOver(const EngineError& error, int attempt) {
  return attempt < kSaveAttempts && isFileChanged(error);
}

OpResult<TaggedAudioFile> parseAudioFile(Stream& stream) {
  auto type = detectFileType(stream);
  if (!type) return fail(std::string("Failed to guess file type"));
  auto file = readTaggedFile(stream, *type);
  if (!file) return fail(std::string("Failed to read audio file"));
  return std::move(file).value();
}

OpResult<void> saveRecord(SaveSession& session, const ApiAudioTags& record) {
  TRY_ASSIGN(TaggedAudioFile file, parseAudioFile(session.parse()));
  if (primaryTag(file) == nullptr) insertTag(file, GenericTag(primaryTagFormat(file.type)));
  GenericTag* tag = primaryTag(file);
  if (tag == nullptr) return fail(std::string("Failed to get primary tag after been added"));
  applyRecordToTag(record, *tag);
  if (auto over = recordLimitError(*tag)) return fail("Failed to write audio to buffer: " + *over);
  auto saved = saveTags(file, session.target(), WriteSettings{});
  if (!saved) return fail("Failed to write audio to buffer: " + saved.error().text());
  return {};
}

}  // namespace tagsmith
