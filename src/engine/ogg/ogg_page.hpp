#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/error.hpp"
#include "engine/stream.hpp"

namespace tagsmith::ogg {

inline constexpr size_t kPageHeaderSize = 27;
inline constexpr size_t kMaxSegments = 255;
inline constexpr uint8_t kContinuedFlag = 0x01;
inline constexpr uint8_t kFirstPageFlag = 0x02;
inline constexpr uint8_t kLastPageFlag = 0x04;
// A page that ends no packet carries this granule position.
inline constexpr uint64_t kNoGranule = ~uint64_t(0);
inline constexpr size_t kSerialOffset = 14;
inline constexpr size_t kSequenceOffset = 18;
inline constexpr size_t kCrcOffset = 22;

// The CRC-32 of Ogg pages: polynomial 0x04C11DB7, no reflection, initial value and final xor 0.
uint32_t pageCrc(std::span<const uint8_t> bytes, uint32_t crc = 0);

struct PageHeader {
  uint64_t offset = 0;
  uint8_t flags = 0;
  uint64_t granule = 0;
  uint32_t serial = 0;
  uint32_t sequence = 0;
  std::vector<uint8_t> lacing;
  uint64_t bodySize = 0;

  uint64_t headerSize() const { return kPageHeaderSize + lacing.size(); }
  uint64_t bodyOffset() const { return offset + headerSize(); }
  uint64_t end() const { return bodyOffset() + bodySize; }
};

// Reads the page header at offset and checks that its body lies within the stream.
EngineResult<PageHeader> readPageHeader(Stream& stream, uint64_t offset);

// A packet, or the head of one that goes on past the page it was read from (its length is then a
// multiple of 255).
struct PacketPiece {
  std::vector<uint8_t> bytes;
  bool complete = true;
};

struct PageOptions {
  uint32_t serial = 0;
  uint32_t firstSequence = 0;
  bool firstPage = false;    // the first page gets the beginning-of-stream flag
  bool lastPage = false;     // the last page gets the end-of-stream flag
  uint64_t lastGranule = 0;  // of the last page; other pages that end a packet get 0
};

// Lays the packets out on fresh pages (the first starts a page; each page holds at most 255
// segments), with their CRCs. Returns the bytes and the number of pages.
std::vector<uint8_t> paginate(std::span<const PacketPiece> packets, const PageOptions& options,
                              uint32_t& pageCount);

}  // namespace tagsmith::ogg
