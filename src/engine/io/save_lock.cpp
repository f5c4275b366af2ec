#include "engine/io/save_lock.hpp"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace tagsmith {

int lockForSave(FileIo& io, int fd) {
  int rc;
  do {
    rc = io.flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

EngineResult<bool> pathNamesFile(const std::string& path, const FileIdentity& file) {
  struct stat named;
  if (::stat(path.c_str(), &named) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return fail(EngineError::io(errno));
  }
  return uint64_t(named.st_dev) == file.device && uint64_t(named.st_ino) == file.inode;
}

bool isFileChanged(const EngineError& error) {
  return error.kind() == fileChangedError().kind() && error.text() == fileChangedError().text();
}

}  // namespace tagsmith
