/*
 * Carries out the platform calls on POSIX systems, mostly by handing the arguments to one system
 * call and leaving its result and errno to the caller. The TAGSMITH_ switches choose at compile
 * time between a real call and a stub that sets errno and returns -1, which tells callers to take
 * another way. An unnamed file passes through two steps, createUnnamed and then nameUnnamed, while
 * createScratchFile uses only the first. No state is kept between calls.
 */
#ifndef _WIN32

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/platform/platform.hpp"

#if TAGSMITH_XATTR != 0
#include <sys/xattr.h>
#endif

namespace tagsmith::platform {

FileTimes timesOf(const struct stat& info) {
#if TAGSMITH_HAVE_STAT_TIMESPEC
  return FileTimes{int64_t(info.st_mtim.tv_sec), int64_t(info.st_mtim.tv_nsec),
                   int64_t(info.st_ctim.tv_sec), int64_t(info.st_ctim.tv_nsec)};
#else
  return FileTimes{int64_t(info.st_mtimespec.tv_sec), int64_t(info.st_mtimespec.tv_nsec),
                   int64_t(info.st_ctimespec.tv_sec), int64_t(info.st_ctimespec.tv_nsec)};
#endif
}

// The descriptor is ignored, which is why infoOfPath can pass -1.
FileInfo infoOf(int, const struct stat& info) {
  return FileInfo{uint64_t(info.st_dev), uint64_t(info.st_ino), uint64_t(info.st_size),
                  timesOf(info), uint64_t(info.st_nlink)};
}

int statOf(int fd, struct stat* info) {
  return ::fstat(fd, info);
}

bool isDirectory(int, const struct stat& info) {
  return S_ISDIR(info.st_mode);
}

int infoOfPath(const char* path, FileInfo* out) {
  struct stat info;
  if (::stat(path, &info) != 0) return -1;
  *out = infoOf(-1, info);
  return 0;
}

int openNonBlocking(const char* path, bool writable) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  return ::open(path, (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

// Leaves the descriptor's file position alone. It may return fewer bytes than asked, and 0 at the
// end of the file, so a caller that needs them all has to loop.
ssize_t readAt(int fd, void* out, size_t count, uint64_t offset) {
  return ::pread(fd, out, count, off_t(offset));
}

ssize_t writeAt(int fd, const void* bytes, size_t count, uint64_t offset) {
  return ::pwrite(fd, bytes, count, off_t(offset));
}

// Growing a file this way fills the new part with zeros.
int truncate(int fd, uint64_t length) {
  return ::ftruncate(fd, off_t(length));
}

int sync(int fd) {
  return ::fsync(fd);
}

// The lock belongs to the open file description: duplicated descriptors share it, while a second
// open of the same file competes for it even within one process. With LOCK_NB a held lock gives
// EWOULDBLOCK.
int lock(int fd, int operation) {
  return ::flock(fd, operation);
}

int openAt(int directory, const char* name, int flags, mode_t mode) {
  return ::openat(directory, name, flags, mode);
}

int renameAt(int fromDirectory, const char* from, int toDirectory, const char* to) {
  return ::renameat(fromDirectory, from, toDirectory, to);
}

// With flags 0 this removes files, not directories.
int unlinkAt(int directory, const char* name) {
  return ::unlinkat(directory, name, 0);
}

// A change of owner can clear the set-user-ID and set-group-ID bits, so where both are set,
// changeMode belongs after this call.
int changeOwner(int fd, uid_t owner, gid_t group) {
  return ::fchown(fd, owner, group);
}

int changeMode(int fd, mode_t mode) {
  return ::fchmod(fd, mode);
}

int reserve(int fd, int mode, uint64_t offset, uint64_t length) {
#if TAGSMITH_HAVE_FALLOCATE
  // Without the keep-size flag, fallocate also extends the file's length when the range ends past
  // it.
  return ::fallocate(fd, mode == kReserveKeepSize ? FALLOC_FL_KEEP_SIZE : 0, off_t(offset),
                     off_t(length));
#elif TAGSMITH_HAVE_F_PREALLOCATE
  // Space past the end of the file, contiguous if it can be had; the length stays as it is, and
  // a reservation for the whole file is followed by the writes that set its length.
  struct stat info;
  if (::fstat(fd, &info) != 0) return -1;
  const uint64_t end = offset + length;
  // Only the part past the current length is requested: with 1000 bytes in the file, a range of
  // 500 at offset 800 asks for 300.
  if (end <= uint64_t(info.st_size)) return 0;
  fstore_t store{F_ALLOCATECONTIG | F_ALLOCATEALL, F_PEOFPOSMODE, 0,
                 off_t(end - uint64_t(info.st_size)), 0};
  if (::fcntl(fd, F_PREALLOCATE, &store) == 0) return 0;
  // Second try without the demand for one contiguous extent; it is still all or nothing.
  store.fst_flags = F_ALLOCATEALL;
  if (::fcntl(fd, F_PREALLOCATE, &store) == 0) return 0;
  // Brings both refusals to the one errno that platform.hpp promises for a missing reservation.
  if (errno == EINVAL || errno == ENOTSUP) errno = EOPNOTSUPP;
  (void)mode;
  return -1;
#else
  (void)fd;
  (void)mode;
  (void)offset;
  (void)length;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

ssize_t copyRange(int from, uint64_t fromOffset, int to, uint64_t toOffset, size_t count) {
#if TAGSMITH_HAVE_COPY_FILE_RANGE
  // The kernel advances these local copies, not the descriptors' positions. The copy may be short,
  // so the caller moves its own offsets on by the returned count.
  auto in = off64_t(fromOffset);
  auto out = off64_t(toOffset);
  return ::copy_file_range(from, &in, to, &out, count, 0);
#else
  (void)from;
  (void)fromOffset;
  (void)to;
  (void)toOffset;
  (void)count;
  errno = ENOSYS;
  return -1;
#endif
}

int createUnnamed(int directory, const char* path, mode_t mode) {
#if TAGSMITH_HAVE_O_TMPFILE
  // O_EXCL is left out because with O_TMPFILE it would forbid naming the file later. The umask
  // still applies to mode.
  return ::openat(directory, path, O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
#else
  (void)directory;
  (void)path;
  (void)mode;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

int nameUnnamed(int fd, int directory, const char* name) {
#if TAGSMITH_HAVE_O_TMPFILE
  // Through /proc, which needs no privilege; AT_EMPTY_PATH where /proc is not mounted.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  // The /proc entry is a symbolic link, so it must be followed to reach the file itself. Unlike a
  // rename, linkat never replaces an existing name.
  int rc = ::linkat(AT_FDCWD, self.c_str(), directory, name, AT_SYMLINK_FOLLOW);
  if (rc != 0 && errno == ENOENT) rc = ::linkat(fd, "", directory, name, AT_EMPTY_PATH);
  return rc;
#else
  (void)fd;
  (void)directory;
  (void)name;
  errno = ENOSYS;
  return -1;
#endif
}

// Both paths must be on the same file system, or rename fails with EXDEV.
int replaceFile(const char* from, const char* to) {
  return ::rename(from, to);
}

#if TAGSMITH_XATTR == 1
// A size of 0 asks for the length needed without writing any names; getXattr works the same way
// for a value.
ssize_t listXattrs(int fd, char* names, size_t size) {
  return ::flistxattr(fd, names, size);
}
ssize_t getXattr(int fd, const char* name, void* value, size_t size) {
  return ::fgetxattr(fd, name, value, size);
}
// Flags of 0 create the attribute or replace the one already there.
int setXattr(int fd, const char* name, const void* value, size_t size) {
  return ::fsetxattr(fd, name, value, size, 0);
}
int removeXattr(int fd, const char* name) {
  return ::fremovexattr(fd, name);
}
#elif TAGSMITH_XATTR == 2
// Darwin's calls take a position (resource forks only) and options.
ssize_t listXattrs(int fd, char* names, size_t size) {
  return ::flistxattr(fd, names, size, 0);
}
ssize_t getXattr(int fd, const char* name, void* value, size_t size) {
  return ::fgetxattr(fd, name, value, size, 0, 0);
}
int setXattr(int fd, const char* name, const void* value, size_t size) {
  return ::fsetxattr(fd, name, value, size, 0, 0);
}
int removeXattr(int fd, const char* name) {
  return ::fremovexattr(fd, name, 0);
}
#endif

// O_EXCL refuses any existing name, even a dangling symbolic link. Mode 0600 keeps the file to its
// owner until changeMode widens it.
int createNewFile(const char* path) {
  return ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int removeFile(const char* path) {
  return ::unlink(path);
}

int createScratchFile() {
  // Unnamed where the file system allows, else named and removed at once.
  const char* configured = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the name below would land in the root directory.
  std::string directory = configured != nullptr && *configured != '\0' ? configured : "/tmp";
  const int unnamed = createUnnamed(AT_FDCWD, directory.c_str(), 0600);
  // Any failure, not just a missing feature, leads on to the named file.
  if (unnamed >= 0) return unnamed;
  std::string name = directory + "/.tagsmith-spill-XXXXXX";
  // mkostemp writes the chosen name over the X's in place, so the unlink below removes the right
  // file. Its bytes last until the descriptor is closed.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

// Reports the soft limit, the one the kernel enforces; if it cannot be read, the answer is the
// same as for no limit.
uint64_t largestFileAllowed() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    return uint64_t(limit.rlim_cur);
  }
  return UINT64_MAX;
}

void* mapPages(size_t size) {
  void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap signals failure with MAP_FAILED, which is not null. A size of 0 fails too.
  return pages == MAP_FAILED ? nullptr : pages;
}

void unmapPages(void* pages, size_t size) {
  ::munmap(pages, size);
}

const char* errorText(int error, char* buffer, size_t size) {
#if TAGSMITH_HAVE_GNU_STRERROR_R
  // The GNU strerror_r returns a pointer that may or may not be the buffer.
  return ::strerror_r(error, buffer, size);
#else
  // This variant returns a status instead of the text, so a number it cannot describe still gets a
  // message in the buffer.
  if (::strerror_r(error, buffer, size) != 0) {
    std::snprintf(buffer, size, "Unknown error %d", error);
  }
  return buffer;
#endif
}

void giveFreeMemoryBack() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The argument is the slack to keep at the top of the heap; 0 keeps as little as possible.
  malloc_trim(0);
#endif
}

}  // namespace tagsmith::platform

#endif
