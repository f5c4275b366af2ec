#include "engine/id3v2/frame_reader.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "engine/base/byte_reader.hpp"
#include "engine/id3v2/frame_ids.hpp"
#include "engine/id3v2/messages.hpp"
#include "engine/id3v2/unsynchronisation.hpp"

namespace tagsmith::id3v2 {
namespace {

constexpr size_t kInflateStep = size_t(64) << 10;

struct Layout {
  size_t idSize;
  size_t headerSize;
};

constexpr Layout layoutOf(uint8_t major) {
  return major == 2 ? Layout{3, 6} : Layout{4, 10};
}

inline bool isFrameIdBytes(std::span<const uint8_t> bytes) {
  for (uint8_t c : bytes) {
    if (!isFrameIdChar(char(c))) return false;
  }
  return true;
}

// Whether a version 2.4 frame list could go on at offset: its end, padding, or the start of a
// frame.
EngineResult<bool> plausibleV24FrameStart(FrameBytes& bytes, uint64_t offset) {
  const Layout layout = layoutOf(4);
  if (offset == bytes.size()) return true;
  if (offset > bytes.size()) return false;
  TRY_ASSIGN(std::span<const uint8_t> head, bytes.at(offset, layout.headerSize));
  if (head[0] == 0) return true;
  if (head.size() < layout.headerSize) return false;
  return isFrameIdBytes(head.first(layout.idSize));
}

// A frame list held in memory.
class SpanFrameBytes final : public FrameBytes {
 public:
  explicit SpanFrameBytes(std::span<const uint8_t> area) : area_(area) {}

  uint64_t size() const override { return area_.size(); }
  EngineResult<std::span<const uint8_t>> at(uint64_t offset, size_t count) override {
    if (offset >= area_.size()) return std::span<const uint8_t>();
    return area_.subspan(size_t(offset), std::min(count, area_.size() - size_t(offset)));
  }

 private:
  std::span<const uint8_t> area_;
};

EngineError zlibError(const z_stream& stream, int code) {
  return message::decompressionFailed(stream.msg != nullptr ? stream.msg : zError(code));
}

// Inflates a zlib stream into at most the declared size (what is left of the budget when none is
// declared); more output than declared is a size error, more than the budget too much data.
EngineResult<std::vector<uint8_t>> inflateFrame(std::span<const uint8_t> data,
                                                std::optional<uint64_t> declared,
                                                InflateBudget& budget) {
  // Refused before anything is allocated or inflated.
  if (declared && *declared > budget.remaining) return fail(EngineError::tooMuchData());
  const uint64_t limit = declared.value_or(budget.remaining);
  z_stream stream{};
  int code = inflateInit(&stream);
  if (code != Z_OK) return fail(zlibError(stream, code));
  // zlib declares next_in without const but only reads through it.
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = uInt(data.size());

  std::vector<uint8_t> out;
  // One byte beyond the limit is room enough to notice a stream that runs longer.
  const size_t capacity = size_t(limit) + 1;
  // The two breaks for overlong output leave this preset error in place; the other exits overwrite
  // it.
  EngineResult<std::vector<uint8_t>> result = fail(EngineError::sizeMismatch());
  while (true) {
    if (stream.total_out == out.size()) {
      if (out.size() == capacity) break;
      // Grows to 64 KiB, 128 KiB, 256 KiB and so on up to capacity, so a huge declared size costs
      // no memory until the stream really yields that much.
      out.resize(std::min(capacity, out.size() + std::max(kInflateStep, out.size())));
    }
    // Set anew on each round because resize may have moved the buffer.
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = uInt(out.size() - stream.total_out);
    code = inflate(&stream, Z_NO_FLUSH);
    if (code == Z_STREAM_END) {
      // With a limit of 100 the buffer can reach 101 bytes, and a stream that ends at 101 is
      // caught here. Output shorter than declared is accepted, and the budget is charged for what
      // came out.
      if (stream.total_out > limit) break;
      out.resize(stream.total_out);
      budget.remaining -= out.size();
      result = std::move(out);
      break;
    }
    // A truncated stream leaves the loop below: without input or progress, inflate returns
    // Z_BUF_ERROR instead of Z_OK.
    if (code == Z_OK) continue;
    result = fail(zlibError(stream, code));
    break;
  }
  inflateEnd(&stream);
  // Without a declared size the limit was the budget itself, so the overrun is reported as too
  // much data.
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
  // The optional fields come in the order size, method, group; with all three flags set they take
  // the first six bytes of the data.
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
  // Here the order is group, method, data length, unlike version 2.3, and the length is synchsafe.
  if ((formatFlags & kV24Grouped) != 0) group = reader.u8();
  bool encrypted = (formatFlags & kV24Encrypted) != 0;
  uint8_t method = encrypted ? reader.u8() : 0;
  std::optional<uint32_t> dataLength;
  if ((formatFlags & kV24DataLength) != 0) dataLength = reader.synchsafe32();
  if (!reader.ok()) return fail(EngineError::id3v2(message::kFrameTooShort));
  auto content = reader.rest();

  // Unsynchronisation is the outermost layer, so it comes off before inflating, and off an
  // encrypted body too.
  if (allUnsynchronised || (formatFlags & kV24Unsynchronised) != 0) {
    TRY_ASSIGN(std::vector<uint8_t> plain, removeUnsynchronisation(content));
    frame.setBody(std::move(plain));
  } else {
    frame.setBody(content);
  }
  bool compressed = (formatFlags & kV24Compressed) != 0;
  if (encrypted) {
    // appendFrame writes the data length of every encrypted frame, so one without it could not be
    // carried.
    if (!dataLength) return fail(EngineError::id3v2(message::kEncryptedWithoutLength));
    frame.encryption = Encryption{method, group, compressed, *dataLength};
  } else if (compressed) {
    TRY_ASSIGN(std::vector<uint8_t> inflated, inflateFrame(frame.body(), dataLength, budget));
    frame.setBody(std::move(inflated));
  }
  return frame;
}

}  // namespace

// Version 2.4 sizes are synchsafe, but iTunes and others wrote plain ones; like common readers,
// take the plain size when only it lands on the next frame.
EngineResult<void> FrameWalker::settleV24Size(uint32_t synchsafe, uint32_t plain,
                                              FrameHeader& header) {
  TRY_ASSIGN(bool synchsafeLands, plausibleV24FrameStart(bytes_, header.bodyStart + synchsafe));
  if (synchsafeLands) return {};
  header.sizeAsStored = false;
  TRY_ASSIGN(bool plainLands, plausibleV24FrameStart(bytes_, header.bodyStart + plain));
  if (plainLands) header.size = plain;
  return {};
}

EngineResult<bool> FrameWalker::next(FrameHeader& header) {
  const Layout layout = layoutOf(major_);
  if (size_ - position_ < layout.headerSize) return false;
  TRY_ASSIGN(std::span<const uint8_t> bytes, bytes_.at(position_, layout.headerSize));
  if (bytes.size() < layout.headerSize || bytes[0] == 0) return false;

  header.start = position_;
  header.bodyStart = position_ + layout.headerSize;
  const auto idBytes = bytes.first(layout.idSize);
  // Four bytes whatever the version: every header is longer, and only idSize of them are the id.
  const auto headBytes = bytes.first<4>();
  std::copy(headBytes.begin(), headBytes.end(), header.idBytes.begin());
  header.idSize = uint8_t(layout.idSize);
  header.idVersion = major_;
  if (!isFrameIdBytes(idBytes)) {
    // Some writers put version 2.2 ids, padded with a zero byte, into version 2.3 tags.
    const bool paddedV22Id = major_ == 3 && idBytes[3] == 0 && isFrameIdBytes(idBytes.first(3));
    if (!paddedV22Id) return fail(message::invalidFrameId(idBytes));
    header.idSize = 3;
    header.idVersion = 2;
  }
  header.sizeAsStored = true;
  header.formatFlags = 0;
  if (major_ == 2) {
    header.size = loadBe24(bytes.subspan<3, 3>());
  } else {
    const auto sizeBytes = bytes.subspan<4, 4>();
    const uint32_t plain = loadBe32(sizeBytes);
    header.size = plain;
    // bytes[8], the status flags: nothing here depends on them.
    header.formatFlags = bytes[9];
    if (major_ == 4 && isSynchsafe(sizeBytes)) {
      const uint32_t synchsafe = loadSynchsafe32(sizeBytes);
      header.size = synchsafe;
      // Which reading was meant shows where each lands (the header's bytes are read by then).
      if (synchsafe != plain) TRY(settleV24Size(synchsafe, plain, header));
    }
  }
  if (header.size > size_ - header.bodyStart) return fail(EngineError::sizeMismatch());
  position_ = header.end();
  return true;
}

EngineResult<std::vector<Frame>> readFrames(std::span<const uint8_t> area, uint8_t major,
                                            bool allUnsynchronised, InflateBudget& budget) {
  SpanFrameBytes bytes(area);
  FrameWalker walker(bytes, major);
  std::vector<Frame> frames;
  FrameHeader header;
  while (true) {
    TRY_ASSIGN(bool found, walker.next(header));
    if (!found) break;
    auto data = area.subspan(size_t(header.bodyStart), size_t(header.size));
    if (data.empty()) continue;

    Frame frame(std::string(header.id()), header.idVersion);
    if (major == 2) {
      frame.setBody(data);
    } else if (major == 3) {
      TRY_ASSIGN(frame, v23Frame(std::move(frame), header.formatFlags, data, budget));
    } else {
      TRY_ASSIGN(frame,
                 v24Frame(std::move(frame), header.formatFlags, data, allUnsynchronised, budget));
    }
    if (!frame.body().empty()) frames.push_back(std::move(frame));
  }
  return frames;
}

}  // namespace tagsmith::id3v2
