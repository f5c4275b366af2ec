#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/platform/platform.hpp"

namespace tagsmith::platform {
namespace {

// The C runtime's error number for a Windows error, for the texts the engine reports.
int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return EOPNOTSUPP;
    case ERROR_CALL_NOT_IMPLEMENTED:
      return ENOSYS;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

int failWith(DWORD error) {
  errno = errnoOf(error);
  return -1;
}

std::wstring widened(const char* path) {
  const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(size_t(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, out.data(), size);
  out.resize(size_t(size - 1));
  return out;
}

// The absolute form of a path (ReplaceFileW under wine refuses relative ones); empty on failure.
std::wstring absolute(const char* path) {
  const std::wstring wide = widened(path);
  if (wide.empty()) return {};
  const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return {};
  std::wstring out(size_t(size), L'\0');
  const DWORD got = ::GetFullPathNameW(wide.c_str(), size, out.data(), nullptr);
  if (got == 0 || got >= size) return {};
  out.resize(got);
  return out;
}

HANDLE handleOf(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// 100 ns intervals since 1601 as seconds and nanoseconds since 1970.
void splitTime(int64_t ticks, int64_t* seconds, int64_t* nanoseconds) {
  constexpr int64_t kTicksTo1970 = 116444736000000000LL;
  const int64_t since = ticks - kTicksTo1970;
  int64_t whole = since / 10000000;
  int64_t rest = since % 10000000;
  if (rest < 0) {
    rest += 10000000;
    whole -= 1;
  }
  *seconds = whole;
  *nanoseconds = rest * 100;
}

int64_t ticksOf(const FILETIME& time) {
  return int64_t((uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// 0, or the Windows error.
DWORD describeHandle(HANDLE handle, FileInfo* out) {
  BY_HANDLE_FILE_INFORMATION file{};
  if (!::GetFileInformationByHandle(handle, &file)) return ::GetLastError();
  FileInfo info;
  info.device = file.dwVolumeSerialNumber;
  info.inode = (uint64_t(file.nFileIndexHigh) << 32) | file.nFileIndexLow;
  info.size = (uint64_t(file.nFileSizeHigh) << 32) | file.nFileSizeLow;
  info.links = file.nNumberOfLinks;
  splitTime(ticksOf(file.ftLastWriteTime), &info.times.modifiedSeconds,
            &info.times.modifiedNanoseconds);
  // The change time (of the data or the attributes) where the file system keeps one; else the
  // last write.
  FILE_BASIC_INFO basic{};
  if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
      basic.ChangeTime.QuadPart != 0) {
    splitTime(basic.ChangeTime.QuadPart, &info.times.changedSeconds,
              &info.times.changedNanoseconds);
  } else {
    info.times.changedSeconds = info.times.modifiedSeconds;
    info.times.changedNanoseconds = info.times.modifiedNanoseconds;
  }
  *out = info;
  return 0;
}

}  // namespace

FileTimes timesOf(const struct stat& info) {
  // The C runtime keeps whole seconds; the change time is the creation time there.
  return FileTimes{int64_t(info.st_mtime), 0, int64_t(info.st_ctime), 0};
}

FileInfo infoOf(int fd, const struct stat& info) {
  FileInfo out;
  if (describeHandle(handleOf(fd), &out) == 0) return out;
  out.device = uint64_t(info.st_dev);
  out.inode = uint64_t(info.st_ino);
  out.size = uint64_t(info.st_size);
  out.times = timesOf(info);
  out.links = uint64_t(info.st_nlink);
  return out;
}

int statOf(int fd, struct stat* info) {
  if (::fstat(fd, info) == 0) return 0;
  BY_HANDLE_FILE_INFORMATION file{};
  if (!::GetFileInformationByHandle(handleOf(fd), &file)) return failWith(::GetLastError());
  *info = {};
  info->st_mode = (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? _S_IFDIR : _S_IFREG;
  info->st_nlink = short(file.nNumberOfLinks);
  info->st_size = _off_t(file.nFileSizeLow);
  return 0;
}

bool isDirectory(int fd, const struct stat& info) {
  FILE_BASIC_INFO basic{};
  if (::GetFileInformationByHandleEx(handleOf(fd), FileBasicInfo, &basic, sizeof basic)) {
    return (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  return S_ISDIR(info.st_mode);
}

int infoOfPath(const char* path, FileInfo* out) {
  const std::wstring wide = widened(path);
  if (wide.empty()) {
    errno = ENOENT;
    return -1;
  }
  // No access but to the attributes: a file another program holds open is still described.
  HANDLE handle =
      ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failWith(::GetLastError());
  const DWORD error = describeHandle(handle, out);
  ::CloseHandle(handle);
  return error == 0 ? 0 : failWith(error);
}

int openNonBlocking(const char* path, bool writable) {
  const std::wstring wide = widened(path);
  if (wide.empty()) {
    errno = ENOENT;
    return -1;
  }
  // Readers (players, indexers) are not locked out, and the file may be replaced or removed while
  // it is open, as on POSIX systems.
  HANDLE handle =
      ::CreateFileW(wide.c_str(), GENERIC_READ | (writable ? GENERIC_WRITE : 0),
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failWith(::GetLastError());
  // A pipe or a character device is refused before anything is read from it.
  const DWORD type = ::GetFileType(handle);
  if (type != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    errno = ENXIO;
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                   (writable ? _O_RDWR : _O_RDONLY) | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) ::CloseHandle(handle);
  return fd;
}

ssize_t readAt(int fd, void* out, size_t count, uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = DWORD(offset & 0xffffffffu);
  at.OffsetHigh = DWORD(offset >> 32);
  DWORD got = 0;
  const DWORD want = count > 0x40000000u ? 0x40000000u : DWORD(count);
  if (!::ReadFile(handleOf(fd), out, want, &got, &at)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_HANDLE_EOF) return 0;
    // A directory's handle reads nothing, as pread on a directory fails on POSIX systems.
    FILE_BASIC_INFO basic{};
    if (::GetFileInformationByHandleEx(handleOf(fd), FileBasicInfo, &basic, sizeof basic) &&
        (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      errno = EISDIR;
      return -1;
    }
    return failWith(error);
  }
  return ssize_t(got);
}

ssize_t writeAt(int fd, const void* bytes, size_t count, uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = DWORD(offset & 0xffffffffu);
  at.OffsetHigh = DWORD(offset >> 32);
  DWORD put = 0;
  const DWORD want = count > 0x40000000u ? 0x40000000u : DWORD(count);
  if (!::WriteFile(handleOf(fd), bytes, want, &put, &at)) return failWith(::GetLastError());
  return ssize_t(put);
}

int truncate(int fd, uint64_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = LONGLONG(length);
  if (!::SetFileInformationByHandle(handleOf(fd), FileEndOfFileInfo, &end, sizeof end)) {
    return failWith(::GetLastError());
  }
  return 0;
}

int sync(int fd) {
  if (!::FlushFileBuffers(handleOf(fd))) return failWith(::GetLastError());
  return 0;
}

int lock(int fd, int operation) {
  // Windows locks are mandatory: a lock on the file's bytes would fail other programs' reads of
  // them. The byte locked lies far past any file's end.
  OVERLAPPED at{};
  at.Offset = 0;
  at.OffsetHigh = 0x40000000u;
  if ((operation & LOCK_UN) != 0) {
    if (!::UnlockFileEx(handleOf(fd), 0, 1, 0, &at)) return failWith(::GetLastError());
    return 0;
  }
  DWORD flags = (operation & LOCK_EX) != 0 ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  if ((operation & LOCK_NB) != 0) flags |= LOCKFILE_FAIL_IMMEDIATELY;
  if (!::LockFileEx(handleOf(fd), flags, 0, 1, 0, &at)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
      errno = EWOULDBLOCK;
      return -1;
    }
    return failWith(error);
  }
  return 0;
}

int openAt(int, const char*, int, mode_t) {
  errno = ENOSYS;
  return -1;
}

int renameAt(int, const char*, int, const char*) {
  errno = ENOSYS;
  return -1;
}

int unlinkAt(int, const char*) {
  errno = ENOSYS;
  return -1;
}

int changeOwner(int, uid_t, gid_t) {
  errno = ENOSYS;
  return -1;
}

int changeMode(int, mode_t) {
  errno = ENOSYS;
  return -1;
}

int reserve(int fd, int mode, uint64_t offset, uint64_t length) {
  // The allocation is the file's reserved size, whatever its length; a reservation that would set
  // the length as well (mode 0) is left to the writes that follow.
  (void)mode;
  FILE_STANDARD_INFO standard{};
  if (!::GetFileInformationByHandleEx(handleOf(fd), FileStandardInfo, &standard, sizeof standard)) {
    return failWith(::GetLastError());
  }
  const uint64_t end = offset + length;
  if (end <= uint64_t(standard.AllocationSize.QuadPart)) return 0;
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = LONGLONG(end);
  if (!::SetFileInformationByHandle(handleOf(fd), FileAllocationInfo, &allocation,
                                    sizeof allocation)) {
    const DWORD error = ::GetLastError();
    // A file system (or wine, which answers ERROR_CALL_NOT_IMPLEMENTED) that cannot reserve
    // ahead: the writes that follow may then still find the disk full.
    if (error == ERROR_CALL_NOT_IMPLEMENTED || error == ERROR_NOT_SUPPORTED ||
        error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_FUNCTION) {
      errno = EOPNOTSUPP;
      return -1;
    }
    return failWith(error);
  }
  return 0;
}

ssize_t copyRange(int, uint64_t, int, uint64_t, size_t) {
  errno = ENOSYS;
  return -1;
}

int createUnnamed(int, const char*, mode_t) {
  errno = EOPNOTSUPP;
  return -1;
}

int nameUnnamed(int, int, const char*) {
  errno = ENOSYS;
  return -1;
}

int replaceFile(const char* from, const char* to) {
  const std::wstring source = absolute(from);
  const std::wstring target = absolute(to);
  if (source.empty() || target.empty()) {
    errno = ENOENT;
    return -1;
  }
  if (::ReplaceFileW(target.c_str(), source.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                     nullptr, nullptr)) {
    return 0;
  }
  const DWORD error = ::GetLastError();
  // Nothing was changed by these failures (no file to replace; one that cannot be removed or
  // renamed, as on some network file systems): a plain move is tried instead.
  if (error != ERROR_FILE_NOT_FOUND && error != ERROR_UNABLE_TO_REMOVE_REPLACED &&
      error != ERROR_UNABLE_TO_MOVE_REPLACEMENT && error != ERROR_NOT_SUPPORTED &&
      error != ERROR_INVALID_FUNCTION) {
    return failWith(error);
  }
  if (::MoveFileExW(source.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  return failWith(::GetLastError());
}

int createNewFile(const char* path) {
  const std::wstring wide = widened(path);
  if (wide.empty()) {
    errno = ENOENT;
    return -1;
  }
  // Not shared for deletion: while a save holds its new file, another save cannot take it for
  // one a killed save left and remove it.
  HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failWith(::GetLastError());
  const int fd =
      ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) ::CloseHandle(handle);
  return fd;
}

int removeFile(const char* path) {
  const std::wstring wide = widened(path);
  if (wide.empty()) {
    errno = ENOENT;
    return -1;
  }
  if (!::DeleteFileW(wide.c_str())) return failWith(::GetLastError());
  return 0;
}

int createScratchFile() {
  wchar_t directory[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, directory);
  if (length == 0 || length > MAX_PATH) return failWith(::GetLastError());
  wchar_t name[MAX_PATH + 1];
  if (::GetTempFileNameW(directory, L"tgs", 0, name) == 0) return failWith(::GetLastError());
  // Removed by the system once the last handle goes, whatever becomes of the process.
  HANDLE handle = ::CreateFileW(
      name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(name);
    return failWith(error);
  }
  const int fd =
      ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) ::CloseHandle(handle);
  return fd;
}

uint64_t largestFileAllowed() {
  return UINT64_MAX;
}

void* mapPages(size_t size) {
  return ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void unmapPages(void* pages, size_t) {
  ::VirtualFree(pages, 0, MEM_RELEASE);
}

const char* errorText(int error, char* buffer, size_t size) {
  if (::strerror_s(buffer, size, error) != 0)
    std::snprintf(buffer, size, "Unknown error %d", error);
  return buffer;
}

void giveFreeMemoryBack() {}

}  // namespace tagsmith::platform

#endif
