#include "operations/audio_source.hpp"
#include "operations/operations.hpp"
#include "operations/whole_file.hpp"

namespace tagsmith {

OpResult<MaybeBytes> readCoverImage(std::span<const uint8_t> audio) {
  TRY_ASSIGN(ApiAudioTags record, readRecord(BytesSource{audio}));
  if (!record.image) return MaybeBytes();
  return MaybeBytes(std::move(record.image->data));
}

OpResult<std::vector<uint8_t>> writeCoverImage(std::span<const uint8_t> audio,
                                               std::span<const uint8_t> picture) {
  ApiAudioTags record;
  record.image = ApiImage{std::vector<uint8_t>(picture.begin(), picture.end()),
                          ApiAudioImageType::CoverFront, std::nullopt, std::nullopt};
  auto written = writeRecord(BytesSource{audio}, record);
  if (!written) return fail("Failed to write cover image to buffer: " + written.error());
  return std::move(*written.value());
}

OpResult<MaybeBytes> readCoverImageFromFile(const std::string& path) {
  auto audio = readWholeFile(path);
  if (!audio) return fail("Failed to read file: " + audio.error());
  return readCoverImage(audio.value());
}

OpResult<void> writeCoverImageToFile(const std::string& path, std::span<const uint8_t> picture) {
  auto audio = readWholeFile(path);
  if (!audio) return fail("Failed to read file: " + audio.error());
  TRY_ASSIGN(const std::vector<uint8_t> updated, writeCoverImage(audio.value(), picture));
  // Only the new bytes are needed from here on; the loaded copy is freed before the rewrite.
  audio.value() = {};
  auto replaced = replaceFileContents(path, updated);
  if (!replaced) return fail("Failed to write file: " + replaced.error());
  return {};
}

}  // namespace tagsmith
