/*
 * Turns Ogg pages into parsed headers and packets back into pages. On the reading side,
 * PageReader::open takes the stream's length once, header fetches just enough bytes for
 * parsePageHeader to check, and body and pageBytes then use the offsets of that parsed header. On
 * the writing side, paginate cuts packets into lacing values and body bytes, and makePage
 * serialises each page and stamps its CRC. lacingRuns is the inverse of that cutting for a single
 * page.
 */
#include "engine/ogg/ogg_page.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/base/byte_reader.hpp"
#include "engine/base/endian.hpp"
#include "engine/ogg/messages.hpp"

namespace tagsmith::ogg {
namespace {

// Entry i is the CRC register after a top byte of i has been shifted out bit by bit, so pageCrc
// can take a whole byte per step. Entry 1, for example, is shifted up to the top bit and on the
// eighth step becomes the polynomial itself, 0x04C11DB7.
constexpr std::array<uint32_t, 256> makeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = i << 24;
    for (int bit = 0; bit < 8; ++bit) {
      value = (value & 0x80000000u) ? (value << 1) ^ 0x04C11DB7u : value << 1;
    }
    table[i] = value;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

constexpr std::string_view kCapture = "OggS";
EngineError tooLittleData() {
  return EngineError::oggPage(message::kTooLittleData);
}

// The lacing must hold at most 255 values, since its count is stored in one byte. The fields go
// out in file order, which puts the CRC at kCrcOffset: 4 + 1 + 1 + 8 + 4 + 4 = 22.
std::vector<uint8_t> makePage(uint8_t flags, uint64_t granule, uint32_t serial, uint32_t sequence,
                              std::span<const uint8_t> lacing, std::span<const uint8_t> body) {
  std::vector<uint8_t> out(kCapture.begin(), kCapture.end());
  out.push_back(0);
  out.push_back(flags);
  appendLe64(out, granule);
  appendLe32(out, serial);
  appendLe32(out, sequence);
  appendLe32(out, 0);
  out.push_back(uint8_t(lacing.size()));
  out.insert(out.end(), lacing.begin(), lacing.end());
  out.insert(out.end(), body.begin(), body.end());
  // The CRC covers the whole page with its own field as zero, so it is computed while the
  // placeholder is still there and stored last.
  storeLe32(std::span<uint8_t, 4>(out.data() + kCrcOffset, 4), pageCrc(out));
  return out;
}

}  // namespace

// Passing an earlier result as crc continues it: the CRC of a then b equals pageCrc(b,
// pageCrc(a)).
uint32_t pageCrc(std::span<const uint8_t> bytes, uint32_t crc) {
  for (uint8_t byte : bytes) crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ byte) & 0xFF];
  return crc;
}

EngineResult<PageHeader> parsePageHeader(std::span<const uint8_t> bytes, uint64_t offset,
                                         uint64_t length) {
  // These checks come first so that the later subtractions from length cannot wrap around.
  if (offset >= length || length - offset < kPageHeaderSize || bytes.size() < kPageHeaderSize) {
    return fail(tooLittleData());
  }
  ByteReader reader(bytes);
  if (!reader.consumeIf(kCapture)) return fail(EngineError::oggPage(message::kMissingCapture));
  if (reader.u8() != 0) {
    return fail(EngineError::oggPage(message::kBadStructureVersion));
  }
  PageHeader page;
  page.offset = offset;
  page.flags = reader.u8();
  page.granule = reader.u64le();
  page.serial = reader.u32le();
  page.sequence = reader.u32le();
  // Steps over the stored CRC; nothing here compares it with the page's bytes.
  reader.skip(4);
  uint8_t segments = reader.u8();
  if (segments < 1) return fail(EngineError::oggPage(message::kNoSegments));
  std::span<const uint8_t> lacing = reader.bytes(segments);
  // The table can be cut short by the bytes passed in or by the end of the stream; both are tested
  // before the lacing is used.
  if (!reader.ok() || length - offset - kPageHeaderSize < segments) return fail(tooLittleData());
  page.lacing.assign(lacing.begin(), lacing.end());
  for (uint8_t value : page.lacing) page.bodySize += value;
  if (page.end() > length) return fail(tooLittleData());
  return page;
}

EngineResult<PageHeader> readPageHeader(Stream& stream, uint64_t offset) {
  TRY_ASSIGN(PageReader reader, PageReader::open(stream));
  return reader.header(offset);
}

EngineResult<PageReader> PageReader::open(Stream& stream) {
  TRY_ASSIGN(uint64_t length, stream.length());
  return PageReader(stream, length);
}

EngineResult<std::span<const uint8_t>> PageReader::bytesAt(uint64_t offset, uint64_t count) {
  // Written as a subtraction because offset + count could overflow.
  if (offset > length_ || count > length_ - offset) return fail(tooLittleData());
  // One buffer serves body and pageBytes, so a second call overwrites or moves what the first
  // one's span points to.
  scratch_.resize(size_t(count));
  TRY(stream_->readExactAt(offset, scratch_));
  return std::span<const uint8_t>(scratch_);
}

EngineResult<void> PageReader::read(uint64_t offset, std::span<uint8_t> out) {
  if (offset > length_ || out.size() > length_ - offset) return fail(tooLittleData());
  return stream_->readExactAt(offset, out);
}

EngineResult<PageHeader> PageReader::header(uint64_t offset) {
  // The fixed part tells how many lacing values follow; nothing past them is read.
  std::array<uint8_t, kMaxPageHeaderSize> bytes{};
  if (offset >= length_ || length_ - offset < kPageHeaderSize) return fail(tooLittleData());
  TRY(stream_->readExactAt(offset, std::span(bytes).first(kPageHeaderSize)));
  // The last fixed byte is the segment count. Near the end of the stream it is cut to what is
  // left, and parsePageHeader, which sees the full count, then reports too little data.
  size_t lacing =
      std::min<uint64_t>(bytes[kPageHeaderSize - 1], length_ - offset - kPageHeaderSize);
  if (lacing > 0) {
    TRY(stream_->readExactAt(offset + kPageHeaderSize,
                             std::span(bytes).subspan(kPageHeaderSize, lacing)));
  }
  return parsePageHeader(std::span(bytes).first(kPageHeaderSize + lacing), offset, length_);
}

EngineResult<std::span<const uint8_t>> PageReader::body(const PageHeader& page) {
  return bytesAt(page.bodyOffset(), page.bodySize);
}

// Lacing 255, 10, 0, 255 gives three runs: 265 bytes at 0, an empty packet at 265, and 255 bytes
// at 265 that do not end their packet.
std::vector<LacingRun> lacingRuns(std::span<const uint8_t> lacing) {
  std::vector<LacingRun> runs;
  uint64_t offset = 0;
  uint64_t runStart = 0;
  for (uint8_t size : lacing) {
    offset += size;
    if (size < 255) {
      runs.push_back({runStart, offset - runStart, true});
      runStart = offset;
    }
  }
  if (offset > runStart) runs.push_back({runStart, offset - runStart, false});
  return runs;
}

EngineResult<std::span<const uint8_t>> PageReader::pageBytes(const PageHeader& page) {
  return bytesAt(page.offset, page.end() - page.offset);
}

EngineResult<std::vector<std::vector<uint8_t>>> paginate(std::span<const PacketPiece> packets,
                                                         const PageOptions& options) {
  std::vector<std::vector<uint8_t>> pages;
  std::vector<uint8_t> lacing;
  std::vector<uint8_t> body;
  uint64_t sequence = options.firstSequence;
  bool continued = false;   // the next page starts inside a packet
  bool endsPacket = false;  // a packet ends on the page being built

  // Uses continued as it stood when the page began, so callers set it for the next page only after
  // flushing. Leaves lacing and body empty.
  auto flush = [&](bool last) {
    uint8_t flags = uint8_t((continued ? kContinuedFlag : 0) |
                            (pages.empty() && options.firstPage ? kFirstPageFlag : 0) |
                            (last && options.lastPage ? kLastPageFlag : 0));
    uint64_t granule = last ? options.lastGranule : (endsPacket ? 0 : kNoGranule);
    pages.push_back(makePage(flags, granule, options.serial, uint32_t(sequence), lacing, body));
    ++sequence;
    lacing.clear();
    body.clear();
    endsPacket = false;
  };

  // The head of a packet with no bytes takes no segment, so it leaves no trace on the pages.
  while (!packets.empty() && !packets.back().complete && packets.back().bytes.empty()) {
    packets = packets.first(packets.size() - 1);
  }
  for (size_t p = 0; p < packets.size(); ++p) {
    const PacketPiece& packet = packets[p];
    size_t fullSegments = packet.bytes.size() / 255;
    // A complete packet needs a closing value below 255, even if it is 0: 510 bytes give 255, 255,
    // 0. An incomplete piece of 510 bytes gives only 255, 255.
    size_t segments = fullSegments + (packet.complete ? 1 : 0);
    size_t position = 0;
    for (size_t s = 0; s < segments; ++s) {
      // A full page is flushed only when another segment needs room. With s above 0 the packet is
      // already partly on the old page, so the new one is marked as continued.
      if (lacing.size() == kMaxSegments) {
        flush(false);
        continued = s > 0;
      }
      size_t size = s < fullSegments ? 255 : packet.bytes.size() - position;
      lacing.push_back(uint8_t(size));
      body.insert(body.end(), packet.bytes.begin() + std::ptrdiff_t(position),
                  packet.bytes.begin() + std::ptrdiff_t(position + size));
      position += size;
    }
    if (packet.complete) {
      endsPacket = true;
      // Closes a full page at a packet boundary only if more follows; otherwise the final flush
      // writes it as the last page.
      if (lacing.size() == kMaxSegments && p + 1 < packets.size()) {
        flush(false);
        continued = false;
      }
    }
  }
  if (!lacing.empty()) flush(true);
  // Sequence numbers are 32 bits; pages past the largest one cannot be written.
  if (uint64_t(options.firstSequence) + pages.size() > uint64_t(UINT32_MAX) + 1) {
    return fail(EngineError::tooMuchData());
  }
  return pages;
}

}  // namespace tagsmith::ogg
