#include "engine/ogg/ogg_file.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/base/byte_reader.hpp"
#include "engine/base/endian.hpp"
#include "engine/io/save.hpp"
#include "engine/ogg/messages.hpp"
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
// How much of the end of the file is read first in the search for the stream's last page; each
// further read reaches four times as far back. The search reads at most this much of the pages
// before the last one when that page is shorter, and little more when it is longer.
constexpr uint64_t kFirstTailRead = 1024;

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
// pre-skip.
struct StreamInfo {
  uint32_t sampleRate = 0;
  uint8_t channels = 0;
  uint64_t preSkip = 0;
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
      reader.skip(8);  // the maximum and nominal bit rates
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
      break;
    }
  }
  if (info.sampleRate == 0) return fail(EngineError::fileDecoding(type, kZeroSampleRate));
  return info;
}

// Whether a whole page of the stream starts at the front of bytes, and its granule position.
std::optional<uint64_t> granuleOfPageAt(std::span<const uint8_t> bytes, uint32_t serial) {
  ByteReader reader(bytes);
  if (!reader.consumeIf("OggS") || reader.u8() != 0) return std::nullopt;
  reader.skip(1);
  uint64_t granule = reader.u64le();
  if (reader.u32le() != serial || granule == kNoGranule) return std::nullopt;
  reader.skip(8);
  uint8_t segments = reader.u8();
  uint64_t bodySize = 0;
  for (uint8_t value : reader.bytes(segments)) bodySize += value;
  if (!reader.ok() || segments == 0 || bodySize > reader.remaining()) return std::nullopt;
  return granule;
}

// The granule position of the stream's last page, searched for backwards from the end of the
// file: first in its last KiB, where the last page lies in many files, then reaching
// back further a read at a time, as far as two of the largest pages. Pages are never walked from
// the front, and the reads stop at the first read that holds the last page.
EngineResult<uint64_t> lastGranule(Stream& stream, uint64_t length, uint32_t serial) {
  uint64_t limit = std::min(length, 2 * kMaxPageSize);
  std::vector<uint8_t> tail;  // the file's last tail.size() bytes, searched already
  for (uint64_t reach = std::min(kFirstTailRead, limit);; reach = std::min(reach * 4, limit)) {
    std::vector<uint8_t> bytes(size_t(reach - tail.size()));
    TRY(stream.readExactAt(length - reach, bytes));
    size_t fresh = bytes.size();
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    // A page that starts in the bytes searched before was tried then.
    size_t from =
        tail.empty() ? (fresh >= kPageHeaderSize ? fresh - kPageHeaderSize + 1 : 0) : fresh;
    std::span<const uint8_t> view(bytes);
    for (size_t i = from; i-- > 0;) {
      if (view[i] != 'O') continue;
      if (auto granule = granuleOfPageAt(view.subspan(i), serial)) return *granule;
    }
    if (reach == limit) break;
    tail = std::move(bytes);
  }
  return uint64_t(0);
}

constexpr std::string_view codecOf(AudioFileType type) {
  switch (type) {
    case AudioFileType::Vorbis:
      return codec::kVorbis;
    case AudioFileType::Opus:
      return codec::kOpus;
    default:
      return codec::kSpeex;
  }
}

// The duration runs to the last page's granule position, less the samples an Opus decoder
// skips; the bit rate counts the pages after the headers, as nominal rates are often unset.
EngineResult<AudioProperties> readProperties(Stream& stream, uint64_t length, AudioFileType type,
                                             const StreamInfo& info, const HeaderLayout& layout) {
  TRY_ASSIGN(uint64_t granule, lastGranule(stream, length, layout.serial));
  uint64_t samples = granule > info.preSkip ? granule - info.preSkip : 0;
  AudioProperties props;
  props.sampleRate = info.sampleRate;
  props.channels = info.channels;
  props.codec = codecOf(type);
  props.lossless = false;
  props.durationSeconds = secondsOf(samples, info.sampleRate);
  props.bitrateKbps = kbpsOf(length > layout.end ? length - layout.end : 0, props.durationSeconds);
  return props;
}

EngineResult<TaggedAudioFile> readOggFile(Stream& stream, AudioFileType type) {
  TRY_ASSIGN(PageReader pages, PageReader::open(stream));
  TRY_ASSIGN(HeaderLayout layout, locateHeaders(pages, type));
  TRY_ASSIGN(StreamInfo info, parseIdentification(type, layout.packets[0]));
  TRY_ASSIGN(std::span<const uint8_t> body, commentBody(type, layout.packets[1]));
  TRY_ASSIGN(GenericTag tag, vorbis::decode(body));

  TaggedAudioFile file{type, {}, {}};
  TRY_ASSIGN(file.properties, readProperties(stream, pages.length(), type, info, layout));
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

// The stream's new header pages from the first one that changes: the identification packet on
// pages of its own (unless it fills its old pages exactly, which then stay), then the new comment
// packet, the other header packets and what followed them on the last header page.
EngineResult<std::vector<std::vector<uint8_t>>> newHeaderPages(AudioFileType type,
                                                               const GenericTag& tag,
                                                               HeaderLayout& layout) {
  std::vector<std::vector<uint8_t>> pages;
  size_t kept = layout.identificationPages;
  uint64_t sequence = layout.firstSequence;
  if (kept == 0) {
    std::vector<PacketPiece> identification = {{layout.packets[0], true}};
    TRY_ASSIGN(pages,
               paginate(identification, {layout.serial, layout.firstSequence, true, false, 0}));
    sequence += pages.size();
  } else {
    sequence = uint64_t(layout.pages[kept - 1].sequence) + 1;
  }
  if (sequence > UINT32_MAX) return fail(EngineError::tooMuchData());

  TRY_ASSIGN(std::vector<uint8_t> comment, commentPacket(type, tag));
  std::vector<PacketPiece> rest = {{std::move(comment), true}};
  for (size_t i = 2; i < layout.packets.size(); ++i) rest.push_back({layout.packets[i], true});
  for (PacketPiece& piece : layout.trailing) rest.push_back(std::move(piece));
  const PageHeader& last = layout.pages.back();
  PageOptions options{layout.serial, uint32_t(sequence), false, (last.flags & kLastPageFlag) != 0,
                      last.granule};
  TRY_ASSIGN(std::vector<std::vector<uint8_t>> restPages, paginate(rest, options));
  for (std::vector<uint8_t>& page : restPages) pages.push_back(std::move(page));
  return pages;
}

// Rewrites the stream's header pages from the first one that changes. The pages of other logical
// streams among them are copied unchanged, each behind as many of the stream's header pages as it
// was before (so every stream's first page still comes before any other page); when the header
// needs fewer pages, those behind the last one follow it.
EngineResult<void> saveOggTag(Stream& stream, AudioFileType type, const GenericTag& tag,
                              const WriteSettings&) {
  if (tag.format() != TagFormat::VorbisComments) return fail(EngineError::unsupportedTag());
  TRY_ASSIGN(PageReader reader, PageReader::open(stream));
  TRY_ASSIGN(HeaderLayout layout, locateHeaders(reader, type));
  TRY(parseIdentification(type, layout.packets[0]));
  TRY(commentBody(type, layout.packets[1]));
  TRY_ASSIGN(std::vector<std::vector<uint8_t>> fresh, newHeaderPages(type, tag, layout));

  size_t kept = layout.identificationPages;
  uint64_t from = layout.pages[kept].offset;
  std::vector<uint8_t> bytes;
  const std::vector<OtherPage>& others = layout.otherPages;
  size_t other = 0;
  while (other < others.size() && others[other].headerPagesBefore <= kept) ++other;
  auto copyOthersUpTo = [&](size_t headerPages) -> EngineResult<void> {
    for (; other < others.size() && others[other].headerPagesBefore <= headerPages; ++other) {
      TRY_ASSIGN(std::span<const uint8_t> page, reader.pageBytes(others[other].page));
      bytes.insert(bytes.end(), page.begin(), page.end());
    }
    return {};
  };
  for (size_t i = 0; i < fresh.size(); ++i) {
    TRY(copyOthersUpTo(kept + i));
    bytes.insert(bytes.end(), fresh[i].begin(), fresh[i].end());
  }
  TRY(copyOthersUpTo(SIZE_MAX));

  int64_t delta = int64_t(kept + fresh.size()) - int64_t(layout.pages.size());
  const uint64_t written = bytes.size();
  TRY(replaceRangeWith(stream, from, layout.end - from, std::move(bytes)));
  if (delta != 0) {
    stream.rewritingContent();
    TRY(renumberPages(stream, from + written, layout.serial, delta));
  }
  return {};
}

// Where a run of one page's segments goes: into a header packet, or after them (a trailing piece),
// at a position within it.
struct PacketRun {
  size_t target;
  uint64_t at;
  uint64_t offset;
  uint64_t size;
};

// Reads every run into the packets of the sizes the page headers gave, and into the trailing
// pieces.
EngineResult<void> readPacketRuns(PageReader& reader, const std::vector<PacketRun>& runs,
                                  const std::vector<uint64_t>& sizes, HeaderLayout& layout) {
  const size_t wanted = sizes.size();
  layout.packets.reserve(wanted);
  for (uint64_t size : sizes) layout.packets.emplace_back(size_t(size));
  for (const PacketRun& run : runs) {
    if (run.size == 0) continue;
    std::vector<uint8_t>& target = run.target < wanted ? layout.packets[run.target]
                                                       : layout.trailing[run.target - wanted].bytes;
    TRY(reader.read(run.offset, std::span(target).subspan(size_t(run.at), size_t(run.size))));
  }
  return {};
}

}  // namespace

// Walks the page headers first, to learn every header packet's length, then reads each packet's
// pieces straight into a packet of that length: a packet is neither grown nor copied, however
// many pages it spans.
EngineResult<HeaderLayout> locateHeaders(PageReader& reader, AudioFileType type) {
  const size_t wanted = framingOf(type).headerPackets;
  HeaderLayout layout;
  std::vector<PacketRun> runs;
  std::vector<uint64_t> sizes;  // of the packets ended so far
  uint64_t started = 0;         // bytes of the packet that goes on past the pages walked
  uint64_t position = 0;
  while (sizes.size() < wanted) {
    TRY_ASSIGN(PageHeader page, reader.header(position));
    position = page.end();
    if (layout.pages.empty()) {
      layout.serial = page.serial;
      layout.firstSequence = page.sequence;
    } else if (page.serial != layout.serial) {
      layout.otherPages.push_back({std::move(page), layout.pages.size()});
      continue;
    }
    // Whether the identification packet ends where the page does, so that the page holds
    // nothing of the comment packet.
    bool identificationEndsPage = false;
    for (const LacingRun& run : lacingRuns(page.lacing)) {
      identificationEndsPage = false;
      const uint64_t offset = page.bodyOffset() + run.offset;
      if (sizes.size() < wanted) {
        runs.push_back({sizes.size(), started, offset, run.size});
        started += run.size;
        if (run.endsPacket) {
          sizes.push_back(started);
          started = 0;
          identificationEndsPage = sizes.size() == 1;
        }
      } else {
        // What follows the last header packet on its page.
        runs.push_back({wanted + layout.trailing.size(), 0, offset, run.size});
        layout.trailing.push_back({std::vector<uint8_t>(size_t(run.size)), run.endsPacket});
      }
    }
    if (identificationEndsPage) layout.identificationPages = layout.pages.size() + 1;
    layout.pages.push_back(std::move(page));
  }
  layout.end = layout.pages.back().end();
  TRY(readPacketRuns(reader, runs, sizes, layout));
  if (type == AudioFileType::Vorbis && !startsWith(layout.packets[2], kVorbisSetup)) {
    return fail(EngineError::fileDecoding(type, message::kMissingMagic));
  }
  return layout;
}

EngineResult<HeaderLayout> locateHeaders(Stream& stream, AudioFileType type) {
  TRY_ASSIGN(PageReader reader, PageReader::open(stream));
  return locateHeaders(reader, type);
}

const ContainerCodec kOggFileCodec = {readOggFile, saveOggTag};

}  // namespace tagsmith::ogg
