#include <cerrno>

#include "engine/platform/platform.hpp"

// A system without extended attributes, or a build that leaves them out. Windows has no POSIX
// ones: what a replace must keep there instead (alternate data streams, the security
// descriptor) ReplaceFileW carries over.
#if TAGSMITH_XATTR == 0

namespace tagsmith::platform {

ssize_t listXattrs(int, char*, size_t) {
  errno = ENOTSUP;
  return -1;
}
ssize_t getXattr(int, const char*, void*, size_t) {
  errno = ENOTSUP;
  return -1;
}
int setXattr(int, const char*, const void*, size_t) {
  errno = ENOTSUP;
  return -1;
}
int removeXattr(int, const char*) {
  errno = ENOTSUP;
  return -1;
}

}  // namespace tagsmith::platform

#endif
