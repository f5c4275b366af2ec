/*
 * Builds edited content as an ordered list of extents whose lengths add up to length_. A write or
 * replacement first stores its new bytes, in a memory block or the spill file, and only then
 * splices an extent for them into the list; a read walks the list and fetches each piece from
 * where it lies. No empty extent enters the list. Stored blocks are not removed, so the block
 * indexes held by extents stay valid.
 */
#include "engine/io/edit_overlay.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "engine/platform/platform.hpp"

namespace tagsmith {
namespace {

// Far beyond any file, and far enough below the type's limit that sums cannot overflow.
constexpr uint64_t kMaxLength = uint64_t(1) << 62;

// An unnamed file in the temporary directory, or a named one removed at once.
EngineResult<Descriptor> createSpillFile() {
  const char* configured = std::getenv("TMPDIR");
  std::string directory = configured != nullptr && *configured != '\0' ? configured : "/tmp";
  Descriptor fd(platform::createUnnamed(AT_FDCWD, directory.c_str(), 0600));
  if (fd.valid()) return fd;
  std::string name = directory + "/.tagsmith-spill-XXXXXX";
  fd = Descriptor(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd.valid()) return fail(EngineError::io(errno));
  ::unlink(name.c_str());
  return fd;
}

}  // namespace

EditOverlay::EditOverlay(Stream& source, uint64_t sourceLength)
    : source_(source), sourceLength_(sourceLength), length_(sourceLength) {
  if (sourceLength > 0) extents_.push_back({ExtentKind::Source, sourceLength, 0, 0});
}

EngineResult<EditOverlay> EditOverlay::over(Stream& source) {
  TRY_ASSIGN(uint64_t length, source.length());
  if (length > kMaxLength) return fail(EngineError::tooMuchData());
  return EditOverlay(source, length);
}

// Cuts the extent that position falls inside, or finds the border already there. With one Source
// extent of 100 bytes, position 40 leaves extents of 40 and 60 bytes, the second at source offset
// 40, and returns 1; position 100 cuts nothing and also returns 1, the end of the list.
size_t EditOverlay::splitAt(uint64_t position) {
  uint64_t start = 0;
  for (size_t i = 0; i < extents_.size(); ++i) {
    Extent& extent = extents_[i];
    if (position == start) return i;
    if (position < start + extent.length) {
      uint64_t head = position - start;
      Extent tail = extent;
      tail.length -= head;
      if (tail.kind != ExtentKind::Zeros) tail.offset += head;
      // Shortened before the insert, which may move the list's storage and leave this reference
      // dangling.
      extent.length = head;
      extents_.insert(extents_.begin() + std::ptrdiff_t(i + 1), tail);
      return i + 1;
    }
    start += extent.length;
  }
  return extents_.size();
}

// The caller must have checked the range against length_. The second split lies at or after the
// first, so begin stays valid. Replacing 10 bytes at 40 of a 100-byte source with 25 gives extents
// of 40, 25 and 50 bytes and a length of 115.
void EditOverlay::splice(uint64_t offset, uint64_t oldLength, const Extent* replacement) {
  size_t begin = splitAt(offset);
  size_t end = splitAt(offset + oldLength);
  extents_.erase(extents_.begin() + std::ptrdiff_t(begin), extents_.begin() + std::ptrdiff_t(end));
  uint64_t added = 0;
  if (replacement != nullptr && replacement->length > 0) {
    extents_.insert(extents_.begin() + std::ptrdiff_t(begin), *replacement);
    added = replacement->length;
  }
  length_ = length_ - oldLength + added;
}

// The stored bytes join the content only once splice adds the returned extent. The threshold is
// tested for each block: with 8 bytes held and a threshold of 10, a block of 3 is spilled, while a
// later one of 2 still fits in memory.
EngineResult<EditOverlay::Extent> EditOverlay::newBlock(std::span<const uint8_t> bytes) {
  if (held_ + bytes.size() > spillThreshold_) {
    if (!spill_.valid()) {
      TRY_ASSIGN(spill_, createSpillFile());
    }
    TRY(writeAllAt(systemFileIo(), spill_.get(), bytes, spillEnd_));
    Extent spilled{ExtentKind::Spilled, uint64_t(bytes.size()), spillEnd_};
    // Advanced only after the whole write succeeded, so the place of a failed one is used again.
    spillEnd_ += bytes.size();
    return spilled;
  }
  held_ += bytes.size();
  blocks_.emplace_back(FileBytes(bytes.begin(), bytes.end()));
  return Extent{ExtentKind::Bytes, uint64_t(bytes.size()), 0, blocks_.size() - 1};
}

EngineResult<EditOverlay::Extent> EditOverlay::newBlock(std::vector<uint8_t>&& bytes) {
  if (held_ + bytes.size() > spillThreshold_) return newBlock(std::span<const uint8_t>(bytes));
  held_ += bytes.size();
  const uint64_t size = bytes.size();
  blocks_.push_back(std::move(bytes));
  return Extent{ExtentKind::Bytes, size, 0, blocks_.size() - 1};
}

std::span<const uint8_t> EditOverlay::bytesOf(const Extent& extent) const {
  const auto whole = std::visit([](const auto& block) { return std::span<const uint8_t>(block); },
                                blocks_[extent.block]);
  return whole.subspan(size_t(extent.offset), size_t(extent.length));
}

EngineResult<void> EditOverlay::readExtent(const Extent& extent, uint64_t within,
                                           std::span<uint8_t> out) {
  switch (extent.kind) {
    case ExtentKind::Source:
      return source_.readExactAt(extent.offset + within, out);
    case ExtentKind::Bytes: {
      auto bytes = bytesOf(extent).subspan(size_t(within), out.size());
      std::copy(bytes.begin(), bytes.end(), out.begin());
      return {};
    }
    case ExtentKind::Zeros:
      std::fill(out.begin(), out.end(), uint8_t(0));
      return {};
    case ExtentKind::Spilled:
      return readAllAt(systemFileIo(), spill_.get(), out, extent.offset + within);
  }
  return {};
}

// Crosses extent borders until out is full or the content ends. With extents of 40, 25 and 50
// bytes, position 60 and room for 10, the second extent gives its last 5 bytes; position_ is then
// 65, where the third starts, so within is 0 for the other 5.
EngineResult<size_t> EditOverlay::read(std::span<uint8_t> out) {
  if (position_ >= length_ || out.empty()) return size_t(0);
  size_t filled = 0;
  uint64_t start = 0;
  for (const Extent& extent : extents_) {
    uint64_t end = start + extent.length;
    if (position_ < end) {
      uint64_t within = position_ - start;
      size_t count = size_t(std::min<uint64_t>(extent.length - within, out.size() - filled));
      TRY(readExtent(extent, within, out.subspan(filled, count)));
      filled += count;
      position_ += count;
      if (filled == out.size()) break;
    }
    start = end;
  }
  return filled;
}

EngineResult<void> EditOverlay::write(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return {};
  if (position_ > kMaxLength || bytes.size() > kMaxLength - position_) {
    return fail(EngineError::tooMuchData());
  }
  // Seeking past the end is allowed, and the gap becomes zeros here: at length 100 and position
  // 130, 30 of them are added.
  if (position_ > length_) {
    Extent zeros{ExtentKind::Zeros, position_ - length_};
    splice(length_, 0, &zeros);
  }
  // Bytes past the old end extend the content instead of replacing any. At length 100, 12 bytes
  // written at 95 cover 5, and the length becomes 107.
  uint64_t covered = std::min<uint64_t>(bytes.size(), length_ - position_);
  TRY_ASSIGN(Extent block, newBlock(bytes));
  splice(position_, covered, &block);
  position_ += bytes.size();
  return {};
}

EngineResult<void> EditOverlay::seek(uint64_t position) {
  position_ = position;
  return {};
}

EngineResult<void> EditOverlay::checkReplace(uint64_t offset, uint64_t oldLength,
                                             uint64_t newLength) const {
  // Compared by subtraction, because offset + oldLength could overflow.
  if (offset > length_ || oldLength > length_ - offset) return fail(EngineError::sizeMismatch());
  if (newLength > kMaxLength - (length_ - oldLength)) return fail(EngineError::tooMuchData());
  return {};
}

// Empty newBytes make this a plain removal: splice inserts nothing and position_ ends at offset.
EngineResult<void> EditOverlay::replace(uint64_t offset, uint64_t oldLength,
                                        std::span<const uint8_t> newBytes) {
  TRY(checkReplace(offset, oldLength, newBytes.size()));
  TRY_ASSIGN(Extent block, newBlock(newBytes));
  splice(offset, oldLength, &block);
  position_ = offset + block.length;
  return {};
}

EngineResult<void> EditOverlay::replaceWith(uint64_t offset, uint64_t oldLength,
                                            std::vector<uint8_t>&& newBytes) {
  TRY(checkReplace(offset, oldLength, newBytes.size()));
  TRY_ASSIGN(Extent block, newBlock(std::move(newBytes)));
  splice(offset, oldLength, &block);
  position_ = offset + block.length;
  return {};
}

// Compares where the ranges come from, not their bytes: a range overwritten with identical bytes
// counts as changed, while source ranges split but still in line do not.
bool EditOverlay::unchanged() const {
  if (length_ != sourceLength_) return false;
  uint64_t start = 0;
  for (const Extent& extent : extents_) {
    if (extent.kind != ExtentKind::Source || extent.offset != start) return false;
    start += extent.length;
  }
  return true;
}

// Replacing 10 bytes at 40 with 10 others keeps the offsets; with 25, the source range from 50
// lands at 65 and the answer is false.
bool EditOverlay::keepsSourceOffsets() const {
  uint64_t start = 0;
  for (const Extent& extent : extents_) {
    if (extent.kind == ExtentKind::Source && extent.offset != start) return false;
    start += extent.length;
  }
  return true;
}

EngineResult<std::vector<uint8_t>> EditOverlay::materialize() {
  if (length_ > kMaxMaterialized) return fail(EngineError::tooMuchData());
  std::vector<uint8_t> out(static_cast<size_t>(length_));
  TRY(materializeInto(out));
  return out;
}

// Works from the extents alone, so position_ is neither used nor moved. A failed read can leave
// out partly filled.
EngineResult<void> EditOverlay::materializeInto(std::span<uint8_t> out) {
  if (out.size() != length_) return fail(EngineError::sizeMismatch());
  uint64_t start = 0;
  for (const Extent& extent : extents_) {
    TRY(readExtent(extent, 0, out.subspan(size_t(start), size_t(extent.length))));
    start += extent.length;
  }
  return {};
}

}  // namespace tagsmith
