#include "engine/mpeg/mpeg_file.hpp"

#include <algorithm>
#include <array>

#include "engine/file_type.hpp"
#include "engine/id3v2/id3v2.hpp"
#include "engine/layout/tags_around_audio.hpp"
#include "engine/layout/trailing_tags.hpp"
#include "engine/mpeg/adts_header.hpp"
#include "engine/mpeg/frame_sync.hpp"
#include "engine/mpeg/messages.hpp"
#include "engine/mpeg/mpeg_header.hpp"

namespace tagsmith::mpeg {
namespace {

constexpr size_t kScanWindow = 4096;
constexpr int kAdtsFramesAveraged = 64;
constexpr uint64_t kAacFrameSamples = 1024;

// Reads the bytes before the end of the audio region in windows, so that the search touches only
// the bytes it looks at.
class RegionReader {
 public:
  RegionReader(Stream& stream, uint64_t end) : stream_(stream), end_(end) {}

  uint64_t end() const { return end_; }

  // Up to count bytes at position (fewer at the end of the region).
  EngineResult<std::span<const uint8_t>> at(uint64_t position, size_t count) {
    if (position >= end_) return std::span<const uint8_t>();
    uint64_t wanted = std::min<uint64_t>(count, end_ - position);
    if (position < windowStart_ || position + wanted > windowStart_ + window_.size()) {
      TRY(stream_.seek(position));
      uint64_t size = std::min<uint64_t>(std::max<uint64_t>(wanted, kScanWindow), end_ - position);
      TRY_ASSIGN(window_, stream_.readUpTo(size));
      windowStart_ = position;
    }
    size_t offset = size_t(position - windowStart_);
    size_t available = std::min(size_t(wanted), window_.size() - offset);
    return std::span<const uint8_t>(window_).subspan(offset, available);
  }

  // A few bytes anywhere, without giving up the current window.
  EngineResult<std::span<const uint8_t>> peek(uint64_t position, size_t count) {
    if (position >= windowStart_ && position + count <= windowStart_ + window_.size()) {
      return at(position, count);
    }
    if (position >= end_) return std::span<const uint8_t>();
    TRY(stream_.seek(position));
    TRY_ASSIGN(peeked_, stream_.readUpTo(std::min<uint64_t>(count, end_ - position)));
    return std::span<const uint8_t>(peeked_);
  }

 private:
  Stream& stream_;
  uint64_t end_;
  std::vector<uint8_t> window_;
  uint64_t windowStart_ = 0;
  std::vector<uint8_t> peeked_;
};

// What the search found: the first frame's position, and the header of whichever kind.
struct FirstFrame {
  uint64_t position = 0;
  std::optional<FrameHeader> mpeg;
  std::optional<AdtsHeader> adts;
  uint32_t length() const { return mpeg ? mpeg->frameLength : adts->frameLength; }
};

// Whether the bytes at the end of a candidate frame continue the stream: another header of the
// same stream, or the end of the region (a file of one frame, or one cut short).
template <class Accept>
EngineResult<bool> continues(RegionReader& region, uint64_t next, size_t headerSize,
                             Accept accept) {
  if (next >= region.end()) return true;
  TRY_ASSIGN(auto bytes, region.peek(next, headerSize));
  if (bytes.size() < headerSize) return true;
  return accept(bytes);
}

// Judges one candidate: a frame, none (the search goes on), or why it was rejected.
struct Verdict {
  std::optional<FirstFrame> frame;
  std::optional<EngineError> rejection;
};

EngineResult<Verdict> judgeMpeg(RegionReader& region, uint64_t position,
                                std::span<const uint8_t> bytes) {
  if (bytes.size() < kFrameHeaderSize) return Verdict{};
  auto header = parseFrameHeader(bytes.first<kFrameHeaderSize>());
  if (!header) {
    return Verdict{std::nullopt,
                   EngineError::fileDecoding(AudioFileType::Mpeg, message::kInvalidFrame)};
  }
  TRY_ASSIGN(bool ok, continues(region, position + header->frameLength, kFrameHeaderSize,
                                [&](std::span<const uint8_t> next) {
                                  return continuesStream(AudioFileType::Mpeg, bytes, next);
                                }));
  if (!ok) {
    return Verdict{std::nullopt,
                   EngineError::fileDecoding(AudioFileType::Mpeg, message::kInvalidFrame)};
  }
  return Verdict{FirstFrame{position, header, std::nullopt}, std::nullopt};
}

EngineResult<Verdict> judgeAdts(RegionReader& region, uint64_t position,
                                std::span<const uint8_t> bytes) {
  if (bytes.size() < kAdtsHeaderSize) return Verdict{};
  auto header = parseAdtsHeader(bytes.first<kAdtsHeaderSize>());
  if (!header) return Verdict{std::nullopt, std::move(header).error()};
  TRY_ASSIGN(bool ok, continues(region, position + header->frameLength, kAdtsHeaderSize,
                                [&](std::span<const uint8_t> next) {
                                  return continuesStream(AudioFileType::Aac, bytes, next);
                                }));
  if (!ok) {
    return Verdict{std::nullopt,
                   EngineError::fileDecoding(AudioFileType::Aac, message::kInvalidFrame)};
  }
  return Verdict{FirstFrame{position, std::nullopt, *header}, std::nullopt};
}

// Finds the first frame at or after start, skipping leading junk up to kMaxFrameSearch bytes.
// Without one, the first rejected candidate says why, or there was no frame sync at all.
EngineResult<FirstFrame> findFirstFrame(RegionReader& region, uint64_t start, AudioFileType type) {
  bool adts = type == AudioFileType::Aac;
  size_t headerSize = adts ? kAdtsHeaderSize : kFrameHeaderSize;
  uint64_t limit = std::min(region.end(), start + kMaxFrameSearch);
  std::optional<EngineError> firstRejection;

  for (uint64_t position = start; position < limit; ++position) {
    TRY_ASSIGN(auto pair, region.at(position, 2));
    if (pair.size() < 2) break;
    if (adts ? !isAdtsSync(pair[0], pair[1]) : !isFrameSync(pair[0], pair[1])) continue;
    TRY_ASSIGN(auto bytes, region.at(position, headerSize));
    TRY_ASSIGN(Verdict verdict,
               adts ? judgeAdts(region, position, bytes) : judgeMpeg(region, position, bytes));
    if (verdict.frame) return *verdict.frame;
    if (verdict.rejection && !firstRejection) firstRejection = std::move(verdict.rejection);
  }
  if (firstRejection) return fail(std::move(*firstRejection));
  return fail(EngineError::fileDecoding(type, message::kNoFrames));
}

std::string_view codecOfLayer(uint8_t layer) {
  switch (layer) {
    case 1:
      return codec::kMp1;
    case 2:
      return codec::kMp2;
    default:
      return codec::kMp3;
  }
}

// A Xing, Info or VBRI header counts the stream's frames; without one the stream is taken to keep
// the first frame's bit rate throughout.
EngineResult<AudioProperties> mpegProperties(RegionReader& region, const FirstFrame& first) {
  const FrameHeader& header = *first.mpeg;
  AudioProperties props;
  props.sampleRate = header.sampleRate;
  props.channels = header.channels();
  props.codec = codecOfLayer(header.layer);
  props.lossless = false;
  uint64_t audioBytes = region.end() - first.position;

  TRY_ASSIGN(auto frame, region.at(first.position, header.frameLength));
  TRY_ASSIGN(std::optional<VbrInfo> vbr, parseVbrHeader(frame, header));
  if (vbr && vbr->frames && *vbr->frames > 0) {
    uint64_t samples = uint64_t(*vbr->frames) * header.samplesPerFrame;
    props.durationSeconds = secondsOf(samples, header.sampleRate);
    // A byte count larger than the audio itself is not this stream's.
    uint64_t bytes = vbr->bytes && *vbr->bytes <= audioBytes ? *vbr->bytes : audioBytes;
    props.bitrateKbps = kbpsOf(bytes, props.durationSeconds);
    return props;
  }
  props.bitrateKbps = header.bitrateKbps;
  props.durationSeconds = double(audioBytes) * 8 / (double(header.bitrateKbps) * 1000);
  return props;
}

// ADTS frames vary in size: a stream of a few frames is counted whole, a longer one is taken to
// keep the average size of its first frames.
EngineResult<AudioProperties> adtsProperties(RegionReader& region, const FirstFrame& first) {
  const AdtsHeader& header = *first.adts;
  AudioProperties props;
  props.sampleRate = header.sampleRate;
  // Configuration 7 is the 7.1 layout; 0 leaves the layout to the stream, unknown here.
  props.channels = header.channelConfiguration == 7 ? 8 : header.channelConfiguration;
  props.codec = codec::kAac;
  props.lossless = false;

  uint64_t position = first.position;
  uint64_t bytes = 0;
  uint64_t samples = 0;
  bool whole = false;
  for (int i = 0; i < kAdtsFramesAveraged; ++i) {
    TRY_ASSIGN(auto next, region.at(position, kAdtsHeaderSize));
    if (next.size() < kAdtsHeaderSize) {
      whole = next.empty();
      break;
    }
    auto frame = parseAdtsHeader(next.first<kAdtsHeaderSize>());
    if (!frame) break;
    bytes += frame->frameLength;
    samples += kAacFrameSamples * uint64_t(frame->rawDataBlocks);
    position += frame->frameLength;
  }
  if (samples == 0) return props;
  uint64_t audioBytes = region.end() - first.position;
  props.durationSeconds =
      whole ? secondsOf(samples, header.sampleRate)
            : double(audioBytes) * double(samples) / double(bytes) / double(header.sampleRate);
  props.bitrateKbps = kbpsOf(whole ? bytes : audioBytes, props.durationSeconds);
  return props;
}

EngineResult<TaggedAudioFile> readMpegFile(Stream& stream, AudioFileType type) {
  TRY_ASSIGN(TagsAroundAudio around, readTagsAroundAudio(stream, type));
  TRY_ASSIGN(uint64_t start, stepOverTagsInFront(stream, around.audioStart));
  RegionReader region(stream, around.audioEnd);
  TRY_ASSIGN(FirstFrame first, findFirstFrame(region, start, type));
  AudioProperties properties;
  if (first.mpeg) {
    TRY_ASSIGN(properties, mpegProperties(region, first));
  } else {
    TRY_ASSIGN(properties, adtsProperties(region, first));
  }
  return TaggedAudioFile{type, std::move(around.tags), properties};
}

EngineResult<void> saveMpegTag(Stream& stream, AudioFileType, const GenericTag& tag,
                               const WriteSettings& settings) {
  switch (tag.format()) {
    case TagFormat::Id3v2:
      TRY(stream.seek(0));
      return id3v2::saveLeadingTag(stream, tag, settings);
    default:
      return saveTrailingTag(stream, tag);
  }
}

}  // namespace

const ContainerCodec kMpegFileCodec = {readMpegFile, saveMpegTag};

}  // namespace tagsmith::mpeg
