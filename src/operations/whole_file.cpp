/*
 * Reads a regular file into memory by checking the opened descriptor, letting an interrupted
 * rewrite be undone, and then filling a buffer of the file's size.
 */
#include "operations/whole_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/error.hpp"
#include "engine/file_io.hpp"
#include "engine/rewrite_journal.hpp"

namespace tagsmith {
namespace {

// The most one pread asks for; the loop fetches the rest of a larger file in further calls.
constexpr size_t kMaxRead = size_t(1) << 30;

Failure<std::string> osFailure(int error) {
  return fail(osErrorText(error));
}

}  // namespace

IoResultBytes readWholeFile(const std::string& path) {
  // c_str() would end at the NUL, and open would see a shorter path.
  if (path.find('\0') != std::string::npos) {
    return fail(std::string("file name contained an unexpected NUL byte"));
  }
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return osFailure(errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return osFailure(errno);
  if (S_ISDIR(st.st_mode)) return osFailure(EISDIR);
  if (!S_ISREG(st.st_mode)) return osFailure(ENXIO);
  // A file that a killed rewrite left half moved is put back before it is read.
  auto restored = recoverInterruptedRewrite(systemFileIo(), path, FileIdentity::of(st), false);
  // A restore can change the size, and the buffer below is sized from st.
  if (restored && *restored && ::fstat(fd.get(), &st) != 0) return osFailure(errno);
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t count =
        ::pread(fd.get(), bytes.data() + filled, std::min(bytes.size() - filled, kMaxRead),
                off_t(filled));
    if (count < 0) {
      if (errno == EINTR) continue;
      return osFailure(errno);
    }
    // The file ended early; resize then drops the unfilled tail.
    if (count == 0) break;
    filled += static_cast<size_t>(count);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace tagsmith
