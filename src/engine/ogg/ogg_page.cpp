#include "engine/ogg/ogg_page.hpp"

#include <array>

#include "engine/byte_reader.hpp"
#include "engine/endian.hpp"
#include "engine/ogg/messages.hpp"

namespace tagsmith::ogg {
namespace {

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

void appendPage(std::vector<uint8_t>& out, uint8_t flags, uint64_t granule,
                const PageOptions& options, uint32_t sequence, std::span<const uint8_t> lacing,
                std::span<const uint8_t> body) {
  size_t start = out.size();
  out.insert(out.end(), kCapture.begin(), kCapture.end());
  out.push_back(0);
  out.push_back(flags);
  appendLe64(out, granule);
  appendLe32(out, options.serial);
  appendLe32(out, sequence);
  appendLe32(out, 0);
  out.push_back(uint8_t(lacing.size()));
  out.insert(out.end(), lacing.begin(), lacing.end());
  out.insert(out.end(), body.begin(), body.end());
  uint32_t crc = pageCrc(std::span<const uint8_t>(out).subspan(start));
  storeLe32(std::span<uint8_t, 4>(out.data() + start + kCrcOffset, 4), crc);
}

}  // namespace

uint32_t pageCrc(std::span<const uint8_t> bytes, uint32_t crc) {
  for (uint8_t byte : bytes) crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ byte) & 0xFF];
  return crc;
}

EngineResult<PageHeader> readPageHeader(Stream& stream, uint64_t offset) {
  TRY_ASSIGN(uint64_t length, stream.length());
  if (offset >= length || length - offset < kPageHeaderSize) {
    return fail(EngineError::oggPage(message::kTooLittleData));
  }
  std::array<uint8_t, kPageHeaderSize> fixed{};
  TRY(stream.readExactAt(offset, fixed));
  ByteReader reader(fixed);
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
  reader.skip(4);
  uint8_t segments = reader.u8();
  if (segments < 1) return fail(EngineError::oggPage(message::kNoSegments));
  if (length - offset - kPageHeaderSize < segments) {
    return fail(EngineError::oggPage(message::kTooLittleData));
  }
  page.lacing.resize(segments);
  TRY(stream.readExactAt(offset + kPageHeaderSize, page.lacing));
  for (uint8_t value : page.lacing) page.bodySize += value;
  if (page.end() > length) {
    return fail(EngineError::oggPage(message::kTooLittleData));
  }
  return page;
}

std::vector<uint8_t> paginate(std::span<const PacketPiece> packets, const PageOptions& options,
                              uint32_t& pageCount) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> lacing;
  std::vector<uint8_t> body;
  uint32_t sequence = options.firstSequence;
  bool continued = false;   // the next page starts inside a packet
  bool endsPacket = false;  // a packet ends on the page being built
  bool first = true;
  pageCount = 0;

  auto flush = [&](bool last) {
    uint8_t flags = uint8_t((continued ? kContinuedFlag : 0) |
                            (first && options.firstPage ? kFirstPageFlag : 0) |
                            (last && options.lastPage ? kLastPageFlag : 0));
    uint64_t granule = last ? options.lastGranule : (endsPacket ? 0 : kNoGranule);
    appendPage(out, flags, granule, options, sequence++, lacing, body);
    ++pageCount;
    first = false;
    lacing.clear();
    body.clear();
    endsPacket = false;
  };

  for (size_t p = 0; p < packets.size(); ++p) {
    const PacketPiece& packet = packets[p];
    size_t fullSegments = packet.bytes.size() / 255;
    size_t segments = fullSegments + (packet.complete ? 1 : 0);
    size_t position = 0;
    for (size_t s = 0; s < segments; ++s) {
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
      if (lacing.size() == kMaxSegments && p + 1 < packets.size()) {
        flush(false);
        continued = false;
      }
    }
  }
  if (!lacing.empty() || pageCount == 0) flush(true);
  return out;
}

}  // namespace tagsmith::ogg
