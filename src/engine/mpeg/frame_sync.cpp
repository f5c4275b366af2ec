#include "engine/mpeg/frame_sync.hpp"

#include <vector>

#include "engine/layout/trailing_tags.hpp"
#include "engine/mpeg/adts_header.hpp"
#include "engine/mpeg/mpeg_header.hpp"

namespace tagsmith::mpeg {

size_t frameHeaderSize(AudioFileType kind) {
  return kind == AudioFileType::Aac ? kAdtsHeaderSize : kFrameHeaderSize;
}

std::optional<uint32_t> frameLengthAt(AudioFileType kind, std::span<const uint8_t> header) {
  if (header.size() < frameHeaderSize(kind)) return std::nullopt;
  if (kind == AudioFileType::Aac) {
    auto adts = parseAdtsHeader(header.first<kAdtsHeaderSize>());
    if (!adts) return std::nullopt;
    return adts->frameLength;
  }
  auto mpeg = parseFrameHeader(header.first<kFrameHeaderSize>());
  if (!mpeg) return std::nullopt;
  return mpeg->frameLength;
}

bool continuesStream(AudioFileType kind, std::span<const uint8_t> first,
                     std::span<const uint8_t> next) {
  size_t size = frameHeaderSize(kind);
  if (first.size() < size || next.size() < size) return false;
  if (kind == AudioFileType::Aac) {
    auto a = parseAdtsHeader(first.first<kAdtsHeaderSize>());
    auto b = parseAdtsHeader(next.first<kAdtsHeaderSize>());
    return a && b && a->sampleFrequencyIndex == b->sampleFrequencyIndex;
  }
  auto a = parseFrameHeader(first.first<kFrameHeaderSize>());
  auto b = parseFrameHeader(next.first<kFrameHeaderSize>());
  return a && b && a->sameStream(*b);
}

EngineResult<bool> frameIsFollowed(Stream& stream, uint64_t position, AudioFileType kind,
                                   std::optional<uint64_t>& audioEnd) {
  size_t size = frameHeaderSize(kind);
  TRY_ASSIGN(uint64_t length, stream.length());
  if (position >= length || length - position < size) return false;
  std::vector<uint8_t> header(size);
  TRY(stream.readExactAt(position, header));
  auto frameLength = frameLengthAt(kind, header);
  if (!frameLength) return false;
  uint64_t next = position + *frameLength;
  if (next > length) return false;
  if (length - next >= size) {
    std::vector<uint8_t> following(size);
    TRY(stream.readExactAt(next, following));
    if (continuesStream(kind, header, following)) return true;
  }
  // Or the frame ends the audio: where the tags behind it begin, or the file ends without them.
  // A frame that runs on into those tags is no frame: a save that changes the tags would leave
  // it ending nowhere, and the saved file would no longer be taken for MPEG audio. Damaged
  // trailing tags leave the end of the file as the end of the audio; their damage fails the read
  // that follows, not the detection.
  if (!audioEnd) {
    EngineResult<TrailingTags> trailing = locateTrailingTags(stream);
    if (!trailing && trailing.error().kind() == ErrorKind::Io) {
      return fail(std::move(trailing).error());
    }
    audioEnd = trailing ? trailing->contentEnd : length;
  }
  return next == *audioEnd;
}

}  // namespace tagsmith::mpeg
