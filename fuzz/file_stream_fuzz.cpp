#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/file_type.hpp"
#include "engine/io/edit_overlay.hpp"
#include "engine/io/stream.hpp"
#include "fuzz_check.hpp"

using namespace tagsmith;

namespace {

// A file in memory (memfd) that holds the bytes, opened by path as a FileStream.
class MemoryFile {
 public:
  explicit MemoryFile(const std::vector<uint8_t>& bytes)
      : fd_(memfd_create("file_stream_fuzz", MFD_CLOEXEC)) {
    fuzz::check(fd_ >= 0, "a memory file can be made");
    size_t written = 0;
    while (written < bytes.size()) {
      ssize_t put = ::write(fd_, bytes.data() + written, bytes.size() - written);
      fuzz::check(put > 0, "a memory file takes the bytes");
      written += size_t(put);
    }
  }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

struct Outcome {
  std::optional<AudioFileType> type;
  std::string readError;
  size_t tags = 0;
  bool saved = false;
  std::string saveError;
  std::vector<uint8_t> savedBytes;
};

// Detects, reads and saves the read tags with a new title in the primary tag into an overlay over
// the stream, whose content is then read out whole.
Outcome readAndSave(Stream& stream) {
  Outcome outcome;
  auto type = detectFileType(stream);
  fuzz::check(type.ok(), "detection does not fail on a readable stream");
  outcome.type = *type;
  auto file = readTaggedFile(stream, *type);
  if (!file) {
    outcome.readError = file.error().text();
    return outcome;
  }
  outcome.tags = file->tags.size();
  GenericTag edited =
      primaryTag(*file) ? *primaryTag(*file) : GenericTag(primaryTagFormat(file->type));
  edited.setItemText(ItemId::Title, "fuzzed title");
  insertTag(*file, std::move(edited));
  auto overlay = EditOverlay::over(stream);
  fuzz::check(overlay.ok(), "an overlay is laid over any stream");
  auto saved = saveTags(*file, *overlay, WriteSettings{});
  outcome.saved = saved.ok();
  if (!saved) {
    outcome.saveError = saved.error().text();
    return outcome;
  }
  auto content = overlay->materialize();
  fuzz::check(content.ok(), "a saved overlay reads out whole");
  outcome.savedBytes = std::move(content).value();
  return outcome;
}

}  // namespace

// The file stream against the memory stream: detection, a read and a save over a FileStream of a
// file holding the input give the same outcome and the same saved bytes as over a MemoryStream, so
// the positional reads on a descriptor and the blocks they keep behave as the memory stream does.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  MemoryStream memory(bytes);
  Outcome inMemory = readAndSave(memory);

  MemoryFile file(bytes);
  auto stream = FileStream::open(file.path(), FileStream::Mode::ReadOnly);
  fuzz::check(stream.ok(), "a memory file opens by path");
  Outcome onDisk = readAndSave(**stream);

  fuzz::check(onDisk.type == inMemory.type, "both streams detect the same type");
  fuzz::check(onDisk.readError == inMemory.readError && onDisk.tags == inMemory.tags,
              "both streams read the same", onDisk.readError + " / " + inMemory.readError);
  fuzz::check(onDisk.saved == inMemory.saved && onDisk.saveError == inMemory.saveError,
              "both streams save alike", onDisk.saveError + " / " + inMemory.saveError);
  fuzz::check(onDisk.savedBytes == inMemory.savedBytes, "both streams save the same bytes");
  return 0;
}
