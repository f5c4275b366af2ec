#include "operations/audio_source.hpp"

#include "engine/file_type.hpp"

namespace tagsmith {
namespace {

OpResult<std::unique_ptr<Stream>> openFile(const std::string& path, FileStream::Mode mode) {
  auto file = FileStream::open(path, mode);
  if (!file) return fail("Failed to open file: " + file.error().text());
  return std::unique_ptr<Stream>(std::move(file).value());
}

std::unique_ptr<MemoryStream> copyOf(std::span<const uint8_t> bytes) {
  return std::make_unique<MemoryStream>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

}  // namespace

OpResult<std::unique_ptr<Stream>> openParseStream(const AudioSource& source) {
  if (const auto* path = std::get_if<PathSource>(&source)) {
    return openFile(path->path, FileStream::Mode::ReadOnly);
  }
  return std::unique_ptr<Stream>(copyOf(std::get<BytesSource>(source).bytes));
}

OpResult<SaveStreams> SaveStreams::open(const AudioSource& source) {
  SaveStreams streams;
  if (const auto* path = std::get_if<PathSource>(&source)) {
    TRY_ASSIGN(streams.parse_, openFile(path->path, FileStream::Mode::ReadOnly));
    TRY_ASSIGN(streams.target_, openFile(path->path, FileStream::Mode::ReadWrite));
    return streams;
  }
  const auto bytes = std::get<BytesSource>(source).bytes;
  streams.parse_ = copyOf(bytes);
  auto output = copyOf(bytes);
  streams.output_ = output.get();
  streams.target_ = std::move(output);
  return streams;
}

MaybeBytes SaveStreams::finish() {
  if (output_ == nullptr) return std::nullopt;
  return output_->release();
}

OpResult<TaggedAudioFile> parseAudioFile(Stream& stream) {
  auto type = detectFileType(stream);
  if (!type) return fail(std::string("Failed to guess file type"));
  auto file = readTaggedFile(stream, *type);
  if (!file) return fail(std::string("Failed to read audio file"));
  return std::move(file).value();
}

}  // namespace tagsmith
