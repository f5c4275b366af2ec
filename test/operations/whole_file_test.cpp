// The way a save by path reaches the disk, seen through the cover write: a new file renamed over
// the old one where that keeps the file as it was, the file itself rewritten where it does not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/xattr.h>

#include <cerrno>
#include <memory>

#include "audio_builders.hpp"
#include "engine/base/error.hpp"
#include "operations/operations.hpp"
#include "temp_files.hpp"

namespace tagsmith {
namespace {

using testing::fileBytes;
using testing::inChild;
using testing::statOf;
using testing::TempDir;
using testing::writeFile;
using Bytes = std::vector<uint8_t>;

const Bytes kPng = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3, 4};
// Untagged: a cover makes the file grow at its start, so the audio must move.
const Bytes kOld = testing::mpegFrames(4);

Bytes withCover() {
  const FileBytes written = writeCoverImage(kOld, kPng).value();
  return Bytes(written.begin(), written.end());
}

std::string outcome(const OpResult<void>& result) {
  return result ? "ok" : result.error();
}

std::string coverWrite(const std::string& path) {
  return outcome(writeCoverImageToFile(path, kPng));
}

std::optional<std::string> xattrOf(const std::string& path, const char* name) {
  char value[256];
  ssize_t size = ::lgetxattr(path.c_str(), name, value, sizeof value);
  if (size < 0) return std::nullopt;
  return std::string(value, size_t(size));
}

// A POSIX ACL as the kernel takes it in system.posix_acl_access and system.posix_acl_default
// (what setfacl writes): a version, then entries of tag, permissions and id, little-endian, in
// the order of their tags. This one grants the user "nobody" (65534) the given permissions.
std::string aclGranting(uint16_t nobody, uint16_t owner, uint16_t group, uint16_t other) {
  constexpr uint32_t kVersion = 2;
  constexpr uint32_t kNoId = 0xFFFFFFFF;
  enum : uint16_t { UserObj = 0x01, User = 0x02, GroupObj = 0x04, Mask = 0x10, Other = 0x20 };
  std::string value;
  auto le = [&](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) value.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  le(kVersion, 4);
  const struct {
    uint16_t tag;
    uint16_t permissions;
    uint32_t id;
  } entries[] = {{UserObj, owner, kNoId},
                 {User, nobody, 65534},
                 {GroupObj, group, kNoId},
                 {Mask, uint16_t(nobody | group), kNoId},
                 {Other, other, kNoId}};
  for (const auto& entry : entries) {
    le(entry.tag, 2);
    le(entry.permissions, 2);
    le(entry.id, 4);
  }
  return value;
}

// Sets an ACL as setfacl would; false where the file system keeps none.
bool setAcl(const std::string& path, const char* name, const std::string& acl) {
  if (::setxattr(path.c_str(), name, acl.data(), acl.size(), 0) == 0) return true;
  EXPECT_EQ(errno, EOPNOTSUPP) << path << ": " << name;
  return false;
}

TEST(SaveByPath, PutsANewFileInPlaceKeepingTheMode) {
  TempDir dir;
  const std::string path = dir.file("song.mp3");
  writeFile(path, kOld);
  ::chmod(path.c_str(), 0640);
  const ino_t oldInode = statOf(path).st_ino;
  ASSERT_EQ(coverWrite(path), "ok");
  EXPECT_EQ(fileBytes(path), withCover());
  EXPECT_EQ(statOf(path).st_mode & 07777, 0640u);
  EXPECT_NE(statOf(path).st_ino, oldInode);  // replaced by rename, not rewritten
  EXPECT_EQ(dir.names(), std::vector<std::string>{"song.mp3"});
}

TEST(SaveByPath, AFitInTheOldRoomIsWrittenInPlace) {
  TempDir dir;
  const std::string path = dir.file("song.mp3");
  writeFile(path, withCover());
  const ino_t inode = statOf(path).st_ino;
  // The same cover again: the tag keeps its size, so nothing moves.
  ASSERT_EQ(coverWrite(path), "ok");
  EXPECT_EQ(fileBytes(path), withCover());
  EXPECT_EQ(statOf(path).st_ino, inode);
}

TEST(SaveByPath, KeepsExtendedAttributesAndAccessControlLists) {
  TempDir dir;
  const std::string path = dir.file("song.mp3");
  writeFile(path, kOld);
  ASSERT_EQ(::setxattr(path.c_str(), "user.tagsmith", "kept", 4, 0), 0);
  // setfacl -m u:65534:r on a file of mode 0644
  if (!setAcl(path, "system.posix_acl_access", aclGranting(4, 6, 4, 4))) {
    GTEST_SKIP() << "the file system keeps no ACLs";
  }
  const auto acl = xattrOf(path, "system.posix_acl_access");
  ASSERT_TRUE(acl);
  const mode_t mode = statOf(path).st_mode;
  ASSERT_EQ(coverWrite(path), "ok");
  EXPECT_EQ(fileBytes(path), withCover());
  EXPECT_EQ(xattrOf(path, "user.tagsmith"), "kept");
  EXPECT_EQ(xattrOf(path, "system.posix_acl_access"), acl);
  EXPECT_EQ(statOf(path).st_mode, mode);
}

TEST(SaveByPath, DoesNotGiveTheFileAnAclItsDirectoryWouldHandDown) {
  TempDir dir;
  const std::string path = dir.file("song.mp3");
  writeFile(path, kOld);
  // setfacl -d -m u:65534:rw on a directory of mode 0755
  if (!setAcl(dir.path(), "system.posix_acl_default", aclGranting(6, 7, 5, 5))) {
    GTEST_SKIP() << "the file system keeps no ACLs";
  }
  ASSERT_FALSE(xattrOf(path, "system.posix_acl_access"));
  ASSERT_EQ(coverWrite(path), "ok");
  EXPECT_FALSE(xattrOf(path, "system.posix_acl_access"));
}

TEST(SaveByPath, ReplacesTheTargetOfASymbolicLinkAndKeepsTheLink) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("real"));
  const std::string target = dir.file("real/song.mp3");
  writeFile(target, kOld);
  ::chmod(target.c_str(), 0604);
  std::filesystem::create_symlink("real/song.mp3", dir.file("link.mp3"));
  ASSERT_EQ(coverWrite(dir.file("link.mp3")), "ok");
  EXPECT_TRUE(S_ISLNK(statOf(dir.file("link.mp3")).st_mode));
  EXPECT_EQ(fileBytes(target), withCover());
  EXPECT_EQ(statOf(target).st_mode & 07777, 0604u);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"link.mp3", "real"}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("real")), {}), 1);
}

TEST(SaveByPath, RewritesAFileWithOtherHardLinksInPlace) {
  TempDir dir;
  writeFile(dir.file("a"), kOld);
  ASSERT_EQ(::link(dir.file("a").c_str(), dir.file("b").c_str()), 0);
  const ino_t inode = statOf(dir.file("a")).st_ino;
  ASSERT_EQ(coverWrite(dir.file("a")), "ok");
  EXPECT_EQ(fileBytes(dir.file("a")), withCover());
  EXPECT_EQ(fileBytes(dir.file("b")), withCover());
  EXPECT_EQ(statOf(dir.file("a")).st_ino, inode);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"a", "b"}));
}

TEST(SaveByPath, RefusesAFileItMayNotWriteAndLeavesItUnchanged) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  const std::string path = dir.file("readonly");
  writeFile(path, kOld);
  ::chmod(path.c_str(), 0444);
  const std::string result = inChild([&] { return coverWrite(path); }, /*asNobody=*/true);
  EXPECT_EQ(result, "Failed to write file: " + osErrorText(EACCES));
  EXPECT_EQ(fileBytes(path), kOld);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"readonly"});
}

TEST(SaveByPath, FallsBackToAnInPlaceRewriteWhereTheDirectoryTakesNoNewFile) {
  if (!testing::runningAsRoot()) GTEST_SKIP() << "needs a directory this user may not write";
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);  // root's: nobody may enter but not create
  const std::string path = dir.file("shared");
  writeFile(path, kOld);
  ::chmod(path.c_str(), 0666);
  const ino_t inode = statOf(path).st_ino;
  const std::string result = inChild([&] { return coverWrite(path); }, /*asNobody=*/true);
  EXPECT_EQ(result, "ok");
  EXPECT_EQ(fileBytes(path), withCover());
  EXPECT_EQ(statOf(path).st_ino, inode);
  EXPECT_EQ(statOf(path).st_uid, 0u);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"shared"});
}

TEST(SaveByPath, AFileTooLargeForTheLimitLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir.file("song");
  writeFile(path, kOld);
  for (const bool hardLinked : {false, true}) {
    if (hardLinked) {
      ASSERT_EQ(::link(path.c_str(), dir.file("other").c_str()), 0);
    }
    // Files may not grow past the old size: neither a new file nor the old one can be written.
    const std::string result =
        inChild([&] { return coverWrite(path); }, /*asNobody=*/false, kOld.size());
    EXPECT_EQ(result, "Failed to write file: " + osErrorText(EFBIG));
    EXPECT_EQ(fileBytes(path), kOld);
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"other", "song"}));
}

TEST(SaveByPath, KeepsTheOwnerOfAFileWrittenByRoot) {
  if (!testing::runningAsRoot()) GTEST_SKIP() << "needs root to hand the file to another user";
  TempDir dir;
  const std::string path = dir.file("owned");
  writeFile(path, kOld);
  ASSERT_EQ(::chown(path.c_str(), testing::kNobody, testing::kNobody), 0);
  ASSERT_EQ(coverWrite(path), "ok");
  EXPECT_EQ(statOf(path).st_uid, testing::kNobody);
  EXPECT_EQ(statOf(path).st_gid, testing::kNobody);
  EXPECT_EQ(fileBytes(path), withCover());
}

TEST(SaveByPath, KeepsTheGroupOfAFileInASetGroupIdDirectory) {
  if (!testing::runningAsRoot()) GTEST_SKIP() << "needs root to give the directory another group";
  TempDir dir;
  ASSERT_EQ(::chown(dir.path().c_str(), 0, testing::kNobody), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 02755), 0);
  const std::string path = dir.file("song");
  writeFile(path, kOld);
  ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
  ASSERT_EQ(coverWrite(path), "ok");
  EXPECT_EQ(statOf(path).st_gid, 0u);
  EXPECT_EQ(fileBytes(path), withCover());
}

TEST(SaveByPath, RewritesABindMountedFileInPlace) {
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
        return coverWrite(mounted);
      },
      /*asNobody=*/false);
  if (result == "cannot mount") GTEST_SKIP() << "mounting is not allowed here";
  EXPECT_EQ(result, "ok");
  EXPECT_EQ(fileBytes(source), withCover());
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"mounted", "source"}));
}

// The names a save of "<name>" may give its new file; a long name is cut to its first 200 bytes.
std::string tempName(const std::string& name, int index) {
  return "." + name.substr(0, 200) + ".tagsmith-" + std::to_string(index);
}

// What a killed save left goes with the next save of the file, whether that one writes a new
// file or writes in place; a file a running save holds, an empty one a save has only just made
// and the files of another name stay.
TEST(SaveByPath, RemovesTemporaryFilesAKilledSaveLeftButNotThoseInUse) {
  const std::string longName = std::string(240, 'x') + ".mp3";
  for (const std::string& name : {std::string("song.mp3"), longName}) {
    for (bool inPlace : {false, true}) {
      TempDir dir;
      const std::string path = dir.file(name);
      writeFile(path, inPlace ? withCover() : kOld);
      writeFile(dir.file(tempName(name, 0)), Bytes(5000, 1));
      writeFile(dir.file(tempName(name, 1)), Bytes(5000, 2));
      writeFile(dir.file(tempName(name, 2)), {});
      writeFile(dir.file(tempName(name, 7)), Bytes(5000, 4));
      writeFile(dir.file(tempName("other.mp3", 0)), Bytes(5000, 3));
      testing::FileLock held(dir.file(tempName(name, 1)));
      const ino_t inode = statOf(path).st_ino;
      // A cover of the same size fits the old room.
      Bytes cover = kPng;
      cover.back() ^= 0xFF;
      ASSERT_EQ(outcome(writeCoverImageToFile(path, cover)), "ok");
      EXPECT_EQ(statOf(path).st_ino == inode, inPlace);
      EXPECT_EQ(dir.names(), (std::vector<std::string>{tempName("other.mp3", 0), tempName(name, 1),
                                                       tempName(name, 2), name}));
    }
  }
}

// A path relative to the working directory finds the file's directory as well.
TEST(SaveByPath, ARelativePathIsSavedBesideTheFile) {
  TempDir dir;
  const std::string cwd = std::filesystem::current_path().string();
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  for (const std::string path : {"song.mp3", "./song.mp3"}) {
    writeFile(dir.file("song.mp3"), kOld);
    writeFile(dir.file(tempName("song.mp3", 0)), Bytes(5000, 1));
    EXPECT_EQ(coverWrite(path), "ok") << path;
    EXPECT_EQ(fileBytes(dir.file("song.mp3")), withCover()) << path;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"song.mp3"}) << path;
  }
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
}

// Saves of one file running at the same time each take a name of their own; when every name is
// held the save fails and changes nothing.
TEST(SaveByPath, FailsUnchangedWhileEveryTemporaryNameIsHeld) {
  TempDir dir;
  const std::string path = dir.file("song.mp3");
  writeFile(path, kOld);
  std::vector<std::unique_ptr<testing::FileLock>> held;
  for (int index = 0; index < 8; ++index) {
    writeFile(dir.file(tempName("song.mp3", index)), Bytes(10, uint8_t(index)));
    held.push_back(std::make_unique<testing::FileLock>(dir.file(tempName("song.mp3", index))));
  }
  EXPECT_EQ(coverWrite(path), "Failed to write file: " + osErrorText(EEXIST));
  EXPECT_EQ(fileBytes(path), kOld);
  EXPECT_EQ(dir.names().size(), 9u);
  // A save that ended frees its name for the next one.
  held.erase(held.begin() + 3);
  ASSERT_EQ(coverWrite(path), "ok");
  EXPECT_EQ(fileBytes(path), withCover());
  EXPECT_EQ(dir.names().size(), 8u);
  EXPECT_EQ(dir.names().back(), "song.mp3");
}

TEST(SaveByPath, APathWithANulByteIsRefusedBeforeAnySystemCall) {
  EXPECT_EQ(coverWrite(std::string("x\0y", 3)),
            "Failed to read file: file name contained an unexpected NUL byte");
}

}  // namespace
}  // namespace tagsmith
