#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "engine/base/error.hpp"
#include "engine/platform/platform.hpp"

namespace tagsmith {

// The system calls a save makes on files, behind one interface so that a test can fail any one
// of them (a full disk, an I/O error, a short write). Each returns what the system call returns
// and leaves errno as it does; EINTR is retried by the callers.
class FileIo {
 public:
  virtual ~FileIo() = default;

  virtual ssize_t pread(int fd, void* out, size_t count, uint64_t offset);
  virtual ssize_t pwrite(int fd, const void* bytes, size_t count, uint64_t offset);
  // A copy in the kernel between two descriptors at explicit offsets (copy_file_range).
  virtual ssize_t copyRange(int from, uint64_t fromOffset, int to, uint64_t toOffset, size_t count);
  // A reservation of space; mode 0 or platform::kReserveKeepSize.
  virtual int fallocate(int fd, int mode, uint64_t offset, uint64_t length);
  virtual int ftruncate(int fd, uint64_t length);
  virtual int fsync(int fd);
  virtual int fstat(int fd, struct stat* info);
  virtual int openAt(int directory, const char* name, int flags, mode_t mode);
  // A new unnamed file in the directory (EOPNOTSUPP where there are none), and its naming.
  virtual int createUnnamed(int directory, mode_t mode);
  virtual int nameUnnamed(int fd, int directory, const char* name);
  virtual int renameAt(int fromDirectory, const char* from, int toDirectory, const char* to);
  virtual int unlinkAt(int directory, const char* name);
  virtual int fchown(int fd, uid_t owner, gid_t group);
  virtual int fchmod(int fd, mode_t mode);
  virtual ssize_t listXattrs(int fd, char* names, size_t size);
  virtual ssize_t getXattr(int fd, const char* name, void* value, size_t size);
  virtual int setXattr(int fd, const char* name, const void* value, size_t size);
  virtual int removeXattr(int fd, const char* name);
  virtual int flock(int fd, int operation);
};

// The process's real file system.
FileIo& systemFileIo();

// An open descriptor, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor();
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  bool valid() const { return fd_ >= 0; }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Loops over short transfers and interruptions; a failure is the system's error.
EngineResult<void> writeAllAt(FileIo& io, int fd, std::span<const uint8_t> bytes, uint64_t offset);
// Fills out from the offset; a file that ends early has changed under the caller.
EngineResult<void> readAllAt(FileIo& io, int fd, std::span<uint8_t> out, uint64_t offset);
// Copies count bytes between descriptors, in the kernel where it can (copy_file_range, which
// shares the blocks where the file system has reflinks); where the kernel refuses (another file
// system, an unsupported one, overlapping ranges of one file) or stops short, the rest goes
// through memory. A source that ends early has changed under the caller.
EngineResult<void> copyAllAt(FileIo& io, int from, uint64_t fromOffset, int to, uint64_t toOffset,
                             uint64_t count);
// Writes count zero bytes.
EngineResult<void> writeZerosAt(FileIo& io, int fd, uint64_t count, uint64_t offset);

// The error of a save that finds its file no longer as it was parsed.
EngineError fileChangedError();

}  // namespace tagsmith
