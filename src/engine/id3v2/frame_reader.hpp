#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/base/error.hpp"
#include "engine/id3v2/frame.hpp"

namespace tagsmith::id3v2 {

// What the compressed frames of one tag may inflate to in all, the sub-frames of its chapters
// included: a bound on each frame alone would let many small frames claim gigabytes.
struct InflateBudget {
  uint64_t remaining = uint64_t(64) << 20;
};

// The longest frame header (versions 2.3 and 2.4; a version 2.2 header has 6 bytes).
inline constexpr size_t kMaxFrameHeaderSize = 10;

// The bytes of a frame list, fetched as a walk over its frame headers asks for them: a tag held
// in memory, or a tag in a stream whose frame headers are read one at a time.
class FrameBytes {
 public:
  virtual ~FrameBytes() = default;
  virtual uint64_t size() const = 0;
  // Up to count bytes (at most kMaxFrameHeaderSize) at offset, fewer where the list ends, none at
  // or past its end; valid until the next call.
  virtual EngineResult<std::span<const uint8_t>> at(uint64_t offset, size_t count) = 0;
};

// A frame's header, read before (and without) its body.
struct FrameHeader {
  uint64_t start = 0;      // within the frame list
  uint64_t bodyStart = 0;  // within the frame list
  uint64_t size = 0;       // of the body, which lies within the list
  std::array<char, 4> idBytes{};
  uint8_t idSize = 0;
  uint8_t idVersion = 0;  // the version the id belongs to (a 2.3 tag may hold 2.2 ids)
  uint8_t formatFlags = 0;
  // False where a version 2.4 size was taken as the plain number (only that reading landed on a
  // frame), or as the synchsafe one though neither reading did: a guess at what the writer meant.
  bool sizeAsStored = true;

  // As stored: three characters when idVersion is 2.
  std::string_view id() const { return {idBytes.data(), idSize}; }
  uint64_t end() const { return bodyStart + size; }
};

// Walks the frame headers of a frame list of the given major version, one after another; the
// bodies are the caller's to read.
class FrameWalker {
 public:
  FrameWalker(FrameBytes& bytes, uint8_t major)
      : bytes_(bytes), size_(bytes.size()), major_(major) {}

  // Reads the next frame's header into header; false at the padding or the end of the list (a
  // fragment too short for a frame header is left over like padding). An id of other characters
  // fails, as does a body that runs past the end of the list.
  EngineResult<bool> next(FrameHeader& header);

 private:
  EngineResult<void> settleV24Size(uint32_t synchsafe, uint32_t plain, FrameHeader& header);

  FrameBytes& bytes_;
  uint64_t size_;
  uint8_t major_;
  uint64_t position_ = 0;
};

// Reads the frames of a frame list (a tag's frames or a chapter's sub-frames) of the given major
// version, up to the padding or the end. Frames without content are skipped. In version 2.4,
// allUnsynchronised applies frame unsynchronisation to every frame (the tag header's flag).
EngineResult<std::vector<Frame>> readFrames(std::span<const uint8_t> area, uint8_t major,
                                            bool allUnsynchronised, InflateBudget& budget);

}  // namespace tagsmith::id3v2
