#include "engine/io/stream.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "engine/io/byte_blocks.hpp"
#include "engine/support/temp_file.hpp"

namespace tagsmith {
namespace {

using testing::TempFile;

std::vector<uint8_t> bytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(FileStream, MissingFileFailsWithTheOsTextAndIsNotCreated) {
  std::string path = "/tmp/tagsmith-no-such-file-" + std::to_string(::getpid());
  for (auto mode : {FileStream::Mode::ReadOnly, FileStream::Mode::ReadWrite}) {
    auto opened = FileStream::open(path, mode);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind(), ErrorKind::Io);
    EXPECT_EQ(opened.error().text(), std::string(std::strerror(ENOENT)) + " (os error 2)");
  }
  struct stat info;
  EXPECT_NE(::stat(path.c_str(), &info), 0);
}

TEST(FileStream, PathWithNulByteFailsBeforeTheSystemIsAsked) {
  TempFile file(bytesOf("abc"));
  // The part before the NUL names an existing file, so only the check can reject it.
  auto opened = FileStream::open(file.path() + std::string("\0x", 2), FileStream::Mode::ReadOnly);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text(), "file name contained an unexpected NUL byte");
  EXPECT_EQ(opened.error().osError(), 0);
}

TEST(FileStream, DirectoryOpensReadOnlyButFailsToRead) {
  auto opened = FileStream::open("/tmp", FileStream::Mode::ReadOnly);
  ASSERT_TRUE(opened);
  uint8_t byte;
  auto got = (*opened)->read(std::span(&byte, 1));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().osError(), EISDIR);

  auto writable = FileStream::open("/tmp", FileStream::Mode::ReadWrite);
  ASSERT_FALSE(writable);
  EXPECT_EQ(writable.error().osError(), EISDIR);
}

// None of these may ever deliver a byte, so neither mode waits on them.
TEST(FileStream, RefusesFifosSocketsAndDevicesAtOnce) {
  TempFile scratch;
  const std::string fifo = scratch.path() + ".fifo";
  const std::string socketPath = scratch.path() + ".sock";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  for (const std::string& path : {fifo, socketPath, std::string("/dev/zero")}) {
    for (auto mode : {FileStream::Mode::ReadOnly, FileStream::Mode::ReadWrite}) {
      auto opened = FileStream::open(path, mode);
      ASSERT_FALSE(opened) << path;
      EXPECT_EQ(opened.error().text(), osErrorText(ENXIO)) << path;
    }
  }
  ::close(listener);
  ::unlink(fifo.c_str());
  ::unlink(socketPath.c_str());
}

// The length is the one taken at the open until the stream is refreshed, which also forgets the
// blocks read before.
TEST(FileStream, KnowsItsLengthWithoutAskingTheSystemUntilRefreshed) {
  TempFile file(bytesOf("0123456789"));
  auto opened = FileStream::open(file.path(), FileStream::Mode::ReadOnly);
  ASSERT_TRUE(opened);
  FileStream& stream = **opened;
  EXPECT_EQ(stream.opened().size, 10u);
  ASSERT_TRUE(stream.seek(2));
  ASSERT_TRUE(stream.readUpTo(4));
  testing::writeFile(file.path(), bytesOf("abcdefghijkl"));
  EXPECT_EQ(stream.length().value(), 10u);
  ASSERT_TRUE(stream.refresh());
  EXPECT_EQ(stream.length().value(), 12u);
  EXPECT_EQ(stream.opened().size, 12u);
  ASSERT_TRUE(stream.seek(2));
  EXPECT_EQ(stream.readUpTo(20).value(), bytesOf("cdefghijkl"));
}

// Small reads are served from blocks of the file and large ones go to the file; whichever way,
// every read at every place gives the file's bytes, across block edges, at the end and past it.
TEST(FileStream, ReadsGiveTheFileBytesWhereverTheyFallAgainstItsBlocks) {
  std::vector<uint8_t> bytes(70000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + i / 251);
  TempFile file(bytes);
  auto opened = FileStream::open(file.path(), FileStream::Mode::ReadOnly);
  ASSERT_TRUE(opened);
  FileStream& stream = **opened;
  struct Read {
    uint64_t at;
    size_t count;
  };
  const Read reads[] = {{0, 10},       {10, 100},     {16380, 10}, {16384, 4096}, {0, 16384},
                        {69990, 10},   {69000, 100},  {53616, 20}, {60000, 9000}, {40000, 3},
                        {69999, 5},    {70000, 1},    {80000, 10}, {16383, 2},    {5, 65000},
                        {35000, 4095}, {35000, 4097}, {0, 70000},  {100, 20000}, {16390, 4100},
                        {52000, 18000}, {69999, 4096}, {60000, 10}, {50000, 15000},
                        {40000, 10},    {30000, 25000}, {45000, 25000}};
  for (const Read& read : reads) {
    SCOPED_TRACE(::testing::Message() << read.at << "+" << read.count);
    ASSERT_TRUE(stream.seek(read.at));
    auto got = stream.readUpTo(read.count);
    ASSERT_TRUE(got);
    const size_t from = std::min<size_t>(read.at, bytes.size());
    const size_t to = std::min<size_t>(read.at + read.count, bytes.size());
    EXPECT_EQ(*got, std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + to));
    EXPECT_EQ(stream.tell(), to > from ? to : read.at);
  }
  // A block read into memory kept from an earlier one holds the file's bytes and none of its own.
  std::vector<uint8_t> earlier(50000, 0xEE);
  ASSERT_TRUE(byte_blocks::keep(earlier));
  auto block = stream.readBlockAt(20, 36000);
  ASSERT_TRUE(block);
  EXPECT_EQ(*block, std::vector<uint8_t>(bytes.begin() + 20, bytes.begin() + 36020));
}

// Saves edit an overlay; the streams that read files and buffers refuse every change, even on a
// file opened for writing.
TEST(Streams, OnlyTheOverlayTakesChanges) {
  TempFile file(bytesOf("abc"));
  const std::vector<uint8_t> bytes = bytesOf("abc");
  SpanStream span(bytes);
  MemoryStream memory(bytes);
  auto readOnly = FileStream::open(file.path(), FileStream::Mode::ReadOnly);
  auto readWrite = FileStream::open(file.path(), FileStream::Mode::ReadWrite);
  ASSERT_TRUE(readOnly && readWrite);
  for (Stream* stream :
       {static_cast<Stream*>(&span), static_cast<Stream*>(&memory),
        static_cast<Stream*>(readOnly->get()), static_cast<Stream*>(readWrite->get())}) {
    EXPECT_EQ(stream->write(bytesOf("x")).error().osError(), EBADF);
    EXPECT_EQ(stream->replace(0, 1, bytesOf("xy")).error().osError(), EBADF);
    EXPECT_EQ(stream->replaceWith(0, 1, bytesOf("xy")).error().osError(), EBADF);
    EXPECT_EQ(stream->length().value(), 3u);
  }
  EXPECT_EQ(file.contents(), bytes);
  EXPECT_EQ(memory.bytes(), bytes);
}

// Both stream kinds must read alike; each case runs against a file and a memory stream holding the
// same bytes.
class StreamKinds : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      auto opened = FileStream::open(file_.path(), FileStream::Mode::ReadOnly);
      ASSERT_TRUE(opened);
      stream_ = std::move(*opened);
    } else {
      stream_ = std::make_unique<MemoryStream>(bytesOf("0123456789"));
    }
  }

  TempFile file_{bytesOf("0123456789")};
  std::unique_ptr<Stream> stream_;
};

TEST_P(StreamKinds, ReadsAdvanceAndStopAtTheEnd) {
  Stream& s = *stream_;
  ASSERT_TRUE(s.seek(7));
  uint8_t buf[8] = {};
  auto got = s.read(buf);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 3u);
  EXPECT_EQ(s.tell(), 10u);
  EXPECT_EQ(*s.read(buf), 0u);
  // A position past the end is allowed and reads nothing.
  ASSERT_TRUE(s.seek(1000));
  EXPECT_EQ(*s.read(buf), 0u);
}

TEST_P(StreamKinds, ExactReadsFailAtTheEndWithoutAllocatingForHugeCounts) {
  Stream& s = *stream_;
  uint8_t buf[4];
  auto short_read = s.readExactAt(8, buf);
  ASSERT_FALSE(short_read);
  EXPECT_EQ(short_read.error().text(), "failed to fill whole buffer");

  auto huge = s.readVectorAt(2, uint64_t(1) << 62);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().text(), "failed to fill whole buffer");

  auto exact = s.readVectorAt(2, 8);
  ASSERT_TRUE(exact);
  EXPECT_EQ(*exact, bytesOf("23456789"));

  ASSERT_TRUE(s.seek(6));
  auto upTo = s.readUpTo(uint64_t(1) << 62);
  ASSERT_TRUE(upTo);
  EXPECT_EQ(*upTo, bytesOf("6789"));
  ASSERT_TRUE(s.seek(50));
  EXPECT_TRUE(s.readUpTo(10)->empty());
}

INSTANTIATE_TEST_SUITE_P(FileAndMemory, StreamKinds, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

}  // namespace
}  // namespace tagsmith
