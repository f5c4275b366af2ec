#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "engine/io/file_io.hpp"
#include "engine/io/large_blocks.hpp"
#include "engine/io/stream.hpp"

namespace tagsmith {

// A stream that shows a source stream with edits laid over it and never changes the source. Its
// content is a list of extents in order, each a range of the source, a range of a block of new
// bytes, or zeros; writes and replace() only edit that list, so they cannot fail part
// way and a save into the overlay can be committed (or dropped) as a whole afterwards.
class EditOverlay final : public Stream {
 public:
  enum class ExtentKind : uint8_t { Source, Bytes, Zeros, Spilled };
  struct Extent {
    ExtentKind kind;
    uint64_t length;
    uint64_t offset = 0;  // in the source, the block (Bytes) or the spill file (Spilled)
    size_t block = 0;     // Bytes only
  };

  // The overlay starts out as the source's current content, which it reads on demand.
  static EngineResult<EditOverlay> over(Stream& source);

  EngineResult<size_t> read(std::span<uint8_t> out) override;
  EngineResult<void> write(std::span<const uint8_t> bytes) override;
  EngineResult<void> seek(uint64_t position) override;
  uint64_t tell() const override { return position_; }
  EngineResult<uint64_t> length() override { return length_; }
  EngineResult<void> replace(uint64_t offset, uint64_t oldLength,
                             std::span<const uint8_t> newBytes) override;
  EngineResult<void> replaceWith(uint64_t offset, uint64_t oldLength,
                                 std::vector<uint8_t>&& newBytes) override;

  void rewritingContent() override { rewritesContent_ = true; }
  // Whether a save rewrote what lies behind the tags: such edits are never committed over the
  // file in place, where a kill part way would leave that content mixed.
  bool rewritesContent() const { return rewritesContent_; }

  // New bytes beyond this many held in memory go to an unnamed temporary file instead, so that a
  // save rewriting much of a large file (renumbered Ogg pages) holds little of it in memory.
  void spillBeyond(uint64_t heldInMemory) { spillThreshold_ = heldInMemory; }
  // The temporary file Spilled extents lie in (-1 while there is none).
  int spillDescriptor() const { return spill_.get(); }

  uint64_t sourceLength() const { return sourceLength_; }
  uint64_t size() const { return length_; }
  const std::vector<Extent>& extents() const { return extents_; }
  // The new bytes a Bytes extent stands for.
  std::span<const uint8_t> bytesOf(const Extent& extent) const;
  // Whether the content is still exactly the source's.
  bool unchanged() const;
  // Whether every range taken from the source still lies at its own offset, so that only other
  // ranges (tags, the file's end) differ from the source.
  bool keepsSourceOffsets() const;
  // The whole content as one array; source ranges are read from the source. Content beyond
  // kMaxMaterialized (the largest buffer handed back to JavaScript) fails instead of allocating.
  static constexpr uint64_t kMaxMaterialized = uint64_t(1) << 32;
  EngineResult<std::vector<uint8_t>> materialize();
  // The same into `out`, which holds size() bytes.
  EngineResult<void> materializeInto(std::span<uint8_t> out);

 private:
  EditOverlay(Stream& source, uint64_t sourceLength);
  // Makes an extent start at position (at most the length) and returns its index.
  size_t splitAt(uint64_t position);
  void splice(uint64_t offset, uint64_t oldLength, const Extent* replacement);
  // Whether [offset, offset + oldLength) lies within the content and the content may grow by
  // what replacing it with newLength bytes adds.
  EngineResult<void> checkReplace(uint64_t offset, uint64_t oldLength, uint64_t newLength) const;
  EngineResult<Extent> newBlock(std::span<const uint8_t> bytes);
  EngineResult<Extent> newBlock(std::vector<uint8_t>&& bytes);
  EngineResult<void> readExtent(const Extent& extent, uint64_t within, std::span<uint8_t> out);

  Stream& source_;
  uint64_t sourceLength_;
  std::vector<Extent> extents_;
  // New bytes handed over whole stay as they are; those copied in (a save's renumbered pages, a
  // megabyte at a time) are FileBytes, in large blocks that every pool thread can reuse.
  std::vector<std::variant<std::vector<uint8_t>, FileBytes>> blocks_;
  uint64_t held_ = 0;
  uint64_t spillThreshold_ = UINT64_MAX;
  bool rewritesContent_ = false;
  Descriptor spill_;
  uint64_t spillEnd_ = 0;
  uint64_t length_;
  uint64_t position_ = 0;
};

}  // namespace tagsmith
