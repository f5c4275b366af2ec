/*
 * Serialises saves through a file lock and tells whether a path or an error points to a changed
 * file.
 */
#include "engine/io/save_lock.hpp"

#include <cerrno>

#include "engine/platform/platform.hpp"

namespace tagsmith {

int lockForSave(FileIo& io, int fd) {
  int rc;
  do {
    // A signal can interrupt the wait, which then starts again.
    rc = io.flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

EngineResult<bool> pathNamesFile(const std::string& path, const FileIdentity& file) {
  platform::FileInfo named;
  if (platform::infoOfPath(path.c_str(), &named) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return fail(EngineError::io(errno));
  }
  // Size and times are ignored: a file edited in place still matches.
  return named.device == file.device && named.inode == file.inode;
}

bool isFileChanged(const EngineError& error) {
  return error.kind() == fileChangedError().kind() && error.text() == fileChangedError().text();
}

}  // namespace tagsmith
