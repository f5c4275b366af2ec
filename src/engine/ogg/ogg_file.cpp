#include "engine/ogg/ogg_file.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/byte_reader.hpp"
#include "engine/endian.hpp"
#include "engine/ogg/messages.hpp"
#include "engine/save.hpp"
#include "engine/vorbis/vorbis_comments.hpp"

namespace tagsmith::ogg {
namespace {

constexpr std::string_view kVorbisId = "\x01vorbis";
constexpr std::string_view kVorbisComment = "\x03vorbis";
constexpr std::string_view kVorbisSetup = "\x05vorbis";
constexpr std::string_view kOpusHead = "OpusHead";
constexpr std::string_view kOpusTags = "OpusTags";
constexpr std::string_view kSpeexHeader = "Speex   ";
constexpr uint8_t kVorbisFramingBit = 0x01;
constexpr size_t kMinOpusHeadSize = 19;
constexpr size_t kSpeexHeaderSize = 80;
constexpr uint32_t kOpusRate = 48000;
// The largest page: header, 255 lacing values and 255 segments of 255 bytes.
constexpr uint64_t kMaxPageSize = kPageHeaderSize + 255 + 255 * 255;

bool startsWith(std::span<const uint8_t> packet, std::string_view magic) {
  return packet.size() >= magic.size() && asText(packet.first(magic.size())) == magic;
}

// How each codec frames its comment packet, and how many header packets precede the audio.
struct CommentFraming {
  AudioFileType type;
  size_t headerPackets;
  std::string_view magic;
  bool framingBit;
};
constexpr std::array<CommentFraming, 3> kCommentFramings = {{
    {AudioFileType::Vorbis, 3, kVorbisComment, true},
    {AudioFileType::Opus, 2, kOpusTags, false},
    {AudioFileType::Speex, 2, {}, false},
}};

const CommentFraming& framingOf(AudioFileType type) {
  for (const CommentFraming& framing : kCommentFramings) {
    if (framing.type == type) return framing;
  }
  return kCommentFramings.back();
}

// The comment body inside the comment packet, after its magic.
EngineResult<std::span<const uint8_t>> commentBody(AudioFileType type,
                                                   std::span<const uint8_t> packet) {
  const CommentFraming& framing = framingOf(type);
  if (!startsWith(packet, framing.magic)) {
    // Opus names no file type here.
    if (type == AudioFileType::Opus) {
      return fail(EngineError::fileDecoding(std::nullopt, message::kExpectedMetadata));
    }
    return fail(EngineError::fileDecoding(type, message::kExpectedComment));
  }
  return packet.subspan(framing.magic.size());
}

EngineResult<std::vector<uint8_t>> commentPacket(AudioFileType type, const GenericTag& tag) {
  const CommentFraming& framing = framingOf(type);
  TRY_ASSIGN(std::vector<uint8_t> body, vorbis::encode(tag, vorbis::PictureFields::Write));
  std::vector<uint8_t> packet;
  packet.reserve(framing.magic.size() + body.size() + 1);
  packet.insert(packet.end(), framing.magic.begin(), framing.magic.end());
  packet.insert(packet.end(), body.begin(), body.end());
  if (framing.framingBit) packet.push_back(kVorbisFramingBit);
  return packet;
}

// Checks the identification packet and gives the sample rate and channels; for Opus also the
// pre-skip, for Vorbis the nominal bit rate.
struct StreamInfo {
  uint32_t sampleRate = 0;
  uint8_t channels = 0;
  uint64_t preSkip = 0;
  uint32_t nominalBitrate = 0;
};

EngineResult<StreamInfo> parseIdentification(AudioFileType type, std::span<const uint8_t> packet) {
  StreamInfo info;
  ByteReader reader(packet);
  switch (type) {
    case AudioFileType::Vorbis: {
      if (!reader.consumeIf(kVorbisId)) {
        return fail(EngineError::fileDecoding(type, message::kMissingMagic));
      }
      reader.skip(4);  // version
      info.channels = reader.u8();
      info.sampleRate = reader.u32le();
      reader.skip(4);
      info.nominalBitrate = reader.u32le();
      if (!reader.ok()) return fail(EngineError::fileDecoding(type, message::kHeaderTooSmall));
      break;
    }
    case AudioFileType::Opus: {
      if (!reader.consumeIf(kOpusHead)) {
        return fail(EngineError::fileDecoding(type, message::kExpectedIdentification));
      }
      if (packet.size() < kMinOpusHeadSize) {
        return fail(EngineError::fileDecoding(type, message::kHeaderTooSmall));
      }
      reader.skip(1);  // version
      info.channels = reader.u8();
      info.preSkip = reader.u16le();
      reader.skip(4);  // the input sample rate, informational only
      reader.skip(2);  // output gain
      uint8_t family = reader.u8();
      if (info.channels == 0 || (family == 0 && info.channels > 2)) {
        return fail(EngineError::fileDecoding(type, message::kMappingChannelCount));
      }
      info.sampleRate = kOpusRate;
      break;
    }
    default: {
      if (!reader.consumeIf(kSpeexHeader)) {
        return fail(EngineError::fileDecoding(type, message::kIdentificationExpected));
      }
      if (packet.size() < kSpeexHeaderSize) {
        return fail(EngineError::fileDecoding(type, message::kHeaderTooSmall));
      }
      reader.skip(20);  // version text
      uint32_t versionId = reader.u32le();
      if (versionId > 1) {
        return fail(EngineError::fileDecoding(type, message::kUnknownSpeexVersion));
      }
      reader.skip(4);  // header size
      info.sampleRate = reader.u32le();
      reader.skip(8);  // mode, mode bitstream version
      info.channels = uint8_t(reader.u32le());
      info.nominalBitrate = reader.u32le();
      break;
    }
  }
  if (info.sampleRate == 0) return fail(EngineError::fileDecoding(type, kZeroSampleRate));
  return info;
}

// The granule position of the stream's last page, from the end of the file only.
EngineResult<uint64_t> lastGranule(Stream& stream, uint32_t serial) {
  TRY_ASSIGN(uint64_t length, stream.length());
  uint64_t start = length > 2 * kMaxPageSize ? length - 2 * kMaxPageSize : 0;
  TRY_ASSIGN(std::vector<uint8_t> tail, stream.readVectorAt(start, length - start));
  for (size_t i = tail.size() >= kPageHeaderSize ? tail.size() - kPageHeaderSize + 1 : 0;
       i-- > 0;) {
    ByteReader reader(std::span<const uint8_t>(tail).subspan(i, kPageHeaderSize));
    if (!reader.consumeIf("OggS") || reader.u8() != 0) continue;
    reader.skip(1);
    uint64_t granule = reader.u64le();
    if (reader.u32le() != serial || granule == kNoGranule) continue;
    return granule;
  }
  return uint64_t(0);
}

EngineResult<TaggedAudioFile> readOggFile(Stream& stream, AudioFileType type) {
  TRY_ASSIGN(HeaderLayout layout, locateHeaders(stream, type));
  TRY_ASSIGN(StreamInfo info, parseIdentification(type, layout.packets[0]));
  TRY_ASSIGN(std::span<const uint8_t> body, commentBody(type, layout.packets[1]));
  TRY_ASSIGN(GenericTag tag, vorbis::decode(body));

  TaggedAudioFile file{type, {}, {}};
  TRY_ASSIGN(uint64_t granule, lastGranule(stream, layout.serial));
  uint64_t samples = granule > info.preSkip ? granule - info.preSkip : 0;
  file.properties.sampleRate = info.sampleRate;
  file.properties.channels = info.channels;
  file.properties.durationMs =
      samples / info.sampleRate * 1000 + samples % info.sampleRate * 1000 / info.sampleRate;
  TRY_ASSIGN(uint64_t length, stream.length());
  if (info.nominalBitrate > 0 && info.nominalBitrate < 0x80000000u) {
    file.properties.bitrateKbps = info.nominalBitrate / 1000;
  } else if (file.properties.durationMs > 0) {
    file.properties.bitrateKbps = uint32_t(length * 8 / file.properties.durationMs);
  }
  file.tags.push_back(std::move(tag));
  return file;
}

// Shifts the sequence number of every later page of the stream by delta and re-seals it, a large
// block at a time. The walk ends at the end of the stream or at bytes that are not a whole page,
// which stay as they are.
EngineResult<void> renumberPages(Stream& stream, uint64_t from, uint32_t serial, int64_t delta) {
  TRY_ASSIGN(uint64_t length, stream.length());
  uint64_t blockStart = from;
  while (blockStart < length) {
    uint64_t blockSize = std::min<uint64_t>(length - blockStart, kShiftBlockSize);
    bool lastBlock = blockStart + blockSize == length;
    TRY_ASSIGN(std::vector<uint8_t> block, stream.readVectorAt(blockStart, blockSize));
    std::span<uint8_t> bytes(block);
    size_t position = 0;
    bool changed = false;
    bool ended = false;
    while (!ended) {
      size_t left = bytes.size() - position;
      if (left < kPageHeaderSize) {
        ended = lastBlock;
        break;
      }
      std::span<uint8_t> rest = bytes.subspan(position);
      if (asText(rest.first(5)) != std::string_view("OggS\0", 5) || rest[26] == 0) {
        ended = true;
        break;
      }
      size_t segments = rest[26];
      if (left < kPageHeaderSize + segments) {
        ended = lastBlock;
        break;
      }
      size_t pageSize = kPageHeaderSize + segments;
      for (uint8_t value : rest.subspan(kPageHeaderSize, segments)) pageSize += value;
      if (left < pageSize) {
        ended = lastBlock;
        break;
      }
      std::span<uint8_t> page = rest.first(pageSize);
      if (loadLe32(page.subspan<kSerialOffset, 4>()) == serial) {
        uint32_t sequence = loadLe32(page.subspan<kSequenceOffset, 4>());
        storeLe32(page.subspan<kSequenceOffset, 4>(), uint32_t(int64_t(sequence) + delta));
        storeLe32(page.subspan<kCrcOffset, 4>(), 0);
        storeLe32(page.subspan<kCrcOffset, 4>(), pageCrc(page));
        changed = true;
      }
      position += pageSize;
    }
    if (changed) {
      TRY(stream.seek(blockStart));
      TRY(stream.write(bytes.first(position)));
    }
    if (ended || position == 0) return {};
    blockStart += position;
  }
  return {};
}

EngineResult<void> saveOggTag(Stream& stream, AudioFileType type, const GenericTag& tag,
                              const WriteSettings&) {
  if (tag.format() != TagFormat::VorbisComments) return fail(EngineError::unsupportedTag());
  TRY_ASSIGN(HeaderLayout layout, locateHeaders(stream, type));
  TRY(parseIdentification(type, layout.packets[0]));
  TRY(commentBody(type, layout.packets[1]));

  const PageHeader& last = layout.pages.back();
  // Pages holding the identification packet alone stay as they are, so that detection, which
  // looks into the first page, sees the same bytes.
  uint32_t firstCount = 0;
  std::vector<uint8_t> bytes;
  uint32_t nextSequence = layout.firstSequence;
  if (layout.identificationEnd > 0) {
    TRY_ASSIGN(bytes, stream.readVectorAt(0, layout.identificationEnd));
    firstCount = uint32_t(layout.identificationPages);
    nextSequence = layout.pages[layout.identificationPages - 1].sequence + 1;
  } else {
    PageOptions first{layout.serial, layout.firstSequence, true, false, 0};
    std::vector<PacketPiece> idPacket = {{layout.packets[0], true}};
    bytes = paginate(idPacket, first, firstCount);
    nextSequence += firstCount;
  }

  TRY_ASSIGN(std::vector<uint8_t> comment, commentPacket(type, tag));
  std::vector<PacketPiece> rest = {{std::move(comment), true}};
  for (size_t i = 2; i < layout.packets.size(); ++i) rest.push_back({layout.packets[i], true});
  for (PacketPiece& piece : layout.trailing) rest.push_back(std::move(piece));
  PageOptions second{layout.serial, nextSequence, false, (last.flags & kLastPageFlag) != 0,
                     last.granule};
  uint32_t restCount = 0;
  std::vector<uint8_t> restBytes = paginate(rest, second, restCount);
  bytes.insert(bytes.end(), restBytes.begin(), restBytes.end());

  for (const PageHeader& other : layout.otherPages) {
    if (other.offset < layout.identificationEnd) continue;
    TRY_ASSIGN(std::vector<uint8_t> page,
               stream.readVectorAt(other.offset, other.end() - other.offset));
    bytes.insert(bytes.end(), page.begin(), page.end());
  }

  int64_t delta = int64_t(firstCount + restCount) - int64_t(layout.pages.size());
  TRY(replaceRange(stream, 0, layout.end, bytes));
  if (delta != 0) TRY(renumberPages(stream, bytes.size(), layout.serial, delta));
  return {};
}

}  // namespace

EngineResult<HeaderLayout> locateHeaders(Stream& stream, AudioFileType type) {
  size_t wanted = framingOf(type).headerPackets;
  HeaderLayout layout;
  std::vector<uint8_t> packet;
  uint64_t position = 0;
  bool first = true;
  while (layout.packets.size() < wanted) {
    TRY_ASSIGN(PageHeader page, readPageHeader(stream, position));
    position = page.end();
    if (first) {
      layout.serial = page.serial;
      layout.firstSequence = page.sequence;
      first = false;
    } else if (page.serial != layout.serial) {
      layout.otherPages.push_back(std::move(page));
      continue;
    }
    TRY_ASSIGN(std::vector<uint8_t> body, stream.readVectorAt(page.bodyOffset(), page.bodySize));
    size_t offset = 0;
    size_t segment = 0;
    for (; segment < page.lacing.size() && layout.packets.size() < wanted; ++segment) {
      uint8_t size = page.lacing[segment];
      packet.insert(packet.end(), body.begin() + std::ptrdiff_t(offset),
                    body.begin() + std::ptrdiff_t(offset + size));
      offset += size;
      if (size < 255) layout.packets.push_back(std::exchange(packet, {}));
    }
    if (layout.packets.size() == 1 && layout.identificationPages == 0) {
      layout.identificationPages = layout.pages.size() + 1;
      if (segment == page.lacing.size()) layout.identificationEnd = page.end();
    }
    if (layout.packets.size() == wanted) {
      PacketPiece piece;
      for (; segment < page.lacing.size(); ++segment) {
        uint8_t size = page.lacing[segment];
        piece.bytes.insert(piece.bytes.end(), body.begin() + std::ptrdiff_t(offset),
                           body.begin() + std::ptrdiff_t(offset + size));
        offset += size;
        if (size < 255) layout.trailing.push_back(std::exchange(piece, {}));
      }
      if (!piece.bytes.empty()) {
        piece.complete = false;
        layout.trailing.push_back(std::move(piece));
      }
    }
    layout.pages.push_back(std::move(page));
  }
  layout.end = layout.pages.back().end();
  if (type == AudioFileType::Vorbis && !startsWith(layout.packets[2], kVorbisSetup)) {
    return fail(EngineError::fileDecoding(type, message::kMissingMagic));
  }
  return layout;
}

const ContainerCodec kOggFileCodec = {readOggFile, saveOggTag};

}  // namespace tagsmith::ogg
