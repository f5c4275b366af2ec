#include "operations/audio_source.hpp"

#include <cerrno>

#include "engine/file_commit.hpp"
#include "engine/file_type.hpp"
#include "operations/record_mapping.hpp"

namespace tagsmith {
namespace {

// What a save by path keeps of its new bytes in memory; the rest waits in a temporary file.
constexpr uint64_t kHeldInMemory = uint64_t(8) << 20;

}  // namespace

OpResult<std::unique_ptr<Stream>> openParseStream(const AudioSource& source) {
  if (const auto* path = std::get_if<PathSource>(&source)) {
    auto file = FileStream::open(path->path, FileStream::Mode::ReadOnly);
    if (!file) return fail("Failed to open file: " + file.error().text());
    return std::unique_ptr<Stream>(std::move(file).value());
  }
  return std::unique_ptr<Stream>(std::make_unique<SpanStream>(std::get<BytesSource>(source).bytes));
}

EngineResult<SaveSession> SaveSession::openPath(const std::string& path, bool writableNow) {
  SaveSession session;
  session.path_ = path;
  TRY_ASSIGN(std::unique_ptr<FileStream> file, FileStream::open(path, FileStream::Mode::ReadOnly));
  if (file->isDirectory()) return fail(EngineError::io(EISDIR));
  session.file_ = file.get();
  session.parse_ = std::move(file);
  if (writableNow) TRY(session.makeWritable());
  TRY_ASSIGN(EditOverlay overlay, EditOverlay::over(*session.parse_));
  session.target_ = std::make_unique<EditOverlay>(std::move(overlay));
  session.target_->spillBeyond(kHeldInMemory);
  return session;
}

EngineResult<SaveSession> SaveSession::openBytes(std::span<const uint8_t> bytes) {
  SaveSession session;
  session.parse_ = std::make_unique<SpanStream>(bytes);
  TRY_ASSIGN(EditOverlay overlay, EditOverlay::over(*session.parse_));
  session.target_ = std::make_unique<EditOverlay>(std::move(overlay));
  return session;
}

EngineResult<void> SaveSession::makeWritable() {
  if (file_ == nullptr || writable_ != nullptr) return {};
  TRY_ASSIGN(writable_, FileStream::open(path_, FileStream::Mode::ReadWrite));
  return {};
}

EngineResult<MaybeBytes> SaveSession::finish() {
  if (file_ == nullptr) {
    TRY_ASSIGN(std::vector<uint8_t> bytes, target_->materialize());
    return MaybeBytes(std::move(bytes));
  }
  TRY(makeWritable());
  CommitTarget commit{path_, file_->descriptor(), writable_->descriptor(), file_->opened()};
  TRY(commitEdits(commit, *target_));
  return MaybeBytes();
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
