#include "operations/whole_file.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include "engine/error.hpp"
#include "temp_files.hpp"

namespace tagsmith {
namespace {

using testing::fileBytes;
using testing::inChild;
using testing::statOf;
using testing::TempDir;
using testing::writeFile;
using Bytes = std::vector<uint8_t>;

const Bytes kOld = {'o', 'l', 'd', ' ', 'b', 'y', 't', 'e', 's'};
const Bytes kNew = {'n', 'e', 'w'};

std::string outcome(const IoResultVoid& result) {
  return result ? "ok" : result.error();
}

TEST(ReadWholeFile, ReadsEveryByteOrGivesTheIoText) {
  TempDir dir;
  Bytes big(300000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  writeFile(dir.file("big"), big);
  writeFile(dir.file("empty"), {});
  const std::vector<uint8_t> read = readWholeFile(dir.file("big")).value();
  EXPECT_EQ(read, big);
  // A regular file is read into one allocation of its size, not grown past it.
  EXPECT_LE(read.capacity(), big.size() + 1);
  EXPECT_EQ(readWholeFile(dir.file("empty")).value(), Bytes{});
  EXPECT_EQ(readWholeFile(dir.file("missing")).error(), osErrorText(ENOENT));
  EXPECT_EQ(readWholeFile(dir.path()).error(), osErrorText(EISDIR));
  EXPECT_EQ(readWholeFile(std::string("a\0b", 3)).error(),
            "file name contained an unexpected NUL byte");
}

TEST(ReplaceFileContents, PutsANewFileInPlaceKeepingTheMode) {
  TempDir dir;
  const std::string path = dir.file("song.mp3");
  writeFile(path, kOld);
  ::chmod(path.c_str(), 0640);
  const ino_t oldInode = statOf(path).st_ino;
  ASSERT_EQ(outcome(replaceFileContents(path, kNew)), "ok");
  EXPECT_EQ(fileBytes(path), kNew);
  EXPECT_EQ(statOf(path).st_mode & 07777, 0640u);
  EXPECT_NE(statOf(path).st_ino, oldInode);  // replaced by rename, not rewritten
  EXPECT_EQ(dir.names(), std::vector<std::string>{"song.mp3"});
}

TEST(ReplaceFileContents, ReplacesTheTargetOfASymbolicLinkAndKeepsTheLink) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("real"));
  const std::string target = dir.file("real/song.mp3");
  writeFile(target, kOld);
  ::chmod(target.c_str(), 0604);
  std::filesystem::create_symlink("real/song.mp3", dir.file("link.mp3"));
  ASSERT_EQ(outcome(replaceFileContents(dir.file("link.mp3"), kNew)), "ok");
  EXPECT_TRUE(S_ISLNK(statOf(dir.file("link.mp3")).st_mode));
  EXPECT_EQ(fileBytes(target), kNew);
  EXPECT_EQ(statOf(target).st_mode & 07777, 0604u);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"link.mp3", "real"}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("real")), {}), 1);
}

TEST(ReplaceFileContents, RewritesAFileWithOtherHardLinksInPlace) {
  TempDir dir;
  writeFile(dir.file("a"), kOld);
  ASSERT_EQ(::link(dir.file("a").c_str(), dir.file("b").c_str()), 0);
  const ino_t inode = statOf(dir.file("a")).st_ino;
  ASSERT_EQ(outcome(replaceFileContents(dir.file("a"), kNew)), "ok");
  EXPECT_EQ(fileBytes(dir.file("a")), kNew);
  EXPECT_EQ(fileBytes(dir.file("b")), kNew);
  EXPECT_EQ(statOf(dir.file("a")).st_ino, inode);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"a", "b"}));
}

TEST(ReplaceFileContents, CreatesAMissingFile) {
  TempDir dir;
  ASSERT_EQ(outcome(replaceFileContents(dir.file("new"), kNew)), "ok");
  EXPECT_EQ(fileBytes(dir.file("new")), kNew);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"new"});
}

TEST(ReplaceFileContents, RefusesAFileItMayNotWriteAndLeavesItUnchanged) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  const std::string path = dir.file("readonly");
  writeFile(path, kOld);
  ::chmod(path.c_str(), 0444);
  const std::string result =
      inChild([&] { return outcome(replaceFileContents(path, kNew)); }, /*asNobody=*/true);
  EXPECT_EQ(result, osErrorText(EACCES));
  EXPECT_EQ(fileBytes(path), kOld);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"readonly"});
}

TEST(ReplaceFileContents, FallsBackToAnInPlaceRewriteWhereTheDirectoryTakesNoNewFile) {
  if (!testing::runningAsRoot()) GTEST_SKIP() << "needs a directory this user may not write";
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);  // root's: nobody may enter but not create
  const std::string path = dir.file("shared");
  writeFile(path, kOld);
  ::chmod(path.c_str(), 0666);
  const ino_t inode = statOf(path).st_ino;
  const std::string result =
      inChild([&] { return outcome(replaceFileContents(path, kNew)); }, /*asNobody=*/true);
  EXPECT_EQ(result, "ok");
  EXPECT_EQ(fileBytes(path), kNew);
  EXPECT_EQ(statOf(path).st_ino, inode);
  EXPECT_EQ(statOf(path).st_uid, 0u);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"shared"});
}

TEST(ReplaceFileContents, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir.file("song");
  writeFile(path, kOld);
  const Bytes large(4096, 'x');
  // Files may grow to 1024 bytes only: the new file cannot be written whole.
  const std::string result = inChild([&] { return outcome(replaceFileContents(path, large)); },
                                     /*asNobody=*/false, 1024);
  EXPECT_EQ(result, osErrorText(EFBIG));
  EXPECT_EQ(fileBytes(path), kOld);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"song"});
}

TEST(ReplaceFileContents, KeepsTheOwnerOfAFileWrittenByRoot) {
  if (!testing::runningAsRoot()) GTEST_SKIP() << "needs root to hand the file to another user";
  TempDir dir;
  const std::string path = dir.file("owned");
  writeFile(path, kOld);
  ASSERT_EQ(::chown(path.c_str(), testing::kNobody, testing::kNobody), 0);
  ASSERT_EQ(outcome(replaceFileContents(path, kNew)), "ok");
  EXPECT_EQ(statOf(path).st_uid, testing::kNobody);
  EXPECT_EQ(statOf(path).st_gid, testing::kNobody);
  EXPECT_EQ(fileBytes(path), kNew);
}

TEST(ReplaceFileContents, KeepsTheGroupOfAFileInASetGroupIdDirectory) {
  if (!testing::runningAsRoot()) GTEST_SKIP() << "needs root to give the directory another group";
  TempDir dir;
  ASSERT_EQ(::chown(dir.path().c_str(), 0, testing::kNobody), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 02755), 0);
  const std::string path = dir.file("song");
  writeFile(path, kOld);
  ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
  ASSERT_EQ(outcome(replaceFileContents(path, kNew)), "ok");
  EXPECT_EQ(statOf(path).st_gid, 0u);
  EXPECT_EQ(fileBytes(path), kNew);
}

TEST(ReplaceFileContents, RewritesABindMountedFileInPlace) {
  if (!testing::runningAsRoot()) GTEST_SKIP() << "needs root to mount";
  TempDir dir;
  const std::string source = dir.file("source");
  const std::string mounted = dir.file("mounted");
  writeFile(source, kOld);
  writeFile(mounted, {});
  // The mount lives in the child's own mount namespace and ends with it.
  const std::string result = inChild(
      [&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(source.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) != 0) {
          return "cannot mount";
        }
        return outcome(replaceFileContents(mounted, kNew));
      },
      /*asNobody=*/false);
  if (result == "cannot mount") GTEST_SKIP() << "mounting is not allowed here";
  EXPECT_EQ(result, "ok");
  EXPECT_EQ(fileBytes(source), kNew);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"mounted", "source"}));
}

TEST(ReplaceFileContents, APathWithANulByteIsRefusedBeforeAnySystemCall) {
  EXPECT_EQ(outcome(replaceFileContents(std::string("x\0y", 3), kNew)),
            "file name contained an unexpected NUL byte");
}

}  // namespace
}  // namespace tagsmith
