#include "operations/whole_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "engine/error.hpp"

namespace tagsmith {
namespace {

constexpr std::string_view kNulInPath = "file name contained an unexpected NUL byte";
constexpr std::string_view kZeroWrite = "failed to write whole buffer";
constexpr size_t kReadChunk = size_t(1) << 16;
// Only a plausible size is taken as a hint for the first allocation; the read decides.
constexpr off_t kLargestSizeHint = off_t(1) << 30;
// Leaves room for the prefix and suffix of the temporary name within NAME_MAX.
constexpr size_t kTempBaseLength = 200;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&&) = delete;

  bool valid() const { return fd_ >= 0; }
  int get() const { return fd_; }
  // Closes now; the errno of a failed close, or 0.
  int close() {
    const int result = ::close(std::exchange(fd_, -1));
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

bool hasNul(const std::string& path) {
  return path.find('\0') != std::string::npos;
}

Failure<std::string> osFailure(int error) {
  return fail(osErrorText(error));
}

IoResultVoid writeAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return osFailure(errno);
    }
    if (written == 0) return fail(std::string(kZeroWrite));
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  return {};
}

IoResultVoid rewriteInPlace(Descriptor& target, std::span<const uint8_t> bytes) {
  if (::ftruncate(target.get(), 0) != 0) return osFailure(errno);
  if (::lseek(target.get(), 0, SEEK_SET) != 0) return osFailure(errno);
  TRY(writeAll(target.get(), bytes));
  if (const int error = target.close(); error != 0) return osFailure(error);
  return {};
}

// The file a path finally names, through every symbolic link, when it is still the open one.
std::optional<std::string> resolvedTarget(const std::string& path, const struct stat& opened) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  struct stat named;
  if (::stat(resolved.get(), &named) != 0) return std::nullopt;
  if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) return std::nullopt;
  return std::string(resolved.get());
}

// A new file beside the target, removed again unless it was renamed into place.
class SiblingFile {
 public:
  static Result<SiblingFile, int> create(const std::string& target) {
    const size_t slash = target.rfind('/');
    const std::string directory = slash == 0 ? "/" : target.substr(0, slash);
    const std::string base = target.substr(slash + 1, kTempBaseLength);
    std::string name = (slash == 0 ? std::string() : directory) + "/." + base + ".XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return fail(errno);
    return SiblingFile(Descriptor(fd), std::move(name), directory);
  }
  SiblingFile(SiblingFile&& other) noexcept
      : fd_(std::move(other.fd_)),
        name_(std::exchange(other.name_, std::string())),
        directory_(std::move(other.directory_)) {}
  SiblingFile& operator=(SiblingFile&&) = delete;
  ~SiblingFile() {
    if (!name_.empty()) ::unlink(name_.c_str());
  }

  Descriptor& descriptor() { return fd_; }
  const std::string& name() const { return name_; }
  const std::string& directory() const { return directory_; }
  void keep() { name_.clear(); }

 private:
  SiblingFile(Descriptor fd, std::string name, std::string directory)
      : fd_(std::move(fd)), name_(std::move(name)), directory_(std::move(directory)) {}
  Descriptor fd_;
  std::string name_;
  std::string directory_;
};

bool directoryRefusesNewFiles(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

// Makes the rename itself durable; a file system that cannot sync a directory loses nothing.
void syncDirectory(const std::string& directory) {
  Descriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

}  // namespace

IoResultBytes readWholeFile(const std::string& path) {
  if (hasNul(path)) return fail(std::string(kNulInPath));
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return osFailure(errno);
  std::vector<uint8_t> bytes;
  struct stat st;
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      st.st_size <= kLargestSizeHint) {
    // One byte more than the size, so the read that finds the end needs no growth.
    bytes.reserve(static_cast<size_t>(st.st_size) + 1);
  }
  while (true) {
    const size_t filled = bytes.size();
    // Reads into the room already reserved first; only a file that outgrows it asks for more.
    const size_t spare = bytes.capacity() - filled;
    const size_t room = spare > 0 ? spare : kReadChunk;
    bytes.resize(filled + room);
    const ssize_t count = ::read(fd.get(), bytes.data() + filled, room);
    if (count < 0) {
      bytes.resize(filled);
      if (errno == EINTR) continue;
      return osFailure(errno);
    }
    bytes.resize(filled + static_cast<size_t>(count));
    if (count == 0) break;
  }
  return bytes;
}

IoResultVoid replaceFileContents(const std::string& path, std::span<const uint8_t> bytes) {
  if (hasNul(path)) return fail(std::string(kNulInPath));
  Descriptor target(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (!target.valid()) return osFailure(errno);
  struct stat st;
  if (::fstat(target.get(), &st) != 0) return osFailure(errno);
  // A rename would split hard links and cannot replace a device or a pipe.
  if (!S_ISREG(st.st_mode) || st.st_nlink > 1) return rewriteInPlace(target, bytes);
  const std::optional<std::string> resolved = resolvedTarget(path, st);
  if (!resolved) return rewriteInPlace(target, bytes);

  auto created = SiblingFile::create(*resolved);
  if (!created) {
    if (directoryRefusesNewFiles(created.error())) return rewriteInPlace(target, bytes);
    return osFailure(created.error());
  }
  SiblingFile sibling = std::move(created).value();
  const int fd = sibling.descriptor().get();
  // The new file's owner is not simply this process's: a set-group-ID directory hands down its
  // group. A replacement that cannot be given the old owner would change it: keep the file
  // itself instead.
  struct stat fresh;
  if (::fstat(fd, &fresh) != 0) return osFailure(errno);
  if ((fresh.st_uid != st.st_uid || fresh.st_gid != st.st_gid) &&
      ::fchown(fd, st.st_uid, st.st_gid) != 0) {
    return rewriteInPlace(target, bytes);
  }
  TRY(writeAll(fd, bytes));
  if (::fchmod(fd, st.st_mode & 07777) != 0) return osFailure(errno);
  if (::fsync(fd) != 0) return osFailure(errno);
  if (const int error = sibling.descriptor().close(); error != 0) return osFailure(error);
  if (::rename(sibling.name().c_str(), resolved->c_str()) != 0) {
    // A file that is itself a mount point (a bind-mounted file) cannot be renamed over.
    if (errno == EBUSY) return rewriteInPlace(target, bytes);
    return osFailure(errno);
  }
  sibling.keep();
  syncDirectory(sibling.directory());
  return {};
}

}  // namespace tagsmith
