/*
 * Parses the fixed header of an ID3v2 tag and finds where the frames begin in the body behind it.
 * parseHeader checks the marker, version and size, and its Header then tells FrameArea::of which
 * flags to act on. Unsynchronisation is undone before the extended header is measured, because in
 * version 2.3 it covers that header's bytes too.
 */
#include "engine/id3v2/tag_body.hpp"

#include "engine/base/byte_reader.hpp"
#include "engine/id3v2/messages.hpp"
#include "engine/id3v2/unsynchronisation.hpp"

namespace tagsmith::id3v2 {
namespace {

// The extended header's size counts only what follows the size field in version 2.3: six bytes,
// or ten with a CRC.
EngineResult<size_t> v23ExtendedHeaderLength(std::span<const uint8_t> area) {
  ByteReader reader(area);
  uint32_t size = reader.u32be();
  if (!reader.ok() || (size != 6 && size != 10) || uint64_t(size) + 4 > area.size()) {
    return fail(EngineError::id3v2(message::kBadExtendedHeader));
  }
  // A stored size of 6 gives 10 bytes to skip.
  return size_t(size) + 4;
}

// Version 2.4 counts the whole extended header, its synchsafe size field included.
EngineResult<size_t> v24ExtendedHeaderLength(std::span<const uint8_t> area) {
  if (area.size() < 4) return fail(EngineError::id3v2(message::kBadExtendedHeader));
  auto sizeBytes = area.first<4>();
  uint32_t size = loadSynchsafe32(sizeBytes);
  if (!isSynchsafe(sizeBytes) || size < 6 || size > area.size()) {
    return fail(EngineError::id3v2(message::kBadExtendedHeader));
  }
  return size_t(size);
}

}  // namespace

EngineResult<FrameArea> FrameArea::of(const Header& header, std::span<const uint8_t> body) {
  // Bit 0x40 means compression in version 2.2 and an extended header from 2.3 on, so the version
  // is tested along with it.
  if (header.major == 2 && (header.flags & kV22TagCompressed) != 0) {
    return fail(EngineError::id3v2(message::kCompressedV22Tag));
  }
  FrameArea area;
  area.source_ = body;
  // Before version 2.4 unsynchronisation covers the whole body, extended header included.
  if (header.major < 4 && (header.flags & kTagUnsynchronised) != 0) {
    TRY_ASSIGN(area.owned_, removeUnsynchronisation(body));
    area.ownsBytes_ = true;
  }
  if (header.major >= 3 && (header.flags & kTagExtendedHeader) != 0) {
    // offset_ is still 0 here, so bytes() gives the whole body, from the owned copy if one was
    // made.
    TRY_ASSIGN(area.offset_, header.major == 3 ? v23ExtendedHeaderLength(area.bytes())
                                               : v24ExtendedHeaderLength(area.bytes()));
  }
  return area;
}

EngineResult<std::optional<Header>> parseHeader(std::span<const uint8_t> bytes) {
  ByteReader reader(bytes);
  // Input that is too short or lacks the marker holds no tag, which is an empty result and not an
  // error.
  if (bytes.size() < kHeaderSize || !reader.consumeIf("ID3")) return std::optional<Header>();
  Header header;
  header.major = reader.u8();
  header.revision = reader.u8();
  header.flags = reader.u8();
  auto sizeBytes = reader.bytes(4).first<4>();
  if (header.major < 2 || header.major > 4) {
    return fail(message::invalidVersion(header.major, header.revision));
  }
  if (!isSynchsafe(sizeBytes)) return fail(EngineError::fakeTag());
  header.bodySize = loadSynchsafe32(sizeBytes);
  return std::optional<Header>(header);
}

}  // namespace tagsmith::id3v2
