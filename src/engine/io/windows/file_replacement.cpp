#ifdef _WIN32

#include "engine/io/file_replacement.hpp"

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "engine/io/save_lock.hpp"
#include "engine/platform/platform.hpp"

// The commit's new file on Windows: named beside the old one by path (there are no directory
// descriptors and no unnamed files), held without FILE_SHARE_DELETE while it is written, and put
// in the old one's place by ReplaceFileW, which keeps the old file's ACL, attributes and
// alternate data streams.
namespace tagsmith {
namespace {

constexpr size_t kTempBaseLength = 200;
constexpr std::string_view kTempMarker = ".tagsmith-";
constexpr int kTempNames = 8;

// "<directory>\" (with its separator, or empty) and "<name>" of a path; either slash separates.
std::pair<std::string, std::string> splitPath(const std::string& path) {
  const size_t last = path.find_last_of("/\\");
  if (last == std::string::npos) return {std::string(), path};
  return {path.substr(0, last + 1), path.substr(last + 1)};
}

std::string tempPath(const std::string& path, int index) {
  auto [directory, name] = splitPath(path);
  std::string out = directory;
  out.push_back('.');
  out.append(name, 0, std::min(name.size(), kTempBaseLength));
  out.append(kTempMarker);
  out.push_back(char('0' + index));
  return out;
}

// A new file a save still holds cannot be removed; what can be is what a killed save left.
void removeStaleTemps(const std::string& path) {
  for (int index = 0; index < kTempNames; ++index) {
    (void)platform::removeFile(tempPath(path, index).c_str());
  }
}

class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() {
    fd_ = Descriptor();
    if (!path_.empty()) (void)platform::removeFile(path_.c_str());
  }

  // 0, or the error of the creation.
  int create(const std::string& target) {
    for (int index = 0; index < kTempNames; ++index) {
      std::string path = tempPath(target, index);
      const int fd = platform::createNewFile(path.c_str());
      if (fd >= 0) {
        fd_ = Descriptor(fd);
        path_ = std::move(path);
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  int get() const { return fd_.get(); }
  // Closed, so that the replace may move it.
  void close() { fd_ = Descriptor(); }

  int replace(const std::string& target) {
    if (platform::replaceFile(path_.c_str(), target.c_str()) != 0) return errno;
    path_.clear();
    return 0;
  }

 private:
  Descriptor fd_;
  std::string path_;
};

}  // namespace

void removeStaleTempsOf(FileIo&, const std::string& path, const struct stat&) {
  removeStaleTemps(path);
}

EngineResult<Replacement> replaceByNewFile(FileIo& io, const CommitTarget& target,
                                           const EditOverlay& edits, const struct stat& current) {
  // A replace would split hard links and cannot replace anything but a regular file. There is no
  // rewrite over the file itself to fall back on here: such a save fails, the file untouched.
  if (!S_ISREG(current.st_mode)) return fail(EngineError::io(EINVAL));
  if (platform::infoOf(target.source, current).links > 1) return fail(EngineError::io(EMLINK));
  removeStaleTemps(target.path);
  NewFile created;
  if (int error = created.create(target.path); error != 0) return fail(EngineError::io(error));
  const int fd = created.get();
  TRY(checkFileSizeLimit(edits.size()));
  TRY(reserveSpace(io, fd, 0, 0, edits.size()));
  TRY(writeContentTo(io, target, edits, fd));
  // Before the replace, so that a power cut never leaves the name to a file whose data was not
  // yet written out.
  if (io.fsync(fd) != 0) return fail(EngineError::io(errno));
  created.close();

  struct stat now;
  if (io.fstat(target.source, &now) != 0) return fail(EngineError::io(errno));
  if (!(FileIdentity::of(target.source, now) == target.parsed)) return fail(fileChangedError());
  TRY_ASSIGN(bool named, pathNamesFile(target.path, target.parsed));
  if (!named) return fail(fileChangedError());
  if (int error = created.replace(target.path); error != 0) return fail(EngineError::io(error));
  return Replacement::Done;
}

}  // namespace tagsmith

#endif
