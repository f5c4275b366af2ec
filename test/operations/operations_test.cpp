/*
 * Runs the record and cover-image operations end to end on small MP3s, built in memory or in a
 * temporary directory. The inputs are MPEG frames with an optional ID3v2 tag in front and an ID3v1
 * trailer behind. readBytes and writeBytes wrap the read and write calls, so a test can write,
 * read back and compare whole records. The expectations cover what survives a write, the exact
 * error texts, and that no extra files are left in the directory.
 */
#include "operations/operations.hpp"

#include <gtest/gtest.h>

#include "audio_builders.hpp"
#include "engine/base/error.hpp"
#include "tag_builders.hpp"
#include "temp_files.hpp"

namespace tagsmith {
namespace {

using testing::fileBytes;
using testing::id3v1Trailer;
using testing::id3v2Bytes;
using testing::join;
using testing::mpegFrames;
using testing::picture;
using testing::TempDir;
using testing::writeFile;
using Bytes = std::vector<uint8_t>;

// The first 8 bytes are the PNG signature, enough for the image type to be recognised; the same
// bytes also serve as input that is not an audio file.
const Bytes kPng = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0};

template <class T>
std::string errorOf(const OpResult<T>& result) {
  return result ? "(succeeded)" : result.error();
}

// On failure this returns an empty record, which is also the right answer for an untagged file, so
// it is the EXPECT that tells the two apart.
ApiAudioTags readBytes(std::span<const uint8_t> bytes) {
  auto record = readRecord(BytesSource{bytes});
  EXPECT_TRUE(record) << record.error();
  return record ? record.value() : ApiAudioTags{};
}

Bytes writeBytes(const Bytes& bytes, const ApiAudioTags& record) {
  auto written = writeRecord(BytesSource{bytes}, record);
  EXPECT_TRUE(written) << written.error();
  // A result holds an optional: a byte source gets its new bytes back, while a path source has its
  // file changed and the optional stays empty.
  if (!written || !written.value()) return Bytes{};
  return Bytes(written.value()->begin(), written.value()->end());
}

// What a tag without fields reads as: both lists exist but are empty. A file with no primary tag
// gives ApiAudioTags{}, where they are absent.
ApiAudioTags emptyTagRecord() {
  ApiAudioTags record;
  record.artists.emplace();
  record.albumArtists.emplace();
  return record;
}

// An MP3 whose ID3v2 tag holds a title and the pictures given, in that order.
Bytes taggedMp3(std::vector<Picture> pictures, std::string title = "Stored") {
  GenericTag tag = testing::tagWith(TagFormat::Id3v2, {{ItemId::Title, title}});
  tag.pictures() = std::move(pictures);
  return join(id3v2Bytes(tag), mpegFrames(4));
}

TEST(ReadRecord, FailuresHaveTheirFixedMessages) {
  TempDir dir;
  // The explicit length 7 keeps the NUL inside the file name; without it the string would end
  // after the first letter. A directory gets past the open when reading and fails at the type
  // guess instead.
  const struct {
    AudioSource source;
    std::string expected;
  } cases[] = {
      {BytesSource{}, "Failed to read audio file"},
      {BytesSource{kPng}, "Failed to read audio file"},
      {PathSource{dir.file("missing.mp3")}, "Failed to open file: " + osErrorText(ENOENT)},
      {PathSource{std::string("a\0b.mp3", 7)},
       "Failed to open file: file name contained an unexpected NUL byte"},
      {PathSource{dir.path()}, "Failed to guess file type"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(readRecord(c.source)), c.expected);
}

// An ID3v1 trailer is not the primary tag of an MP3: alone it reads as no tag at all, and behind
// an ID3v2 tag it adds nothing.
TEST(ReadRecord, OnlyThePrimaryTagIsRead) {
  EXPECT_EQ(readBytes(mpegFrames(4)), ApiAudioTags{});
  EXPECT_EQ(readBytes(join(mpegFrames(4), id3v1Trailer("Trailer only"))), ApiAudioTags{});
  ApiAudioTags expected = emptyTagRecord();
  expected.title = "Stored";
  EXPECT_EQ(readBytes(join(taggedMp3({}), id3v1Trailer("Other"))), expected);
}

TEST(ReadRecord, APathAndItsBytesGiveTheSameRecord) {
  TempDir dir;
  const Bytes bytes = taggedMp3({picture(4, {'B'}), picture(3, kPng)});
  writeFile(dir.file("a.mp3"), bytes);
  auto fromPath = readRecord(PathSource{dir.file("a.mp3")});
  ASSERT_TRUE(fromPath) << fromPath.error();
  EXPECT_EQ(fromPath.value(), readBytes(bytes));
  EXPECT_EQ(fromPath->allImages->size(), 2u);
}

TEST(WriteRecord, AddsAPrimaryTagToAnUntaggedFileAndKeepsTheTrailer) {
  const Bytes source = join(mpegFrames(4), id3v1Trailer("Trailer"));
  ApiAudioTags record;
  record.title = "New";
  const Bytes written = writeBytes(source, record);
  ApiAudioTags expected = emptyTagRecord();
  expected.title = "New";
  EXPECT_EQ(readBytes(written), expected);
  // An ID3v1 tag takes the last 128 bytes of a file; the size check keeps end() - 128 inside the
  // vector.
  ASSERT_GE(written.size(), 128u);
  EXPECT_EQ(Bytes(written.end() - 128, written.end()), id3v1Trailer("Trailer"));
}

TEST(WriteRecord, IsAPatchOfTheStoredTag) {
  ApiAudioTags first;
  first.title = "T";
  first.album = "A";
  first.artists = std::vector<std::string>{"X", "Y"};
  first.track = ApiPosition{3, 10};
  // The second record has no title, no track number and an empty artists list, and none of these
  // erases anything: track {3, 10} patched with {none, 12} gives {3, 12}.
  ApiAudioTags second;
  second.album = "B";
  second.track = ApiPosition{std::nullopt, 12};
  second.artists = std::vector<std::string>{};
  const ApiAudioTags record = readBytes(writeBytes(writeBytes(mpegFrames(4), first), second));
  EXPECT_EQ(record.title, "T");
  EXPECT_EQ(record.album, "B");
  EXPECT_EQ(record.artists, (std::vector<std::string>{"X", "Y"}));
  EXPECT_EQ(record.track, (ApiPosition{3, 12}));
}

TEST(WriteRecord, ChangesAPathInPlaceAndRefusesWhatItCannotOpen) {
  TempDir dir;
  const std::string path = dir.file("song.mp3");
  writeFile(path, mpegFrames(4));
  ApiAudioTags record;
  record.genre = "Jazz";
  auto written = writeRecord(PathSource{path}, record);
  ASSERT_TRUE(written) << written.error();
  EXPECT_FALSE(written.value());
  EXPECT_EQ(readBytes(fileBytes(path)).genre, "Jazz");

  // A missing file is not created, and a directory already fails at the open here, because a write
  // needs more than read access.
  EXPECT_EQ(errorOf(writeRecord(PathSource{dir.file("missing")}, record)),
            "Failed to open file: " + osErrorText(ENOENT));
  EXPECT_EQ(errorOf(clearPrimaryTag(PathSource{dir.path()})),
            "Failed to open file: " + osErrorText(EISDIR));
  EXPECT_EQ(errorOf(writeRecord(BytesSource{}, record)), "Failed to read audio file");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"song.mp3"});
}

TEST(ClearPrimaryTag, EmptiesThePrimaryTagAndKeepsTheOthers) {
  const Bytes source = join(taggedMp3({picture(3, kPng)}), id3v1Trailer("Trailer"));
  auto cleared = clearPrimaryTag(BytesSource{source});
  ASSERT_TRUE(cleared) << cleared.error();
  const Bytes bytes(cleared.value()->begin(), cleared.value()->end());
  // The ID3v2 tag is removed whole, not rewritten as an empty one, so even the two lists are
  // absent.
  EXPECT_EQ(readBytes(bytes), ApiAudioTags{});
  EXPECT_EQ(bytes, join(mpegFrames(4), id3v1Trailer("Trailer")));
}

TEST(CoverImage, WritingReplacesTheFrontCoversAndReadingGivesTheFirst) {
  const Bytes source =
      taggedMp3({picture(3, {'A'}), picture(4, {'B'}), picture(3, {'C'}), picture(6, {'D'})});
  EXPECT_EQ(readCoverImage(source).value(), Bytes{'A'});
  // Both front covers, A and C, make way for one new picture placed first; B and D keep their
  // order.
  auto written = writeCoverImage(source, kPng);
  ASSERT_TRUE(written) << written.error();
  const ApiAudioTags record = readBytes(written.value());
  ASSERT_TRUE(record.allImages);
  std::vector<Bytes> order;
  for (const ApiImage& image : *record.allImages) order.push_back(image.data);
  EXPECT_EQ(order, (std::vector<Bytes>{kPng, {'B'}, {'D'}}));
  EXPECT_EQ(record.image->mimeType, "image/png");
  EXPECT_EQ(record.title, "Stored");
  EXPECT_EQ(readCoverImage(written.value()).value(), kPng);
}

TEST(CoverImage, WithoutAFrontCoverThereIsNoneAndUnknownBytesAreStoredAsJpeg) {
  // Having no front cover is a success that holds nullopt; the back cover is not offered in its
  // place.
  EXPECT_EQ(readCoverImage(taggedMp3({picture(4, {'B'})})).value(), std::nullopt);
  EXPECT_EQ(readCoverImage(mpegFrames(4)).value(), std::nullopt);
  auto written = writeCoverImage(mpegFrames(4), Bytes{'?', '?'});
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(readBytes(written.value()).image->mimeType, "image/jpeg");
}

TEST(CoverImage, FailuresCarryTheirPrefixes) {
  TempDir dir;
  EXPECT_EQ(errorOf(writeCoverImage(kPng, kPng)),
            "Failed to write cover image to buffer: Failed to read audio file");
  EXPECT_EQ(errorOf(readCoverImage(Bytes{})), "Failed to read audio file");
  EXPECT_EQ(errorOf(readCoverImageFromFile(dir.file("missing"))),
            "Failed to read file: " + osErrorText(ENOENT));
  EXPECT_EQ(errorOf(readCoverImageFromFile(dir.path())),
            "Failed to read file: " + osErrorText(EISDIR));
  EXPECT_EQ(errorOf(writeCoverImageToFile(dir.file("missing"), kPng)),
            "Failed to read file: " + osErrorText(ENOENT));
  // Reading this file works, so the error comes from the in-memory step and carries that step's
  // prefix, and the file keeps its bytes.
  writeFile(dir.file("picture.png"), kPng);
  EXPECT_EQ(errorOf(writeCoverImageToFile(dir.file("picture.png"), kPng)),
            "Failed to write cover image to buffer: Failed to read audio file");
  EXPECT_EQ(fileBytes(dir.file("picture.png")), kPng);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"picture.png"});
}

TEST(CoverImageFile, RewritesTheFileKeepingItsModeAndReadsItBack) {
  TempDir dir;
  const std::string path = dir.file("song.mp3");
  writeFile(path, taggedMp3({picture(4, {'B'})}));
  ::chmod(path.c_str(), 0600);
  auto written = writeCoverImageToFile(path, kPng);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(readCoverImageFromFile(path).value(), kPng);
  // The mask 07777 strips the file type from st_mode and leaves the mode bits.
  EXPECT_EQ(testing::statOf(path).st_mode & 07777, 0600u);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"song.mp3"});
}

TEST(CoverImageFile, AFileThatMayNotBeWrittenIsRefusedUnchanged) {
  // The directory is made writable for everyone, so that the refusal comes from the file's own
  // mode 0444 and not from the directory.
  TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  const std::string path = dir.file("song.mp3");
  const Bytes before = taggedMp3({});
  writeFile(path, before);
  ::chmod(path.c_str(), 0444);
  // Permission bits do not hold back root, so the call has to run as another user for the mode to
  // matter.
  const std::string message = testing::inChild(
      [&] { return errorOf(writeCoverImageToFile(path, kPng)); }, /*asNobody=*/true);
  EXPECT_EQ(message, "Failed to write file: " + osErrorText(EACCES));
  EXPECT_EQ(fileBytes(path), before);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"song.mp3"});
}

}  // namespace
}  // namespace tagsmith
