#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/base/error.hpp"

struct stat;

namespace tagsmith {

// The block size the tail of a file is moved in.
inline constexpr size_t kShiftBlockSize = size_t(1) << 20;

// What fstat tells of an open file that shows whether it changed: a file replaced, grown, cut or
// written since has another identity. The change time is part of it because a program may put
// the modification time back after writing ("keep the file's date"), and a chmod or chown moves
// only the change time.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
  int64_t changedSeconds = 0;
  int64_t changedNanoseconds = 0;

  static FileIdentity of(const struct stat& info);
  // Of the open file `info` was read from (on Windows its handle says what `info` cannot).
  static FileIdentity of(int fd, const struct stat& info);
  bool sameFileAs(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
  bool operator==(const FileIdentity&) const = default;
};

// A seekable byte stream. Every format reader and writer is written once against this interface.
class Stream {
 public:
  virtual ~Stream() = default;

  // Reads up to out.size() bytes at the current position and advances; 0 means end of stream.
  virtual EngineResult<size_t> read(std::span<uint8_t> out) = 0;
  // Moves to an absolute position; a position past the end is allowed (reads then return 0).
  virtual EngineResult<void> seek(uint64_t position) = 0;
  virtual uint64_t tell() const = 0;
  virtual EngineResult<uint64_t> length() = 0;

  // The edits of a save, which only an EditOverlay takes: every other stream is read only and
  // fails them with EBADF, as a file opened read-only would.
  // Writes all bytes at the current position (extending the stream if needed) and advances.
  virtual EngineResult<void> write(std::span<const uint8_t> bytes);
  // Replaces [offset, offset + oldLength) by newBytes, which the caller has checked to lie within
  // the stream.
  virtual EngineResult<void> replace(uint64_t offset, uint64_t oldLength,
                                     std::span<const uint8_t> newBytes);
  // The same with bytes the stream may keep as they are rather than copy.
  virtual EngineResult<void> replaceWith(uint64_t offset, uint64_t oldLength,
                                         std::vector<uint8_t>&& newBytes) {
    return replace(offset, oldLength, newBytes);
  }
  // A save says so before it rewrites what lies behind the tags (every later page of an Ogg
  // stream, renumbered), which a stream whose edits are committed later (an overlay) remembers.
  virtual void rewritingContent() {}

  // Fills out completely or fails with "failed to fill whole buffer".
  EngineResult<void> readExact(std::span<uint8_t> out);
  // Reads up to count bytes (fewer at the end of the stream). The count is checked against what
  // remains of the stream before anything is allocated.
  EngineResult<std::vector<uint8_t>> readUpTo(uint64_t count);
  // Reads exactly count bytes; a count beyond the end of the stream fails before allocating.
  virtual EngineResult<std::vector<uint8_t>> readVector(uint64_t count);
  // Positional forms: seek, then read.
  EngineResult<void> readExactAt(uint64_t position, std::span<uint8_t> out);
  EngineResult<std::vector<uint8_t>> readVectorAt(uint64_t position, uint64_t count);
  // The same into a block from byte_blocks, which serves large reads from blocks given back
  // there (a whole tag read only to be decoded, once decoded; a picture's data, once freed).
  virtual EngineResult<std::vector<uint8_t>> readBlock(uint64_t count);
  EngineResult<std::vector<uint8_t>> readBlockAt(uint64_t position, uint64_t count);
};

// A file opened by path, read with positional I/O on its descriptor; a save commits its edits
// through the descriptor, never through the stream. Its length is taken once when it opens. A
// small read fetches the block around it once, so that the many small reads of headers and
// footers a parse makes cost one system call per block; larger reads go straight to the file.
class FileStream final : public Stream {
 public:
  enum class Mode { ReadOnly, ReadWrite };

  // Opens an existing file (never creates or truncates). A path holding a NUL byte fails with
  // "file name contained an unexpected NUL byte" before any system call. The open never waits: a
  // FIFO, socket or device, which might never deliver a byte, is refused with ENXIO. A directory
  // opens read-only, and its reads fail with EISDIR.
  static EngineResult<std::unique_ptr<FileStream>> open(const std::string& path, Mode mode);
  ~FileStream() override;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  EngineResult<size_t> read(std::span<uint8_t> out) override;
  EngineResult<void> seek(uint64_t position) override;
  uint64_t tell() const override { return position_; }
  EngineResult<uint64_t> length() override;

  int descriptor() const { return fd_; }
  bool isDirectory() const { return directory_; }
  // Takes the file's identity and length anew and forgets what was read, for a file that may
  // have changed since it was opened (another save ended while this one waited for its lock).
  EngineResult<void> refresh();
  // The file as it was when opened.
  const FileIdentity& opened() const { return opened_; }

 private:
  FileStream(int fd, const FileIdentity& opened, bool directory)
      : fd_(fd), opened_(opened), directory_(directory), length_(opened.size) {}
  // A block of the file as last read: a parse reads the head, the tail and the tags between them
  // in turns, so a few blocks are held.
  struct Block {
    std::unique_ptr<uint8_t[]> bytes;
    uint64_t start = 0;
    size_t size = 0;
    uint64_t used = 0;
    bool holds(uint64_t position, size_t count) const {
      return size > 0 && position >= start && position - start <= size &&
             count <= size - (position - start);
    }
  };

  EngineResult<size_t> readAt(uint64_t position, std::span<uint8_t> out);
  // Copies into out what a held block has from position on, up to out.size(); 0 if none holds it.
  size_t heldFrom(uint64_t position, std::span<uint8_t> out);
  // Copies into the end of out what a held block starting after position has of the bytes up to
  // position + out.size(), when it holds them all; returns the count copied (0 if none does).
  size_t heldTail(uint64_t position, std::span<uint8_t> out);
  // Fetches the block around a small read into the block used least recently.
  EngineResult<Block*> fetchBlock();
  static std::unique_ptr<uint8_t[]> newBlockBuffer();
  void dropBlocks();

  static constexpr size_t kBlockSize = size_t(16) << 10;
  static constexpr size_t kSmallRead = size_t(4) << 10;

  int fd_;
  FileIdentity opened_;
  bool directory_;
  uint64_t length_;
  uint64_t position_ = 0;
  std::array<Block, 4> blocks_;
  uint64_t reads_ = 0;
};

// A read-only stream over bytes it does not own, such as a caller's buffer. Every read is checked
// against the span fixed when the stream was made and copied out.
class SpanStream final : public Stream {
 public:
  explicit SpanStream(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  EngineResult<size_t> read(std::span<uint8_t> out) override;
  // Copies the bytes straight into the new vector, which is never filled with zeros first.
  EngineResult<std::vector<uint8_t>> readVector(uint64_t count) override;
  EngineResult<std::vector<uint8_t>> readBlock(uint64_t count) override;
  EngineResult<void> seek(uint64_t position) override;
  uint64_t tell() const override { return position_; }
  EngineResult<uint64_t> length() override { return uint64_t(bytes_.size()); }

 private:
  std::span<const uint8_t> bytes_;
  uint64_t position_ = 0;
};

// A read-only stream over bytes of its own.
class MemoryStream final : public Stream {
 public:
  explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  EngineResult<size_t> read(std::span<uint8_t> out) override;
  EngineResult<void> seek(uint64_t position) override;
  uint64_t tell() const override { return position_; }
  EngineResult<uint64_t> length() override { return uint64_t(bytes_.size()); }

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t position_ = 0;
};

}  // namespace tagsmith
