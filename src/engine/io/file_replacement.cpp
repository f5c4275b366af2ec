#include "engine/io/file_replacement.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/platform.hpp"

namespace tagsmith {
namespace {

using Extent = EditOverlay::Extent;
using ExtentKind = EditOverlay::ExtentKind;

// Leaves room for the prefix and suffix of the temporary name within NAME_MAX.
constexpr size_t kTempBaseLength = 200;
constexpr std::string_view kTempMarker = ".tagsmith-";
// An empty temporary file this young may belong to a save that has not yet locked it.
constexpr int64_t kFreshSeconds = 60;

// The directory (open) and "<name>" of the file a path finally names, through every symbolic
// link, when that is still the open file.
struct Location {
  Descriptor directory;
  std::string name;
};

bool isFile(const struct stat& named, const struct stat& opened) {
  return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

std::optional<Location> locateIn(const std::string& directory, std::string name,
                                 const struct stat& opened) {
  Descriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return std::nullopt;
  struct stat named;
  if (::fstatat(dir.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !isFile(named, opened)) {
    return std::nullopt;
  }
  return Location{std::move(dir), std::move(name)};
}

std::optional<Location> locate(const std::string& path, const struct stat& opened) {
  // Mostly the path's last name is the file itself, in the directory the rest of it names.
  const size_t last = path.rfind('/');
  const std::string name = last == std::string::npos ? path : path.substr(last + 1);
  if (!name.empty() && name != "." && name != "..") {
    const std::string directory = last == std::string::npos ? std::string(".")
                                  : last == 0               ? std::string("/")
                                                            : path.substr(0, last);
    if (auto found = locateIn(directory, name, opened)) return found;
  }
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  std::string full(resolved.get());
  size_t slash = full.rfind('/');
  return locateIn(slash == 0 ? "/" : full.substr(0, slash), full.substr(slash + 1), opened);
}

// The names a save gives its new file beside "<name>": a fixed one and a few alternatives for
// saves of the same file that run at the same time. A save that finds them all in use fails.
constexpr int kTempNames = 8;

std::string tempName(const std::string& name, int index) {
  std::string out(1, '.');
  out.append(name, 0, std::min(name.size(), kTempBaseLength));
  out.append(kTempMarker);
  out.push_back(char('0' + index));
  return out;
}

bool refusesNewFiles(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

int lockHeld(FileIo& io, int fd) {
  int rc;
  do {
    rc = io.flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// Temporary files of our naming for this file that no save holds locked are what a killed save
// left behind: they go. Only the few names a save can use are looked at, never the whole
// directory.
void removeStaleTemps(FileIo& io, int directory, const std::string& name) {
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  for (int index = 0; index < kTempNames; ++index) {
    const std::string candidate = tempName(name, index);
    Descriptor fd(io.openAt(directory, candidate.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0));
    if (!fd.valid()) continue;
    struct stat held;
    if (io.fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
    // An empty file this young may belong to a save that has not locked it yet: the lock is not
    // even tried, so that save gets it.
    if (held.st_size == 0 && now - platform::timesOf(held).changedSeconds < kFreshSeconds) continue;
    if (io.flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    struct stat named;
    if (::fstatat(directory, candidate.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_ino != held.st_ino || named.st_dev != held.st_dev) {
      continue;
    }
    io.unlinkAt(directory, candidate.c_str());
  }
}

// The new file: unnamed where the file system allows (nothing is left if the process dies), else
// given the first free tempName(). Either way it is locked while the save holds it, so that a
// later save does not take it for a stale one.
class NewFile {
 public:
  NewFile(FileIo& io, int directory) : io_(io), directory_(directory) {}
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() {
    if (!name_.empty()) io_.unlinkAt(directory_, name_.c_str());
  }

  // 0, or the error of the creation.
  int create(const std::string& target) {
    int fd = io_.createUnnamed(directory_, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
      for (int index = 0; index < kTempNames && fd < 0; ++index) {
        std::string name = tempName(target, index);
        fd = io_.openAt(directory_, name.c_str(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
          name_ = std::move(name);
        } else if (errno != EEXIST) {
          break;
        }
      }
    }
    if (fd < 0) return errno;
    fd_ = Descriptor(fd);
    // A named file may for a moment be locked by another save looking for stale ones.
    lockHeld(io_, fd);
    return 0;
  }

  int get() const { return fd_.get(); }

  // Renames the file over the target; an unnamed file is first given a temporary name.
  int renameOver(const std::string& target) {
    if (name_.empty()) {
      for (int index = 0; index < kTempNames && name_.empty(); ++index) {
        std::string name = tempName(target, index);
        if (io_.nameUnnamed(fd_.get(), directory_, name.c_str()) == 0) {
          name_ = std::move(name);
        } else if (errno != EEXIST) {
          return errno;
        }
      }
      if (name_.empty()) return EEXIST;
    }
    if (io_.renameAt(directory_, name_.c_str(), directory_, target.c_str()) != 0) return errno;
    name_.clear();
    return 0;
  }

 private:
  FileIo& io_;
  int directory_;
  Descriptor fd_;
  std::string name_;
};

// The extended attributes of a file (ACLs among them), by name.
EngineResult<std::vector<std::string>> xattrNames(FileIo& io, int fd) {
  for (;;) {
    ssize_t size = io.listXattrs(fd, nullptr, 0);
    if (size < 0) {
      if (errno == ENOTSUP) return std::vector<std::string>();
      return fail(EngineError::io(errno));
    }
    std::vector<char> names(static_cast<size_t>(size));
    ssize_t got = io.listXattrs(fd, names.data(), names.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return fail(EngineError::io(errno));
    std::vector<std::string> out;
    for (size_t at = 0; at < size_t(got);) {
      std::string name(names.data() + at);
      at += name.size() + 1;
      if (!name.empty()) out.push_back(std::move(name));
    }
    return out;
  }
}

EngineResult<std::vector<uint8_t>> xattrValue(FileIo& io, int fd, const std::string& name) {
  for (;;) {
    ssize_t size = io.getXattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return fail(EngineError::io(errno));
    std::vector<uint8_t> value(static_cast<size_t>(size));
    ssize_t got = io.getXattr(fd, name.c_str(), value.data(), value.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return fail(EngineError::io(errno));
    value.resize(size_t(got));
    return value;
  }
}

// Gives the new file exactly the old file's extended attributes; false when it cannot have them.
EngineResult<bool> copyXattrs(FileIo& io, int from, int to) {
  TRY_ASSIGN(std::vector<std::string> names, xattrNames(io, from));
  TRY_ASSIGN(std::vector<std::string> inherited, xattrNames(io, to));
  for (const std::string& name : inherited) {
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    if (io.removeXattr(to, name.c_str()) != 0) return false;
  }
  for (const std::string& name : names) {
    TRY_ASSIGN(std::vector<uint8_t> value, xattrValue(io, from, name));
    // A value the new file already has (the security label of its directory, say) is left as
    // it is: setting it may need a privilege that keeping it does not.
    if (std::find(inherited.begin(), inherited.end(), name) != inherited.end()) {
      auto current = xattrValue(io, to, name);
      if (current && *current == value) continue;
    }
    if (io.setXattr(to, name.c_str(), value.data(), value.size()) != 0) return false;
  }
  return true;
}

}  // namespace

void removeStaleTempsOf(FileIo& io, const std::string& path, const struct stat& current) {
  std::optional<Location> location = locate(path, current);
  if (location) removeStaleTemps(io, location->directory.get(), location->name);
}

EngineResult<Replacement> replaceByNewFile(FileIo& io, const CommitTarget& target,
                                           const EditOverlay& edits, const struct stat& current) {
  // A rename would split hard links and cannot replace anything but a regular file.
  if (!S_ISREG(current.st_mode) || current.st_nlink > 1) return Replacement::NotPossible;
  std::optional<Location> location = locate(target.path, current);
  if (!location) return Replacement::NotPossible;
  const Descriptor& directory = location->directory;
  removeStaleTemps(io, directory.get(), location->name);

  NewFile created(io, directory.get());
  if (int error = created.create(location->name); error != 0) {
    if (refusesNewFiles(error)) return Replacement::NotPossible;
    return fail(EngineError::io(error));
  }
  const int fd = created.get();
  // The new file's owner is not simply this process's: a set-group-ID directory hands down its
  // group. A replacement that cannot be given the old owner would change it.
  struct stat fresh;
  if (io.fstat(fd, &fresh) != 0) return fail(EngineError::io(errno));
  if ((fresh.st_uid != current.st_uid || fresh.st_gid != current.st_gid) &&
      io.fchown(fd, current.st_uid, current.st_gid) != 0) {
    return Replacement::NotPossible;
  }
  TRY(checkFileSizeLimit(edits.size()));
  TRY(reserveSpace(io, fd, 0, 0, edits.size()));
  TRY(writeContentTo(io, target, edits, fd));
  // After the owner and the data, which both clear set-user-ID bits and capabilities.
  if (io.fchmod(fd, current.st_mode & 07777) != 0) return fail(EngineError::io(errno));
  TRY_ASSIGN(bool attributesKept, copyXattrs(io, target.source, fd));
  if (!attributesKept) return Replacement::NotPossible;
  // Before the rename, so that a power cut never leaves a name for a file whose blocks were not
  // yet written out. The rename itself is not synced: the directory may still name the old file
  // after a power cut, which loses the edit but never the file.
  int rc;
  do {
    rc = io.fsync(fd);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return fail(EngineError::io(errno));

  struct stat now;
  if (io.fstat(target.source, &now) != 0) return fail(EngineError::io(errno));
  struct stat named;
  if (!(FileIdentity::of(now) == target.parsed) ||
      ::fstatat(directory.get(), location->name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !FileIdentity::of(named).sameFileAs(target.parsed)) {
    return fail(fileChangedError());
  }
  if (int error = created.renameOver(location->name); error != 0) {
    // A file that is itself a mount point (a bind-mounted file) cannot be renamed over, nor may
    // another user's file in a sticky directory.
    if (error == EBUSY || refusesNewFiles(error)) return Replacement::NotPossible;
    return fail(EngineError::io(error));
  }
  return Replacement::Done;
}

}  // namespace tagsmith
