#include <cerrno>

#include "engine/io/stream.hpp"
#include "operations/audio_source.hpp"
#include "operations/operations.hpp"

namespace tagsmith {
namespace {

ApiAudioTags coverRecord(std::span<const uint8_t> picture) {
  ApiAudioTags record;
  record.image = ApiImage{std::vector<uint8_t>(picture.begin(), picture.end()),
                          ApiAudioImageType::CoverFront, std::nullopt, std::nullopt};
  return record;
}

}  // namespace

OpResult<std::optional<std::vector<uint8_t>>> readCoverImage(std::span<const uint8_t> audio) {
  TRY_ASSIGN(ApiAudioTags record, readRecord(BytesSource{audio}));
  if (!record.image) return std::optional<std::vector<uint8_t>>();
  return std::optional<std::vector<uint8_t>>(std::move(record.image->data));
}

OpResult<FileBytes> writeCoverImage(std::span<const uint8_t> audio,
                                    std::span<const uint8_t> picture) {
  auto written = writeRecord(BytesSource{audio}, coverRecord(picture));
  if (!written) return fail("Failed to write cover image to buffer: " + written.error());
  return std::move(*written.value());
}

// The file is parsed where it lies rather than loaded whole, as the tag reads by path are, so
// that only its tags are held in memory, whatever the size of the file.
OpResult<std::optional<std::vector<uint8_t>>> readCoverImageFromFile(const std::string& path) {
  auto file = openFileForReading(path);
  if (!file) return fail("Failed to read file: " + file.error().text());
  if ((*file)->isDirectory()) return fail("Failed to read file: " + EngineError::io(EISDIR).text());
  TRY_ASSIGN(ApiAudioTags record, readRecordFrom(**file));
  if (!record.image) return std::optional<std::vector<uint8_t>>();
  return std::optional<std::vector<uint8_t>>(std::move(record.image->data));
}

// The file is parsed where it lies as well, and the save is committed by the same machinery as
// every tag save: in place where the new tag fits, else a new file renamed over the old one.
OpResult<void> writeCoverImageToFile(const std::string& path, std::span<const uint8_t> picture) {
  auto open = [&]() -> OpResult<SaveSession> {
    auto opened = SaveSession::openPath(path, /*writableNow=*/false);
    if (!opened) return fail("Failed to read file: " + opened.error().text());
    return std::move(opened).value();
  };
  auto save = [&](SaveSession& session) -> OpResult<void> {
    auto saved = saveRecord(session, coverRecord(picture));
    if (!saved) return fail("Failed to write cover image to buffer: " + saved.error());
    return {};
  };
  TRY(saveUntilCommitted(open, save, "Failed to write file: "));
  return {};
}

}  // namespace tagsmith
