#include "engine/io/file_commit.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "engine/io/rewrite_journal.hpp"
#include "engine/io/save.hpp"
#include "engine/platform/platform.hpp"
#include "engine/support/failing_file_io.hpp"
#include "engine/support/temp_file.hpp"

namespace tagsmith {
namespace {

using testing::FailingFileIo;
using testing::TempFile;
using Bytes = std::vector<uint8_t>;

Bytes pattern(size_t size, uint8_t seed) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = uint8_t(i * 13 + seed);
  return out;
}

// A file opened for a save, with an overlay over it.
struct Opened {
  explicit Opened(const std::string& path)
      : source(FileStream::open(path, FileStream::Mode::ReadOnly).value()),
        writable(FileStream::open(path, FileStream::Mode::ReadWrite).value()),
        overlay(EditOverlay::over(*source).value()),
        target{path, source->descriptor(), writable->descriptor(), source->opened()} {}
  std::unique_ptr<FileStream> source;
  std::unique_ptr<FileStream> writable;
  EditOverlay overlay;
  CommitTarget target;
};

Bytes spliced(const Bytes& bytes, size_t offset, size_t oldLength, const Bytes& with) {
  Bytes out(bytes.begin(), bytes.begin() + std::ptrdiff_t(offset));
  out.insert(out.end(), with.begin(), with.end());
  out.insert(out.end(), bytes.begin() + std::ptrdiff_t(offset + oldLength), bytes.end());
  return out;
}

// The files of our naming beside a path.
size_t tempFilesBeside(const std::string& path) {
  const std::filesystem::path file(path);
  const std::string prefix = "." + file.filename().string() + ".tagsmith-";
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    count += entry.path().filename().string().starts_with(prefix) ? 1 : 0;
  }
  return count;
}

TEST(CommitEdits, AFileChangedSinceItWasParsedIsRefusedUntouched) {
  const Bytes original = pattern(5000, 1);
  // Someone else appends to the file after it was parsed; writes into it and puts its
  // modification time back, as "keep the date" options do; changes its mode; or renames another
  // file over its path.
  auto append = [](const std::string& path) {
    int other = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_EQ(::write(other, "x", 1), 1);
    ::close(other);
  };
  auto writeKeepingDate = [](const std::string& path) {
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    int other = ::open(path.c_str(), O_WRONLY);
    ASSERT_EQ(::pwrite(other, "x", 1, 4000), 1);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::futimens(other, times), 0);
    ::close(other);
  };
  auto changeMode = [](const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), 0640), 0); };
  auto replace = [](const std::string& path) {
    testing::writeFile(path + ".new", pattern(5000, 1));
    ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
  };
  for (const auto& change : {+append, +writeKeepingDate, +changeMode, +replace}) {
    for (bool moves : {false, true}) {
      TempFile file(original);
      Opened opened(file.path());
      ASSERT_TRUE(replaceRange(opened.overlay, 0, 10, pattern(moves ? 20 : 10, 2)));
      change(file.path());
      Bytes changed = file.contents();
      auto committed = commitEdits(opened.target, opened.overlay);
      ASSERT_FALSE(committed);
      EXPECT_EQ(committed.error().text(),
                "the file was changed by someone else while it was being saved");
      EXPECT_EQ(file.contents(), changed);
    }
  }
}

// Another process cuts the file while the new one is being written: the save fails instead of
// renaming a short copy over it.
TEST(CommitEdits, AFileCutWhileItIsCopiedIsNotReplaced) {
  class CutDuringCopy final : public FileIo {
   public:
    explicit CutDuringCopy(std::string path) : path_(std::move(path)) {}
    ssize_t copyRange(int from, uint64_t fromOffset, int to, uint64_t toOffset,
                      size_t count) override {
      if (!cut_) cut_ = ::truncate(path_.c_str(), 100) == 0;
      return FileIo::copyRange(from, fromOffset, to, toOffset, count);
    }

   private:
    std::string path_;
    bool cut_ = false;
  };
  const Bytes original = pattern(200000, 10);
  TempFile file(original);
  Opened opened(file.path());
  ASSERT_TRUE(replaceRange(opened.overlay, 0, 10, pattern(20, 11)));
  CutDuringCopy io(file.path());
  auto committed = commitEdits(opened.target, opened.overlay, io);
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().text(),
            "the file was changed by someone else while it was being saved");
  EXPECT_EQ(file.contents(), Bytes(original.begin(), original.begin() + 100));
  EXPECT_EQ(tempFilesBeside(file.path()), 0u);
}

// With another hard link the file cannot be replaced; it is rewritten in place, its tail moved
// either way (in the kernel where the blocks do not overlap, through memory where the kernel
// refuses or copies nothing), after the space for it is reserved.
TEST(CommitEdits, AFileThatCannotBeReplacedIsRewrittenInPlace) {
  class RefusedCopies final : public FileIo {
   public:
    explicit RefusedCopies(ssize_t answer) : answer_(answer) {}
    ssize_t copyRange(int, uint64_t, int, uint64_t, size_t) override {
      errno = EXDEV;
      return answer_;
    }

   private:
    ssize_t answer_;
  };
  const Bytes original = pattern(3 * kShiftBlockSize + 1234, 3);
  struct Case {
    size_t offset, oldLength, newLength;
  };
  RefusedCopies refused(-1);
  RefusedCopies copiesNothing(0);
  for (FileIo* io :
       {&systemFileIo(), static_cast<FileIo*>(&refused), static_cast<FileIo*>(&copiesNothing)}) {
    for (const Case& c : {Case{10, 100, 5000}, Case{10, 5000, 100}, Case{0, 0, kShiftBlockSize + 7},
                          Case{0, 2 * kShiftBlockSize, 10}}) {
      TempFile file(original);
      const std::string link = file.path() + ".link";
      ASSERT_EQ(::link(file.path().c_str(), link.c_str()), 0);
      Bytes with = pattern(c.newLength, 4);
      {
        Opened opened(file.path());
        ASSERT_TRUE(replaceRange(opened.overlay, c.offset, c.oldLength, with));
        ASSERT_TRUE(commitEdits(opened.target, opened.overlay, *io));
      }
      EXPECT_EQ(file.contents(), spliced(original, c.offset, c.oldLength, with));
      ::unlink(link.c_str());
    }
  }
}

// A rewrite in place (the file has another hard link) that fails at any of its calls, with or
// without a file system that reserves space ahead, leaves the file byte for byte as it was, and
// no journal behind.
TEST(CommitEdits, AnInPlaceRewriteThatFailsAnywhereLeavesTheFileAsItWas) {
  const Bytes original = pattern(2 * kShiftBlockSize + 4321, 5);
  struct Case {
    size_t offset, oldLength, newLength;
  };
  for (bool reserves : {true, false}) {
    for (const Case& c : {Case{10, 100, 3000}, Case{10, 3000, 100}}) {
      const Bytes with = pattern(c.newLength, 6);
      const Bytes saved = spliced(original, c.offset, c.oldLength, with);
      auto commitWith = [&](FailingFileIo& io) {
        TempFile file(original);
        const std::string link = file.path() + ".link";
        EXPECT_EQ(::link(file.path().c_str(), link.c_str()), 0);
        Opened opened(file.path());
        EXPECT_TRUE(replaceRange(opened.overlay, c.offset, c.oldLength, with));
        if (!reserves) io.refuseReservations();
        const bool committed = bool(commitEdits(opened.target, opened.overlay, io));
        EXPECT_EQ(file.contents(), committed ? saved : original)
            << "reserves " << reserves << ", failing call " << io.changes();
        EXPECT_EQ(tempFilesBeside(file.path()), 0u);
        ::unlink(link.c_str());
        return committed;
      };
      FailingFileIo counting;
      ASSERT_TRUE(commitWith(counting));
      ASSERT_GT(counting.changes(), 5u);
      size_t failures = 0;
      for (size_t n = 1; n <= counting.changes(); ++n) {
        FailingFileIo failing(n, ENOSPC);
        // A failed sync of the directory loses nothing, and the save goes on.
        failures += commitWith(failing) ? 0 : 1;
      }
      EXPECT_GE(failures, counting.changes() - 2);
    }
  }
}

// A rewrite in place killed at any of its calls leaves a file that the next call puts back as it
// was (or finds saved, when the kill came after the last write). Where the file's directory takes
// no new file, the journal lies in the temporary directory instead.
TEST(CommitEdits, AnInPlaceRewriteKilledAnywhereIsRolledBackByTheNextCall) {
  class KillingFileIo final : public FailingFileIo {
   public:
    KillingFileIo(size_t killAt, bool refuseBeside) : killAt_(killAt), refuseBeside_(refuseBeside) {
      refuseReservations();
    }
    ssize_t pwrite(int fd, const void* bytes, size_t count, uint64_t offset) override {
      killed();
      return FailingFileIo::pwrite(fd, bytes, count, offset);
    }
    ssize_t copyRange(int from, uint64_t fromOffset, int to, uint64_t toOffset,
                      size_t count) override {
      killed();
      return FailingFileIo::copyRange(from, fromOffset, to, toOffset, count);
    }
    int ftruncate(int fd, uint64_t length) override {
      killed();
      return FailingFileIo::ftruncate(fd, length);
    }
    int fsync(int fd) override {
      killed();
      return ::fsync(fd);
    }
    int openAt(int directory, const char* name, int flags, mode_t mode) override {
      if (refuseBeside_ && (flags & O_CREAT) != 0 && name[0] == '.') {
        errno = EACCES;
        return -1;
      }
      return FailingFileIo::openAt(directory, name, flags, mode);
    }
    int unlinkAt(int directory, const char* name) override {
      killed();
      return FailingFileIo::unlinkAt(directory, name);
    }
    size_t calls() const { return calls_; }

   private:
    void killed() {
      if (++calls_ == killAt_) ::_exit(9);
    }
    size_t killAt_;
    bool refuseBeside_;
    size_t calls_ = 0;
  };
  const Bytes original = pattern(3 * kShiftBlockSize + 999, 7);
  const Bytes with = pattern(5000, 8);
  const Bytes saved = spliced(original, 10, 100, with);
  for (bool refuseBeside : {false, true}) {
    size_t calls = 0;
    for (size_t killAt = 0; killAt == 0 || killAt <= calls + 1; ++killAt) {
      TempFile file(original);
      const std::string link = file.path() + ".link";
      ASSERT_EQ(::link(file.path().c_str(), link.c_str()), 0);
      struct stat info;
      ASSERT_EQ(::stat(file.path().c_str(), &info), 0);
      const char* tmp = std::getenv("TMPDIR");
      const std::string elsewhere = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                                    "/tagsmith-journal-" + std::to_string(info.st_dev) + "-" +
                                    std::to_string(info.st_ino);
      if (killAt == 0) {
        Opened opened(file.path());
        ASSERT_TRUE(replaceRange(opened.overlay, 10, 100, with));
        KillingFileIo counting(0, refuseBeside);
        ASSERT_TRUE(commitEdits(opened.target, opened.overlay, counting));
        calls = counting.calls();
        ASSERT_GT(calls, 6u);
      } else {
        const pid_t child = ::fork();
        if (child == 0) {
          Opened opened(file.path());
          if (!replaceRange(opened.overlay, 10, 100, with)) ::_exit(1);
          KillingFileIo killing(killAt, refuseBeside);
          ::_exit(commitEdits(opened.target, opened.overlay, killing) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 1) << killAt;
        // The journal is where it should be, until the next call.
        if (killAt > 3 && killAt < calls - 2) {
          EXPECT_EQ(::access(elsewhere.c_str(), F_OK) == 0, refuseBeside) << killAt;
          EXPECT_EQ(tempFilesBeside(file.path()), refuseBeside ? 0u : 1u) << killAt;
        }
        auto source = FileStream::open(file.path(), FileStream::Mode::ReadOnly).value();
        ASSERT_TRUE(
            recoverInterruptedRewrite(systemFileIo(), file.path(), source->opened(), false));
      }
      const Bytes now = file.contents();
      EXPECT_TRUE(now == original || now == saved) << "killed at call " << killAt;
      if (killAt > 0 && killAt < calls - 2) {
        EXPECT_EQ(now, original) << "killed at call " << killAt;
      }
      EXPECT_EQ(tempFilesBeside(file.path()), 0u) << "killed at call " << killAt;
      EXPECT_NE(::access(elsewhere.c_str(), F_OK), 0) << "killed at call " << killAt;
      ::unlink(link.c_str());
    }
  }
}

// Where the file system has no unnamed files, the new file is a named one, removed on every
// failure.
TEST(CommitEdits, ANamedNewFileIsRemovedWhicheverCallFails) {
  const Bytes original = pattern(70000, 8);
  const Bytes with = pattern(900, 9);
  const Bytes saved = spliced(original, 0, 100, with);
  FailingFileIo counting;
  counting.refuseUnnamedFiles();
  {
    TempFile file(original);
    Opened opened(file.path());
    ASSERT_TRUE(replaceRange(opened.overlay, 0, 100, with));
    ASSERT_TRUE(commitEdits(opened.target, opened.overlay, counting));
    EXPECT_EQ(file.contents(), saved);
    EXPECT_EQ(tempFilesBeside(file.path()), 0u);
  }
  ASSERT_GT(counting.changes(), 3u);
  for (size_t n = 1; n <= counting.changes(); ++n) {
    TempFile file(original);
    Opened opened(file.path());
    ASSERT_TRUE(replaceRange(opened.overlay, 0, 100, with));
    FailingFileIo failing(n, EIO);
    failing.refuseUnnamedFiles();
    auto committed = commitEdits(opened.target, opened.overlay, failing);
    EXPECT_EQ(file.contents(), committed ? saved : original) << "call " << n;
    EXPECT_EQ(tempFilesBeside(file.path()), 0u) << "call " << n;
  }
}

// The named new file takes the first name that no other save of the file holds.
TEST(CommitEdits, ANamedNewFileTakesANameNoOtherSaveHolds) {
  testing::TempDir dir;
  const std::string path = dir.file("song.flac");
  const Bytes original = pattern(70000, 12);
  const Bytes with = pattern(900, 13);
  testing::writeFile(path, original);
  const std::string held = dir.file(".song.flac.tagsmith-0");
  testing::writeFile(held, Bytes(10, 1));
  const int lock = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  {
    Opened opened(path);
    ASSERT_TRUE(replaceRange(opened.overlay, 0, 100, with));
    FailingFileIo io;
    io.refuseUnnamedFiles();
    ASSERT_TRUE(commitEdits(opened.target, opened.overlay, io));
  }
  ::close(lock);
  EXPECT_EQ(testing::fileBytes(path), spliced(original, 0, 100, with));
  EXPECT_EQ(tempFilesBeside(path), 1u);
  EXPECT_EQ(testing::fileBytes(held), Bytes(10, 1));
}

// Two processes saving one file at once, one with named new files: each save succeeds or finds
// the file changed, the file always ends as every save left it, and no new file stays behind.
TEST(CommitEdits, SavesOfOneFileFromTwoProcessesAtOnceStaySafe) {
  testing::TempDir dir;
  const std::string path = dir.file("song.flac");
  const Bytes original = pattern(50000, 14);
  testing::writeFile(path, original);
  auto saves = [&](uint8_t seed, bool named) {
    std::string outcome = "ok";
    for (int i = 0; i < 40 && outcome == "ok"; ++i) {
      Opened opened(path);
      if (!replaceRange(opened.overlay, 0, 10, pattern(20, seed))) return std::string("edit");
      FailingFileIo io;
      if (named) io.refuseUnnamedFiles();
      auto committed = commitEdits(opened.target, opened.overlay, io);
      if (!committed && committed.error().text() != fileChangedError().text()) {
        outcome = committed.error().text();
      }
    }
    return outcome;
  };
  const pid_t child = ::fork();
  if (child == 0) ::_exit(saves(15, true) == "ok" ? 0 : 1);
  EXPECT_EQ(saves(16, false), "ok");
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const Bytes saved = testing::fileBytes(path);
  ASSERT_GT(saved.size(), original.size());
  EXPECT_TRUE(std::equal(original.begin() + 10, original.end(),
                         saved.end() - std::ptrdiff_t(original.size() - 10)));
  EXPECT_EQ(tempFilesBeside(path), 0u);
}

// The system's file calls, with the range of every write recorded.
class RecordingFileIo final : public FileIo {
 public:
  ssize_t pwrite(int fd, const void* bytes, size_t count, uint64_t offset) override {
    writes.emplace_back(offset, count);
    return FileIo::pwrite(fd, bytes, count, offset);
  }
  std::vector<std::pair<uint64_t, size_t>> writes;
};

TEST(CommitEdits, AnInPlaceSaveWritesOnlyThePagesWhereTheNewBytesDiffer) {
  const Bytes original = pattern(64 * 1024, 3);
  // New bytes over [1000, 51000) that differ from the old ones at 30000-30001 and at 45000.
  Bytes block(original.begin() + 1000, original.begin() + 51000);
  block[29000] ^= 0xff;
  block[29001] ^= 0xff;
  block[44000] ^= 0xff;
  {
    TempFile file(original);
    Opened opened(file.path());
    ASSERT_TRUE(replaceRange(opened.overlay, 1000, 50000, block));
    RecordingFileIo recording;
    ASSERT_TRUE(commitEdits(opened.target, opened.overlay, recording));
    EXPECT_EQ(file.contents(), spliced(original, 1000, 50000, block));
    using Range = std::pair<uint64_t, size_t>;
    EXPECT_EQ(recording.writes, (std::vector<Range>{{28672, 4096}, {40960, 4096}}));
  }
  // A failure at either write puts back what the save changed.
  for (size_t failAt = 1; failAt <= 2; ++failAt) {
    TempFile file(original);
    Opened opened(file.path());
    ASSERT_TRUE(replaceRange(opened.overlay, 1000, 50000, block));
    FailingFileIo failing(failAt, EIO);
    EXPECT_FALSE(commitEdits(opened.target, opened.overlay, failing)) << failAt;
    EXPECT_EQ(file.contents(), original) << failAt;
  }
}

// The calls that decide what a power cut can leave, in order: syncs of files and directories,
// renames, and removals of names.
class SyncRecordingFileIo final : public FileIo {
 public:
  int fsync(int fd) override {
    struct stat info;
    const bool directory = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    calls.push_back(directory ? "sync directory" : "sync file");
    return FileIo::fsync(fd);
  }
  int renameAt(int fromDirectory, const char* from, int toDirectory, const char* to) override {
    calls.push_back("rename");
    return FileIo::renameAt(fromDirectory, from, toDirectory, to);
  }
  int unlinkAt(int directory, const char* name) override {
    calls.push_back("unlink");
    return FileIo::unlinkAt(directory, name);
  }
  std::vector<std::string> calls;
};

// A new file is synced before it is renamed over the old one, and the rename is not; an
// overwrite of the tag region is not synced; a rewrite in place syncs its journal, then the file
// before the journal goes.
TEST(CommitEdits, OnlyWhatAPowerCutCouldLeaveBrokenIsSynced) {
  const Bytes original = pattern(200000, 21);
  struct Case {
    const char* name;
    size_t newLength;
    bool hardLinked;
    std::vector<std::string> calls;
  };
  // Where space cannot be reserved ahead, the growth of a rewrite in place is written out and
  // synced first.
  TempFile probe(original);
  const int probed = ::open(probe.path().c_str(), O_RDWR | O_CLOEXEC);
  const bool reservesAhead =
      systemFileIo().fallocate(probed, platform::kReserveKeepSize, 0, 8) == 0;
  ::close(probed);
  std::vector<std::string> rewriteCalls = {"sync file", "sync file", "sync directory"};
  if (!reservesAhead) rewriteCalls.push_back("sync file");
  rewriteCalls.insert(rewriteCalls.end(), {"sync file", "unlink", "sync directory"});
  const std::vector<Case> cases = {
      {"in place", 100, false, {}},
      {"new file", 900, false, {"sync file", "rename"}},
      {"rewritten in place", 900, true, rewriteCalls},
  };
  for (const Case& c : cases) {
    TempFile file(original);
    const std::string link = file.path() + ".link";
    if (c.hardLinked) {
      ASSERT_EQ(::link(file.path().c_str(), link.c_str()), 0);
    }
    Opened opened(file.path());
    const Bytes with = pattern(c.newLength, 22);
    ASSERT_TRUE(replaceRange(opened.overlay, 0, 100, with));
    SyncRecordingFileIo recording;
    ASSERT_TRUE(commitEdits(opened.target, opened.overlay, recording)) << c.name;
    EXPECT_EQ(file.contents(), spliced(original, 0, 100, with)) << c.name;
    EXPECT_EQ(recording.calls, c.calls) << c.name;
    if (c.hardLinked) ::unlink(link.c_str());
  }
}

TEST(CommitEdits, AnUnchangedOrIdenticalSaveWritesNothing) {
  const Bytes original = pattern(4000, 7);
  TempFile file(original);
  Opened opened(file.path());
  FailingFileIo counting;
  ASSERT_TRUE(commitEdits(opened.target, opened.overlay, counting));
  // The same bytes written over themselves are not written again.
  ASSERT_TRUE(
      replaceRange(opened.overlay, 100, 50, Bytes(original.begin() + 100, original.begin() + 150)));
  ASSERT_TRUE(commitEdits(opened.target, opened.overlay, counting));
  EXPECT_EQ(counting.changes(), 0u);
  EXPECT_EQ(file.contents(), original);
}

}  // namespace
}  // namespace tagsmith
