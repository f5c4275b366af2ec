#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
// The C runtime of Windows has no owners (a file's owner there is in its security descriptor) and
// no flock; FileIo::flock takes flock's operations and locks with LockFileEx.
using uid_t = unsigned;
using gid_t = unsigned;
#define LOCK_SH 1
#define LOCK_EX 2
#define LOCK_NB 4
#define LOCK_UN 8
#else
#include <sys/file.h>
#endif

// What reading and saving by path ask of the operating system beyond POSIX, in one place. Each
// call returns what the system call it stands for returns and leaves errno as that call does;
// where this system has no such call it fails with errno ENOSYS (EOPNOTSUPP for reservations and
// unnamed files), so that the caller takes its portable way.
//
// Build switches, 1 or 0, defaulting to what the target system has; a build for another POSIX
// system (macOS, the BSDs) compiles with the Linux ones at 0:
//   TAGSMITH_HAVE_O_TMPFILE         unnamed new files (open with O_TMPFILE, given a name by linkat)
//   TAGSMITH_HAVE_FALLOCATE         space reserved ahead with fallocate
//   TAGSMITH_HAVE_F_PREALLOCATE     space reserved ahead with fcntl(F_PREALLOCATE) (macOS)
//   TAGSMITH_HAVE_COPY_FILE_RANGE   copies in the kernel (reflinks where the file system has them)
//   TAGSMITH_XATTR                  extended attributes: 0 none, 1 Linux's calls, 2 Darwin's
//   TAGSMITH_HAVE_STAT_TIMESPEC     st_mtim/st_ctim (POSIX 2008); else st_mtimespec/st_ctimespec
//   TAGSMITH_HAVE_GNU_STRERROR_R    the GNU strerror_r, which returns the text
#if defined(__linux__)
#define TAGSMITH_LINUX_DEFAULT 1
#else
#define TAGSMITH_LINUX_DEFAULT 0
#endif
#ifndef TAGSMITH_HAVE_O_TMPFILE
#define TAGSMITH_HAVE_O_TMPFILE TAGSMITH_LINUX_DEFAULT
#endif
#ifndef TAGSMITH_HAVE_FALLOCATE
#define TAGSMITH_HAVE_FALLOCATE TAGSMITH_LINUX_DEFAULT
#endif
#ifndef TAGSMITH_HAVE_F_PREALLOCATE
#if defined(__APPLE__)
#define TAGSMITH_HAVE_F_PREALLOCATE 1
#else
#define TAGSMITH_HAVE_F_PREALLOCATE 0
#endif
#endif
#ifndef TAGSMITH_HAVE_COPY_FILE_RANGE
#define TAGSMITH_HAVE_COPY_FILE_RANGE TAGSMITH_LINUX_DEFAULT
#endif
#ifndef TAGSMITH_XATTR
#if defined(__linux__)
#define TAGSMITH_XATTR 1
#elif defined(__APPLE__)
#define TAGSMITH_XATTR 2
#else
#define TAGSMITH_XATTR 0
#endif
#endif
#ifndef TAGSMITH_HAVE_STAT_TIMESPEC
#if defined(__APPLE__)
#define TAGSMITH_HAVE_STAT_TIMESPEC 0
#else
#define TAGSMITH_HAVE_STAT_TIMESPEC 1
#endif
#endif
#ifndef TAGSMITH_HAVE_GNU_STRERROR_R
#if defined(__GLIBC__)
#define TAGSMITH_HAVE_GNU_STRERROR_R 1
#else
#define TAGSMITH_HAVE_GNU_STRERROR_R 0
#endif
#endif

namespace tagsmith::platform {

// A reservation that leaves the file's length as it is (space past the end for a growth).
inline constexpr int kReserveKeepSize = 1;

// A file's modification and change times, to the nanosecond where the system keeps them.
struct FileTimes {
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
  int64_t changedSeconds = 0;
  int64_t changedNanoseconds = 0;
};
FileTimes timesOf(const struct stat& info);

// What tells one file from another and whether it changed: its device and inode, its size and
// times, and its number of links.
struct FileInfo {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  FileTimes times;
  uint64_t links = 0;
};
// Of an open file that `info` was read from by fstat: on POSIX systems those of `info`; on
// Windows from the handle (the volume's serial number, the file's index, the size and times to
// 100 ns), since the C runtime's st_ino is 16 bits wide and left 0 there, and its st_size 32.
FileInfo infoOf(int fd, const struct stat& info);
// fstat; on Windows, where the C runtime fails it for a directory's handle, filled from the
// handle then.
int statOf(int fd, struct stat* info);
// Whether the open file `info` was read from is a directory (the C runtime of Windows does not
// say so of a directory's handle).
bool isDirectory(int fd, const struct stat& info);
// Of the file a path names, through symbolic links; 0, or -1 with errno.
int infoOfPath(const char* path, FileInfo* out);

// Opens a path for reading (or reading and writing) without waiting on a FIFO or a device,
// close-on-exec and never as a controlling terminal. A descriptor, or -1.
int openNonBlocking(const char* path, bool writable);

ssize_t readAt(int fd, void* out, size_t count, uint64_t offset);
ssize_t writeAt(int fd, const void* bytes, size_t count, uint64_t offset);

int truncate(int fd, uint64_t length);
// Writes the file's data and size out to the disk (fsync; FlushFileBuffers on Windows).
int sync(int fd);
// A flock operation (LOCK_SH or LOCK_EX, with LOCK_NB; LOCK_UN); on Windows an exclusive lock
// with LockFileEx of one byte far past any data, so that it keeps out other saves, not readers.
int lock(int fd, int operation);

// The calls relative to an open directory (or AT_FDCWD) that the POSIX commit makes; ENOSYS on
// Windows, whose commit names its files by path.
int openAt(int directory, const char* name, int flags, mode_t mode);
int renameAt(int fromDirectory, const char* from, int toDirectory, const char* to);
int unlinkAt(int directory, const char* name);
int changeOwner(int fd, uid_t owner, gid_t group);
int changeMode(int fd, mode_t mode);

// Reserves [offset, offset + length) of the file's space (mode 0 or kReserveKeepSize); -1 with
// EOPNOTSUPP where the file system or the system cannot.
int reserve(int fd, int mode, uint64_t offset, uint64_t length);

// Copies count bytes between descriptors at explicit offsets in the kernel; -1 with ENOSYS where
// the system has no such copy.
ssize_t copyRange(int from, uint64_t fromOffset, int to, uint64_t toOffset, size_t count);

// A new unnamed file, readable and writable, in the directory that `path` names (relative to the
// open `directory`, or AT_FDCWD); -1 with EOPNOTSUPP where the system or the file system has none.
int createUnnamed(int directory, const char* path, mode_t mode);
// Gives an unnamed file a name in the directory; -1 with EEXIST when the name is taken.
int nameUnnamed(int fd, int directory, const char* name);

// Asks the C library to give the free memory of its heaps back to the system (glibc's
// malloc_trim); nothing elsewhere, and nothing where a sanitizer's allocator stands in for the C
// library's, whose heaps the module then never used: glibc sets up its first arena for the
// thread that asks, and that thread's exit then counts one thread off the arena too many.
void giveFreeMemoryBack();

// Puts the file at `from` in the place of the one at `to`, atomically: on POSIX systems a rename;
// on Windows ReplaceFileW, which keeps the replaced file's ACL, attributes and alternate data
// streams, or MoveFileExW with write-through where it is refused. Either works while other
// programs hold the replaced file open (with FILE_SHARE_DELETE on Windows, as openNonBlocking
// opens it).
int replaceFile(const char* from, const char* to);

// Extended attributes of an open file (on Linux the ACLs among them); -1 with ENOTSUP where the
// system keeps none.
ssize_t listXattrs(int fd, char* names, size_t size);
ssize_t getXattr(int fd, const char* name, void* value, size_t size);
int setXattr(int fd, const char* name, const void* value, size_t size);
int removeXattr(int fd, const char* name);

// A new file at a path, readable and writable, that must not exist yet (EEXIST); on Windows it
// cannot be removed while it is open. And the removal of a file by path.
int createNewFile(const char* path);
int removeFile(const char* path);

// An open file in the temporary directory that goes when it is closed, for a large edit's scratch
// bytes; -1 with errno.
int createScratchFile();

// The length beyond which the process may not make a file (RLIMIT_FSIZE); UINT64_MAX for none.
uint64_t largestFileAllowed();

// Pages of memory straight from the system, read-write and zeroed; nullptr when there are none.
void* mapPages(size_t size);
void unmapPages(void* pages, size_t size);

// The system's text for an error number.
const char* errorText(int error, char* buffer, size_t size);

}  // namespace tagsmith::platform
