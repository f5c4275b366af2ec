/*
 * Exercises the platform calls on real files in a temporary directory and checks results by a
 * second route: bytes written through a descriptor are read back by path, and a file replaced by
 * path is still read through its old descriptor. A passing test makes a Scratch, puts files in it,
 * opens them, and closes its descriptors before Scratch removes the directory. Failure is a
 * negative result with the reason in errno, so errno is looked at before another platform call can
 * change it.
 */
#include "engine/platform/platform.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The platform interface as the engine uses it, on whichever system the tests are built for
// (Linux natively, Windows under wine).
namespace tagsmith::platform {
namespace {

namespace fs = std::filesystem;

// The directory is named by the object's own address, so two Scratch objects alive at once in one
// process do not share one.
class Scratch {
 public:
  Scratch() {
    dir_ = fs::temp_directory_path() /
           ("tagsmith-platform-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::create_directories(dir_);
  }
  ~Scratch() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor,
    // which would end the program.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string file(const std::string& name, const std::string& content) const {
    const fs::path path = dir_ / name;
    // The stream is a temporary that closes at the end of the statement, so the content is written
    // out before the path is handed to a test.
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
  fs::path dir() const { return dir_; }

 private:
  fs::path dir_;
};

void closeFd(int fd) {
#ifdef _WIN32
  ::_close(fd);
#else
  ::close(fd);
#endif
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Platform, ReadsAndWritesAtOffsetsWithoutMovingAnything) {
  Scratch scratch;
  const std::string path = scratch.file("song.mp3", "0123456789");
  const int fd = openNonBlocking(path.c_str(), true);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  char got[4] = {};
  EXPECT_EQ(readAt(fd, got, 4, 3), 4);
  EXPECT_EQ(std::string(got, 4), "3456");
  // Bytes 8 and 9 are overwritten, so the length stays 10; the write at 12 then leaves bytes 10
  // and 11 as zeros and ends the file at 13.
  EXPECT_EQ(writeAt(fd, "ab", 2, 8), 2);
  // Past the end the file grows; a read there finds its end.
  EXPECT_EQ(writeAt(fd, "Z", 1, 12), 1);
  EXPECT_EQ(readAt(fd, got, 4, 13), 0);
  EXPECT_EQ(readAt(fd, got, 4, 0), 4);
  EXPECT_EQ(std::string(got, 4), "0123");
  closeFd(fd);
  // The length 13 is given because the literal holds zero bytes and would otherwise stop after
  // "ab".
  EXPECT_EQ(contents(path), std::string("01234567ab\0\0Z", 13));
}

TEST(Platform, AReadOnlyOpeningCannotWrite) {
  Scratch scratch;
  const std::string path = scratch.file("song.flac", "fLaC");
  const int fd = openNonBlocking(path.c_str(), false);
  ASSERT_GE(fd, 0);
  EXPECT_LT(writeAt(fd, "x", 1, 0), 0);
  closeFd(fd);
  EXPECT_EQ(contents(path), "fLaC");
}

TEST(Platform, AMissingFileIsNotFound) {
  Scratch scratch;
  const std::string path = (scratch.dir() / "missing.ogg").string();
  EXPECT_LT(openNonBlocking(path.c_str(), false), 0);
  EXPECT_EQ(errno, ENOENT);
  char buffer[128];
  EXPECT_NE(std::string(errorText(ENOENT, buffer, sizeof buffer)), "");
}

// Players and indexers keep files open; a save must still be able to put a new file in the
// path's place, and the file it opened must stay readable.
TEST(Platform, AnOpenFileCanBeRenamedOverAndRemoved) {
  Scratch scratch;
  const std::string path = scratch.file("song.m4a", "old content");
  const std::string fresh = scratch.file("song.m4a.new", "new content");
  const int fd = openNonBlocking(path.c_str(), true);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(replaceFile(fresh.c_str(), path.c_str()), 0) << std::strerror(errno);
  EXPECT_EQ(contents(path), "new content");
  EXPECT_FALSE(fs::exists(fresh));
  char got[3] = {};
  EXPECT_EQ(readAt(fd, got, 3, 0), 3);
  EXPECT_EQ(std::string(got, 3), "old");
  closeFd(fd);
  std::error_code error;
  fs::remove(path, error);
  EXPECT_FALSE(error) << error.message();
}

TEST(Platform, AFileTakesThePlaceOfOneThatIsNotThere) {
  Scratch scratch;
  const std::string fresh = scratch.file("new.opus", "new");
  const std::string path = (scratch.dir() / "song.opus").string();
  EXPECT_EQ(replaceFile(fresh.c_str(), path.c_str()), 0) << std::strerror(errno);
  EXPECT_EQ(contents(path), "new");
  // The first call moved fresh away, so now the source is what is missing.
  EXPECT_LT(replaceFile(fresh.c_str(), path.c_str()), 0);
  EXPECT_EQ(errno, ENOENT);
}

TEST(Platform, AReservationPastTheEndKeepsTheLength) {
  Scratch scratch;
  const std::string path = scratch.file("song.wav", std::string(100, 'x'));
  const int fd = openNonBlocking(path.c_str(), true);
  ASSERT_GE(fd, 0);
  // The range starts at the file's end, 100, so a reservation that changed the length would show
  // in file_size below.
  const int rc = reserve(fd, kReserveKeepSize, 100, 1 << 20);
  EXPECT_TRUE(rc == 0 || errno == EOPNOTSUPP) << std::strerror(errno);
  closeFd(fd);
  EXPECT_EQ(fs::file_size(path), 100u);
}

// Where the system has no kernel copy or unnamed files, the calls say so, and the engine takes
// its portable way.
TEST(Platform, MissingCallsSaySo) {
  Scratch scratch;
  const std::string from = scratch.file("a.mp3", "abcdef");
  const std::string to = scratch.file("b.mp3", "");
  const int in = openNonBlocking(from.c_str(), false);
  const int out = openNonBlocking(to.c_str(), true);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  const ssize_t copied = copyRange(in, 1, out, 0, 3);
  if (copied < 0) {
    EXPECT_TRUE(errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP);
  } else {
    EXPECT_EQ(copied, 3);
  }
  closeFd(in);
  closeFd(out);
  // Three bytes from offset 1 of "abcdef" are "bcd"; the check waits until both descriptors are
  // closed.
  if (copied == 3) {
    EXPECT_EQ(contents(to), "bcd");
  }
}

}  // namespace
}  // namespace tagsmith::platform
