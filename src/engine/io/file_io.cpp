/*
 * Passes single file operations on to the platform layer and builds on them the loops that read,
 * write, copy or zero a whole range. The loops take a failure from errno and return it as an
 * EngineResult. They carry on after a short transfer or a signal and stop at the first other
 * error, with the bytes already written left in place. Descriptor owns one open descriptor and
 * closes it when destroyed or assigned another.
 */
#include "engine/io/file_io.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "engine/platform/platform.hpp"

namespace tagsmith {
namespace {

// Larger requests go out in pieces of 1 GiB, below the size near 2 GiB where systems shorten or
// refuse a single transfer.
constexpr size_t kMaxTransfer = size_t(1) << 30;
constexpr size_t kCopyBlock = size_t(1) << 20;

// Errors that may mean only that the kernel cannot copy between these two files. If one stands for
// a real fault, the plain reads and writes that follow in copyAllAt meet it and report it.
bool copyUnsupported(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
         error == EBADF || error == ETXTBSY || error == EPERM;
}

}  // namespace

ssize_t FileIo::pread(int fd, void* out, size_t count, uint64_t offset) {
  return platform::readAt(fd, out, count, offset);
}

ssize_t FileIo::pwrite(int fd, const void* bytes, size_t count, uint64_t offset) {
  return platform::writeAt(fd, bytes, count, offset);
}

ssize_t FileIo::copyRange(int from, uint64_t fromOffset, int to, uint64_t toOffset, size_t count) {
  return platform::copyRange(from, fromOffset, to, toOffset, count);
}

int FileIo::fallocate(int fd, int mode, uint64_t offset, uint64_t length) {
  return platform::reserve(fd, mode, offset, length);
}

int FileIo::ftruncate(int fd, uint64_t length) {
  return platform::truncate(fd, length);
}

int FileIo::fsync(int fd) {
  return platform::sync(fd);
}

int FileIo::fstat(int fd, struct stat* info) {
  return platform::statOf(fd, info);
}

int FileIo::openAt(int directory, const char* name, int flags, mode_t mode) {
  return platform::openAt(directory, name, flags, mode);
}

int FileIo::createUnnamed(int directory, mode_t mode) {
  return platform::createUnnamed(directory, ".", mode);
}

int FileIo::nameUnnamed(int fd, int directory, const char* name) {
  return platform::nameUnnamed(fd, directory, name);
}

int FileIo::renameAt(int fromDirectory, const char* from, int toDirectory, const char* to) {
  return platform::renameAt(fromDirectory, from, toDirectory, to);
}

int FileIo::unlinkAt(int directory, const char* name) {
  return platform::unlinkAt(directory, name);
}

int FileIo::fchown(int fd, uid_t owner, gid_t group) {
  return platform::changeOwner(fd, owner, group);
}

int FileIo::fchmod(int fd, mode_t mode) {
  return platform::changeMode(fd, mode);
}

ssize_t FileIo::listXattrs(int fd, char* names, size_t size) {
  return platform::listXattrs(fd, names, size);
}

ssize_t FileIo::getXattr(int fd, const char* name, void* value, size_t size) {
  return platform::getXattr(fd, name, value, size);
}

int FileIo::setXattr(int fd, const char* name, const void* value, size_t size) {
  return platform::setXattr(fd, name, value, size);
}

int FileIo::removeXattr(int fd, const char* name) {
  return platform::removeXattr(fd, name);
}

int FileIo::flock(int fd, int operation) {
  return platform::lock(fd, operation);
}

// Built on the first call, which C++ guarantees to happen once even with several threads, and
// shared by every caller.
FileIo& systemFileIo() {
  static FileIo io;
  return io;
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // Leaves other at -1, so its destructor closes nothing. Without the check for self-assignment,
    // this would keep the number of a descriptor just closed.
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

EngineError fileChangedError() {
  return EngineError::ioText("the file was changed by someone else while it was being saved");
}

EngineResult<void> writeAllAt(FileIo& io, int fd, std::span<const uint8_t> bytes, uint64_t offset) {
  // Each pass takes up what the last one left: if 4 of 10 bytes go out at offset 100, the next
  // call writes 6 at 104.
  while (!bytes.empty()) {
    ssize_t put = io.pwrite(fd, bytes.data(), std::min(bytes.size(), kMaxTransfer), offset);
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(EngineError::io(errno));
    }
    // A zero-byte write of a non-empty buffer would loop forever; the system reports why.
    if (put == 0) return fail(EngineError::io(EIO));
    offset += uint64_t(put);
    bytes = bytes.subspan(size_t(put));
  }
  return {};
}

EngineResult<void> readAllAt(FileIo& io, int fd, std::span<uint8_t> out, uint64_t offset) {
  while (!out.empty()) {
    ssize_t got = io.pread(fd, out.data(), std::min(out.size(), kMaxTransfer), offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(EngineError::io(errno));
    }
    // The file ended while bytes were still due, so it is shorter than the caller took it to be.
    if (got == 0) return fail(fileChangedError());
    offset += uint64_t(got);
    out = out.subspan(size_t(got));
  }
  return {};
}

EngineResult<void> copyAllAt(FileIo& io, int from, uint64_t fromOffset, int to, uint64_t toOffset,
                             uint64_t count) {
  while (count > 0) {
    ssize_t copied = io.copyRange(from, fromOffset, to, toOffset,
                                  size_t(std::min<uint64_t>(count, kMaxTransfer)));
    if (copied < 0) {
      if (errno == EINTR) continue;
      // The offsets and count already reflect what was copied, so the loop through memory resumes
      // from there.
      if (copyUnsupported(errno)) break;
      return fail(EngineError::io(errno));
    }
    // Nothing copied: the source ended early, or a file system that copies nothing in the kernel
    // (some FUSE and virtual ones) says so. The copy through memory below tells them apart.
    if (copied == 0) break;
    fromOffset += uint64_t(copied);
    toOffset += uint64_t(copied);
    count -= uint64_t(copied);
  }
  // Empty when the kernel copied everything. With 2.5 MiB left it holds 1 MiB and the loop runs
  // three times, the last for half a block.
  std::vector<uint8_t> block(size_t(std::min<uint64_t>(count, kCopyBlock)));
  while (count > 0) {
    std::span<uint8_t> chunk(block.data(), size_t(std::min<uint64_t>(count, block.size())));
    TRY(readAllAt(io, from, chunk, fromOffset));
    TRY(writeAllAt(io, to, chunk, toOffset));
    fromOffset += chunk.size();
    toOffset += chunk.size();
    count -= chunk.size();
  }
  return {};
}

EngineResult<void> writeZerosAt(FileIo& io, int fd, uint64_t count, uint64_t offset) {
  // Shared by all calls, so the 64 KiB are allocated once. A count of 150000 goes out as 65536,
  // 65536 and 18928 bytes.
  static const std::vector<uint8_t> zeros(size_t(1) << 16, 0);
  while (count > 0) {
    size_t size = size_t(std::min<uint64_t>(count, zeros.size()));
    TRY(writeAllAt(io, fd, std::span(zeros).first(size), offset));
    offset += size;
    count -= size;
  }
  return {};
}

}  // namespace tagsmith
