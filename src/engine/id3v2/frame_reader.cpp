#include "engine/id3v2/frame_reader.hpp"

#include <zlib.h>

#include <algorithm>

#include "engine/base/byte_reader.hpp"
#include "engine/id3v2/frame_ids.hpp"
#include "engine/id3v2/messages.hpp"
#include "engine/id3v2/unsynchronisation.hpp"

namespace tagsmith::id3v2 {
namespace {

constexpr uint8_t kV23Compressed = 0x80;
constexpr uint8_t kV23Encrypted = 0x40;
constexpr uint8_t kV23Grouped = 0x20;

constexpr uint8_t kV24Grouped = 0x40;
constexpr uint8_t kV24Compressed = 0x08;
constexpr uint8_t kV24Encrypted = 0x04;
constexpr uint8_t kV24Unsynchronised = 0x02;
constexpr uint8_t kV24DataLength = 0x01;

constexpr size_t kInflateStep = size_t(64) << 10;

struct Layout {
  size_t idSize;
  size_t headerSize;
};

constexpr Layout layoutOf(uint8_t major) {
  return major == 2 ? Layout{3, 6} : Layout{4, 10};
}

// Version 2.4 sizes are synchsafe, but iTunes and others wrote plain ones; like common readers,
// take the plain size when only it lands on the next frame.
uint32_t v24FrameSize(std::span<const uint8_t> area, size_t frameStart,
                      std::span<const uint8_t, 4> sizeBytes) {
  uint32_t plain = loadBe32(sizeBytes);
  if (!isSynchsafe(sizeBytes)) return plain;
  uint32_t synchsafe = loadSynchsafe32(sizeBytes);
  if (synchsafe == plain) return synchsafe;
  uint64_t afterHeader = uint64_t(frameStart) + layoutOf(4).headerSize;
  if (plausibleFrameStart(area, afterHeader + synchsafe, 4)) return synchsafe;
  if (plausibleFrameStart(area, afterHeader + plain, 4)) return plain;
  return synchsafe;
}

EngineError zlibError(const z_stream& stream, int code) {
  return message::decompressionFailed(stream.msg != nullptr ? stream.msg : zError(code));
}

// Inflates a zlib stream into at most the declared size (what is left of the budget when none is
// declared); more output than declared is a size error, more than the budget too much data.
EngineResult<std::vector<uint8_t>> inflateFrame(std::span<const uint8_t> data,
                                                std::optional<uint64_t> declared,
                                                InflateBudget& budget) {
  if (declared && *declared > budget.remaining) return fail(EngineError::tooMuchData());
  const uint64_t limit = declared.value_or(budget.remaining);
  z_stream stream{};
  int code = inflateInit(&stream);
  if (code != Z_OK) return fail(zlibError(stream, code));
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = uInt(data.size());

  std::vector<uint8_t> out;
  // One byte beyond the limit is room enough to notice a stream that runs longer.
  const size_t capacity = size_t(limit) + 1;
  EngineResult<std::vector<uint8_t>> result = fail(EngineError::sizeMismatch());
  while (true) {
    if (stream.total_out == out.size()) {
      if (out.size() == capacity) break;
      out.resize(std::min(capacity, out.size() + std::max(kInflateStep, out.size())));
    }
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = uInt(out.size() - stream.total_out);
    code = inflate(&stream, Z_NO_FLUSH);
    if (code == Z_STREAM_END) {
      if (stream.total_out > limit) break;
      out.resize(stream.total_out);
      budget.remaining -= out.size();
      result = std::move(out);
      break;
    }
    if (code == Z_OK) continue;
    result = fail(zlibError(stream, code));
    break;
  }
  inflateEnd(&stream);
  if (!declared && !result && result.error().kind() == ErrorKind::SizeMismatch) {
    return fail(EngineError::tooMuchData());
  }
  return result;
}

EngineResult<Frame> v23Frame(Frame frame, uint8_t formatFlags, std::span<const uint8_t> data,
                             InflateBudget& budget) {
  ByteReader reader(data);
  bool compressed = (formatFlags & kV23Compressed) != 0;
  bool encrypted = (formatFlags & kV23Encrypted) != 0;
  uint32_t inflatedSize = compressed ? reader.u32be() : 0;
  uint8_t method = encrypted ? reader.u8() : 0;
  std::optional<uint8_t> group;
  if ((formatFlags & kV23Grouped) != 0) group = reader.u8();
  if (!reader.ok()) return fail(EngineError::id3v2(message::kFrameTooShort));
  auto content = reader.rest();

  if (encrypted) {
    // Only a compressed frame states the size of its decrypted content.
    if (!compressed) return fail(EngineError::id3v2(message::kEncryptedWithoutLength));
    frame.setBody(content);
    frame.encryption = Encryption{method, group, true, inflatedSize};
  } else if (compressed) {
    TRY_ASSIGN(std::vector<uint8_t> inflated, inflateFrame(content, inflatedSize, budget));
    frame.setBody(std::move(inflated));
  } else {
    frame.setBody(content);
  }
  return frame;
}

EngineResult<Frame> v24Frame(Frame frame, uint8_t formatFlags, std::span<const uint8_t> data,
                             bool allUnsynchronised, InflateBudget& budget) {
  ByteReader reader(data);
  std::optional<uint8_t> group;
  if ((formatFlags & kV24Grouped) != 0) group = reader.u8();
  bool encrypted = (formatFlags & kV24Encrypted) != 0;
  uint8_t method = encrypted ? reader.u8() : 0;
  std::optional<uint32_t> dataLength;
  if ((formatFlags & kV24DataLength) != 0) dataLength = reader.synchsafe32();
  if (!reader.ok()) return fail(EngineError::id3v2(message::kFrameTooShort));
  auto content = reader.rest();

  if (allUnsynchronised || (formatFlags & kV24Unsynchronised) != 0) {
    TRY_ASSIGN(std::vector<uint8_t> plain, removeUnsynchronisation(content));
    frame.setBody(std::move(plain));
  } else {
    frame.setBody(content);
  }
  bool compressed = (formatFlags & kV24Compressed) != 0;
  if (encrypted) {
    if (!dataLength) return fail(EngineError::id3v2(message::kEncryptedWithoutLength));
    frame.encryption = Encryption{method, group, compressed, *dataLength};
  } else if (compressed) {
    TRY_ASSIGN(std::vector<uint8_t> inflated, inflateFrame(frame.body(), dataLength, budget));
    frame.setBody(std::move(inflated));
  }
  return frame;
}

}  // namespace

bool isFrameIdBytes(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t c) { return isFrameIdChar(char(c)); });
}

bool plausibleFrameStart(std::span<const uint8_t> area, uint64_t offset, uint8_t major) {
  const Layout layout = layoutOf(major);
  if (offset == area.size()) return true;
  if (offset > area.size()) return false;
  if (area[offset] == 0) return true;
  if (area.size() - offset < layout.headerSize) return false;
  return isFrameIdBytes(area.subspan(size_t(offset), layout.idSize));
}

EngineResult<std::vector<Frame>> readFrames(std::span<const uint8_t> area, uint8_t major,
                                            bool allUnsynchronised, InflateBudget& budget) {
  const Layout layout = layoutOf(major);
  std::vector<Frame> frames;
  ByteReader reader(area);
  // A fragment too short for a frame header is left over like padding.
  while (reader.remaining() >= layout.headerSize && area[reader.position()] != 0) {
    size_t start = reader.position();
    auto idBytes = reader.bytes(layout.idSize);
    Frame frame(std::string(asText(idBytes)), major);
    if (!isFrameIdBytes(idBytes)) {
      // Some writers put version 2.2 ids, padded with a zero byte, into version 2.3 tags.
      bool paddedV22Id = major == 3 && idBytes[3] == 0 && isFrameIdBytes(idBytes.first(3));
      if (!paddedV22Id) return fail(message::invalidFrameId(idBytes));
      frame.id.resize(3);
      frame.idVersion = 2;
    }
    uint64_t size = 0;
    uint8_t formatFlags = 0;
    if (major == 2) {
      size = reader.u24be();
    } else {
      auto sizeBytes = reader.bytes(4).first<4>();
      size = major == 3 ? loadBe32(sizeBytes) : v24FrameSize(area, start, sizeBytes);
      reader.skip(1);  // status flags: nothing here depends on them
      formatFlags = reader.u8();
    }
    if (size > reader.remaining()) return fail(EngineError::sizeMismatch());
    auto data = reader.bytes(size_t(size));
    if (data.empty()) continue;

    if (major == 2) {
      frame.setBody(data);
    } else if (major == 3) {
      TRY_ASSIGN(frame, v23Frame(std::move(frame), formatFlags, data, budget));
    } else {
      TRY_ASSIGN(frame, v24Frame(std::move(frame), formatFlags, data, allUnsynchronised, budget));
    }
    if (!frame.body().empty()) frames.push_back(std::move(frame));
  }
  return frames;
}

}  // namespace tagsmith::id3v2
