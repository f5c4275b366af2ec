#pragma once

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "engine/io/file_io.hpp"

namespace tagsmith::testing {

// The system's file calls, with every call that changes a file counted (writes, copies, space
// reservations, truncations, syncs, creations, links, renames, owners, modes, attributes). The
// Nth of them can be made to fail with a given error, changing nothing, or every write and copy
// can be cut to half its length, as a short write would. Syncs are counted but not made: the
// tests look at content, not durability.
class FailingFileIo : public FileIo {
 public:
  FailingFileIo() = default;
  FailingFileIo(size_t failAt, int error) : failAt_(failAt), error_(error) {}
  static FailingFileIo shortTransfers() {
    FailingFileIo io;
    io.short_ = true;
    return io;
  }
  // As a file system without unnamed temporary files (O_TMPFILE) behaves.
  void refuseUnnamedFiles() { noUnnamedFiles_ = true; }
  // As a file system that cannot reserve space ahead (NFSv3, many FUSE mounts) behaves.
  void refuseReservations() { noReservations_ = true; }

  ssize_t pwrite(int fd, const void* bytes, size_t count, uint64_t offset) override {
    if (failing()) return -1;
    return FileIo::pwrite(fd, bytes, shortened(count), offset);
  }
  ssize_t copyRange(int from, uint64_t fromOffset, int to, uint64_t toOffset,
                    size_t count) override {
    if (failing()) return -1;
    return FileIo::copyRange(from, fromOffset, to, toOffset, shortened(count));
  }
  int fallocate(int fd, int mode, uint64_t offset, uint64_t length) override {
    if (noReservations_) {
      errno = EOPNOTSUPP;
      return -1;
    }
    return failing() ? -1 : FileIo::fallocate(fd, mode, offset, length);
  }
  int ftruncate(int fd, uint64_t length) override {
    return failing() ? -1 : FileIo::ftruncate(fd, length);
  }
  int fsync(int) override { return failing() ? -1 : 0; }
  int openAt(int directory, const char* name, int flags, mode_t mode) override {
    if ((flags & O_CREAT) != 0 && failing()) return -1;
    return FileIo::openAt(directory, name, flags, mode);
  }
  int createUnnamed(int directory, mode_t mode) override {
    if (noUnnamedFiles_) {
      errno = EOPNOTSUPP;
      return -1;
    }
    return failing() ? -1 : FileIo::createUnnamed(directory, mode);
  }
  int nameUnnamed(int fd, int directory, const char* name) override {
    return failing() ? -1 : FileIo::nameUnnamed(fd, directory, name);
  }
  int renameAt(int fromDirectory, const char* from, int toDirectory, const char* to) override {
    return failing() ? -1 : FileIo::renameAt(fromDirectory, from, toDirectory, to);
  }
  int fchown(int fd, uid_t owner, gid_t group) override {
    return failing() ? -1 : FileIo::fchown(fd, owner, group);
  }
  int fchmod(int fd, mode_t mode) override { return failing() ? -1 : FileIo::fchmod(fd, mode); }
  int setXattr(int fd, const char* name, const void* value, size_t size) override {
    return failing() ? -1 : FileIo::setXattr(fd, name, value, size);
  }
  int removeXattr(int fd, const char* name) override {
    return failing() ? -1 : FileIo::removeXattr(fd, name);
  }

  size_t changes() const { return changes_; }
  bool failed() const { return failed_; }

 private:
  bool failing() {
    ++changes_;
    if (failAt_ && changes_ == *failAt_) {
      failed_ = true;
      errno = error_;
      return true;
    }
    return false;
  }
  size_t shortened(size_t count) const { return short_ ? std::max<size_t>(1, count / 2) : count; }

  std::optional<size_t> failAt_;
  int error_ = 0;
  bool short_ = false;
  bool noUnnamedFiles_ = false;
  bool noReservations_ = false;
  size_t changes_ = 0;
  bool failed_ = false;
};

}  // namespace tagsmith::testing
