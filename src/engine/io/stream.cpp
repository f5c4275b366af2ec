#include "engine/io/stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "engine/io/byte_blocks.hpp"
#include "engine/platform/platform.hpp"

namespace tagsmith {
namespace {

constexpr size_t kMaxIoChunk = size_t(1) << 30;

// The block buffers of the file streams a thread ended, for the next stream it opens: a read by
// path opens one stream, and fresh buffers of this size each cost the allocator a consolidation
// of its free lists.
constexpr size_t kSpareBlocks = 4;

struct SpareBlocks {
  std::array<std::unique_ptr<uint8_t[]>, kSpareBlocks> buffers;
  size_t count = 0;
};

thread_local SpareBlocks spareBlocks;

EngineError unexpectedEnd() {
  return EngineError::ioText("failed to fill whole buffer");
}

// What remains of the stream after the current position (0 when positioned past the end).
EngineResult<uint64_t> remainingOf(Stream& stream) {
  TRY_ASSIGN(uint64_t length, stream.length());
  uint64_t position = stream.tell();
  return position >= length ? uint64_t(0) : length - position;
}

// A read from bytes held in memory: at most what lies after the position, copied out.
size_t readBytesAt(std::span<const uint8_t> bytes, uint64_t& position, std::span<uint8_t> out) {
  if (position >= bytes.size()) return 0;
  size_t start = size_t(position);
  size_t count = std::min(out.size(), bytes.size() - start);
  std::copy_n(bytes.begin() + std::ptrdiff_t(start), count, out.begin());
  position += count;
  return count;
}

}  // namespace

EngineResult<void> Stream::readExact(std::span<uint8_t> out) {
  size_t filled = 0;
  while (filled < out.size()) {
    TRY_ASSIGN(size_t got, read(out.subspan(filled)));
    if (got == 0) return fail(unexpectedEnd());
    filled += got;
  }
  return {};
}

EngineResult<std::vector<uint8_t>> Stream::readUpTo(uint64_t count) {
  TRY_ASSIGN(uint64_t remaining, remainingOf(*this));
  std::vector<uint8_t> out(size_t(std::min(count, remaining)));
  size_t filled = 0;
  while (filled < out.size()) {
    TRY_ASSIGN(size_t got, read(std::span(out).subspan(filled)));
    if (got == 0) break;
    filled += got;
  }
  out.resize(filled);
  return out;
}

EngineResult<std::vector<uint8_t>> Stream::readVector(uint64_t count) {
  TRY_ASSIGN(uint64_t remaining, remainingOf(*this));
  if (count > remaining) return fail(unexpectedEnd());
  std::vector<uint8_t> out(static_cast<size_t>(count));
  TRY(readExact(out));
  return out;
}

EngineResult<void> Stream::readExactAt(uint64_t position, std::span<uint8_t> out) {
  TRY(seek(position));
  return readExact(out);
}

EngineResult<std::vector<uint8_t>> Stream::readVectorAt(uint64_t position, uint64_t count) {
  TRY(seek(position));
  return readVector(count);
}

EngineResult<std::vector<uint8_t>> Stream::readBlock(uint64_t count) {
  TRY_ASSIGN(uint64_t remaining, remainingOf(*this));
  if (count > remaining) return fail(unexpectedEnd());
  // Filled whole below, or dropped.
  std::vector<uint8_t> out = byte_blocks::forOverwrite(size_t(count));
  TRY(readExact(out));
  return out;
}

EngineResult<std::vector<uint8_t>> Stream::readBlockAt(uint64_t position, uint64_t count) {
  TRY(seek(position));
  return readBlock(count);
}

EngineResult<void> Stream::write(std::span<const uint8_t>) {
  return fail(EngineError::io(EBADF));
}

EngineResult<void> Stream::replace(uint64_t, uint64_t, std::span<const uint8_t>) {
  return fail(EngineError::io(EBADF));
}

FileIdentity FileIdentity::of(const struct stat& info) {
  const platform::FileTimes times = platform::timesOf(info);
  return FileIdentity{uint64_t(info.st_dev),   uint64_t(info.st_ino),     uint64_t(info.st_size),
                      times.modifiedSeconds,   times.modifiedNanoseconds, times.changedSeconds,
                      times.changedNanoseconds};
}

FileIdentity FileIdentity::of(int fd, const struct stat& info) {
  const platform::FileInfo file = platform::infoOf(fd, info);
  return FileIdentity{file.device,
                      file.inode,
                      file.size,
                      file.times.modifiedSeconds,
                      file.times.modifiedNanoseconds,
                      file.times.changedSeconds,
                      file.times.changedNanoseconds};
}

EngineResult<std::unique_ptr<FileStream>> FileStream::open(const std::string& path, Mode mode) {
  if (path.find('\0') != std::string::npos) {
    return fail(EngineError::ioText("file name contained an unexpected NUL byte"));
  }
  int fd;
  do {
    fd = platform::openNonBlocking(path.c_str(), mode == Mode::ReadWrite);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(EngineError::io(errno));
  struct stat info;
  if (platform::statOf(fd, &info) != 0) {
    int error = errno;
    ::close(fd);
    return fail(EngineError::io(error));
  }
  const bool directory = platform::isDirectory(fd, info);
  if (!S_ISREG(info.st_mode) && !directory) {
    ::close(fd);
    return fail(EngineError::io(ENXIO));
  }
  return std::unique_ptr<FileStream>(new FileStream(fd, FileIdentity::of(fd, info), directory));
}

FileStream::~FileStream() {
  ::close(fd_);
  for (Block& block : blocks_) {
    if (block.bytes && spareBlocks.count < kSpareBlocks) {
      spareBlocks.buffers[spareBlocks.count++] = std::move(block.bytes);
    }
  }
}

std::unique_ptr<uint8_t[]> FileStream::newBlockBuffer() {
  if (spareBlocks.count > 0) return std::move(spareBlocks.buffers[--spareBlocks.count]);
  return std::make_unique_for_overwrite<uint8_t[]>(kBlockSize);
}

EngineResult<void> FileStream::refresh() {
  struct stat info;
  if (platform::statOf(fd_, &info) != 0) return fail(EngineError::io(errno));
  opened_ = FileIdentity::of(fd_, info);
  length_ = opened_.size;
  dropBlocks();
  return {};
}

EngineResult<size_t> FileStream::readAt(uint64_t position, std::span<uint8_t> out) {
  if (position > uint64_t(std::numeric_limits<int64_t>::max())) return size_t(0);
  // Windows reads a directory's handle as an empty file; POSIX systems fail the read.
  if (directory_) return fail(EngineError::io(EISDIR));
  size_t want = std::min(out.size(), kMaxIoChunk);
  ssize_t got;
  do {
    got = platform::readAt(fd_, out.data(), want, position);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return fail(EngineError::io(errno));
  return size_t(got);
}

EngineResult<size_t> FileStream::read(std::span<uint8_t> out) {
  if (out.empty()) return size_t(0);
  Block* block = nullptr;
  for (Block& candidate : blocks_) {
    if (candidate.holds(position_, out.size())) block = &candidate;
  }
  if (block == nullptr && out.size() >= kSmallRead) {
    // The start of a large read often lies in a block fetched for the headers before it, and
    // its end in the block at the end of the file (a tag there, its picture last): those parts
    // are copied, and only the rest read from the file.
    const size_t held = heldFrom(position_, out);
    std::span<uint8_t> rest = out.subspan(held);
    const size_t tail = heldTail(position_ + held, rest);
    rest = rest.first(rest.size() - tail);
    size_t got = 0;
    if (!rest.empty()) {
      TRY_ASSIGN(got, readAt(position_ + held, rest));
    }
    // A file cut short since its length was taken ends the read where its bytes end.
    const size_t count = got < rest.size() ? held + got : out.size();
    position_ += uint64_t(count);
    return count;
  }
  if (block == nullptr) {
    TRY_ASSIGN(block, fetchBlock());
    if (position_ - block->start >= block->size) return size_t(0);  // the end of the file
  }
  block->used = ++reads_;
  const size_t offset = size_t(position_ - block->start);
  const size_t count = std::min(out.size(), block->size - offset);
  std::copy_n(block->bytes.get() + offset, count, out.begin());
  position_ += count;
  return count;
}

size_t FileStream::heldFrom(uint64_t position, std::span<uint8_t> out) {
  for (Block& block : blocks_) {
    if (!block.holds(position, 1)) continue;
    const size_t offset = size_t(position - block.start);
    const size_t count = std::min(out.size(), block.size - offset);
    std::copy_n(block.bytes.get() + offset, count, out.begin());
    block.used = ++reads_;
    return count;
  }
  return 0;
}

size_t FileStream::heldTail(uint64_t position, std::span<uint8_t> out) {
  if (out.empty()) return 0;
  const uint64_t end = position + out.size();
  for (Block& block : blocks_) {
    if (block.size == 0 || block.start <= position || block.start >= end ||
        block.start + block.size < end) {
      continue;
    }
    const size_t count = size_t(end - block.start);
    std::copy_n(block.bytes.get(), count, out.end() - std::ptrdiff_t(count));
    block.used = ++reads_;
    return count;
  }
  return 0;
}

EngineResult<FileStream::Block*> FileStream::fetchBlock() {
  Block* block = std::min_element(blocks_.begin(), blocks_.end(),
                                  [](const Block& a, const Block& b) { return a.used < b.used; });
  if (!block->bytes) block->bytes = newBlockBuffer();
  // Near the end of the file the block ends there, so that the footers read one after another
  // from the end all fall into it. Elsewhere it starts at the boundary of kSmallRead at or before
  // the read, so that a header read just before the bytes read first (an APEv2 tag's header,
  // read after its footer found the items) falls into it too.
  uint64_t start = position_ & ~uint64_t(kSmallRead - 1);
  if (length_ > position_ && length_ - position_ < kBlockSize) {
    start = length_ > kBlockSize ? length_ - kBlockSize : 0;
  }
  block->size = 0;
  TRY_ASSIGN(size_t got, readAt(start, std::span(block->bytes.get(), kBlockSize)));
  block->start = start;
  block->size = got;
  return block;
}

void FileStream::dropBlocks() {
  for (Block& block : blocks_) block.size = 0;
}

EngineResult<void> FileStream::seek(uint64_t position) {
  position_ = position;
  return {};
}

EngineResult<uint64_t> FileStream::length() {
  return length_;
}

EngineResult<size_t> SpanStream::read(std::span<uint8_t> out) {
  return readBytesAt(bytes_, position_, out);
}

EngineResult<std::vector<uint8_t>> SpanStream::readVector(uint64_t count) {
  if (position_ > bytes_.size() || count > bytes_.size() - position_) return fail(unexpectedEnd());
  const auto first = bytes_.begin() + std::ptrdiff_t(position_);
  std::vector<uint8_t> out(first, first + std::ptrdiff_t(count));
  position_ += count;
  return out;
}

EngineResult<std::vector<uint8_t>> SpanStream::readBlock(uint64_t count) {
  if (position_ > bytes_.size() || count > bytes_.size() - position_) return fail(unexpectedEnd());
  std::vector<uint8_t> out = byte_blocks::copyOf(bytes_.subspan(size_t(position_), size_t(count)));
  position_ += count;
  return out;
}

EngineResult<void> SpanStream::seek(uint64_t position) {
  position_ = position;
  return {};
}

EngineResult<size_t> MemoryStream::read(std::span<uint8_t> out) {
  return readBytesAt(bytes_, position_, out);
}

EngineResult<void> MemoryStream::seek(uint64_t position) {
  position_ = position;
  return {};
}

}  // namespace tagsmith
