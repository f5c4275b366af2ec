#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/base/error.hpp"
#include "engine/io/stream.hpp"

namespace tagsmith::ogg {

inline constexpr size_t kPageHeaderSize = 27;
inline constexpr size_t kMaxSegments = 255;
// The fixed header and the longest segment table.
inline constexpr size_t kMaxPageHeaderSize = kPageHeaderSize + kMaxSegments;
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

// A run of a page's segments: the piece of one packet the page holds, at an offset in its body.
// A run ends its packet at the first lacing value below 255; a run of 255s at the end of the page
// goes on with the packet on the next page.
struct LacingRun {
  uint64_t offset = 0;
  uint64_t size = 0;
  bool endsPacket = true;
};

// The runs of a page's segments, in order.
std::vector<LacingRun> lacingRuns(std::span<const uint8_t> lacing);

// Parses the page header at the start of bytes, which hold what the stream has from offset on
// (at least kMaxPageHeaderSize bytes where the stream has them), and checks that the page's body
// lies within the stream of the given length.
EngineResult<PageHeader> parsePageHeader(std::span<const uint8_t> bytes, uint64_t offset,
                                         uint64_t length);

// Reads the page header at offset and checks that its body lies within the stream.
EngineResult<PageHeader> readPageHeader(Stream& stream, uint64_t offset);

// Reads pages exactly: a page header is read as its fixed part and then its lacing values, and
// a body only when asked for, so no read reaches past the pages the caller walks.
class PageReader {
 public:
  static EngineResult<PageReader> open(Stream& stream);

  uint64_t length() const { return length_; }
  EngineResult<PageHeader> header(uint64_t offset);
  // Fills out with the stream's bytes at offset, which the caller has checked lie within it (as
  // a parsed page's body does).
  EngineResult<void> read(uint64_t offset, std::span<uint8_t> out);
  // The page's body, or the whole page; the bytes are valid until the next call.
  EngineResult<std::span<const uint8_t>> body(const PageHeader& page);
  EngineResult<std::span<const uint8_t>> pageBytes(const PageHeader& page);

 private:
  PageReader(Stream& stream, uint64_t length) : stream_(&stream), length_(length) {}
  EngineResult<std::span<const uint8_t>> bytesAt(uint64_t offset, uint64_t count);

  Stream* stream_;
  uint64_t length_;
  std::vector<uint8_t> scratch_;
};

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
// segments, and no page none), with their CRCs, one byte vector per page; no packets give no page.
// Pages whose sequence numbers would pass the largest one fail with "TooMuchData".
EngineResult<std::vector<std::vector<uint8_t>>> paginate(std::span<const PacketPiece> packets,
                                                         const PageOptions& options);

}  // namespace tagsmith::ogg
