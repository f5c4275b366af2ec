#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/support/temp_file.hpp"

// Process and file-status helpers for the tests of saves by path.
namespace tagsmith::testing {

// Holds an exclusive flock on a file, as a save in progress holds its temporary file.
class FileLock {
 public:
  explicit FileLock(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

inline struct stat statOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

// Whether file permissions bind this process; root's are bypassed unless it gives them up.
inline bool runningAsRoot() {
  return ::geteuid() == 0;
}
inline constexpr uid_t kNobody = 65534;

// Runs body in a forked child (as the user "nobody" when asked and running as root) and returns
// the text it produced, or "child failed" when it did not finish normally.
inline std::string inChild(const std::function<std::string()>& body, bool asNobody,
                           std::optional<rlim_t> fileSizeLimit = std::nullopt) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    bool ready = true;
    if (asNobody && runningAsRoot()) {
      ready = ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
    }
    if (fileSizeLimit) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{*fileSizeLimit, *fileSizeLimit};
      ready = ready && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    const std::string text = ready ? body() : "could not drop privileges";
    const ssize_t written = ::write(fds[1], text.data(), text.size());
    ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[512];
  ssize_t count;
  while ((count = ::read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(count));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return text;
}

}  // namespace tagsmith::testing
