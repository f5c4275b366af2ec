#include "engine/file_type.hpp"

#include <array>
#include <string_view>

#include "engine/base/byte_reader.hpp"
#include "engine/layout/tags_around_audio.hpp"
#include "engine/mpeg/frame_sync.hpp"
#include "engine/mpeg/mpeg_header.hpp"

namespace tagsmith {
namespace {

// Just enough for the longest Ogg check: eight characters at offset 28 end at byte 36.
constexpr size_t kProbeSize = 36;
// How far the frame-sync search looks for the first frame (the default limit for leading junk).
constexpr size_t kMaxJunkBytes = 1024;

using Window = std::span<const uint8_t>;

// A window too short for the magic is a plain mismatch, so callers need no length check of their
// own before it.
bool hasAt(Window window, size_t offset, std::string_view magic) {
  return window.size() >= offset + magic.size() &&
         asText(window.subspan(offset, magic.size())) == magic;
}

using mpeg::isFrameSync;
using mpeg::syncPairType;

// What the first-byte rules decide: a type, a jump straight to the frame-sync search, or
// nothing (the general rules follow).
struct FirstByteRule {
  std::optional<AudioFileType> type;
  bool searchFrames = false;
};

// The window must not be empty. A break leaves the file to the general rules, while a result with
// searchFrames set skips them, because the container is recognised but its content is not a listed
// type.
FirstByteRule classifyFirstByte(Window w) {
  switch (w[0]) {
    case 'M':
      if (hasAt(w, 0, "MAC")) return {AudioFileType::Ape};
      break;
    case 0xFF:
      // A lone 0xFF cannot form a sync pair, and the search, which needs two bytes as well, then
      // finds no type.
      if (w.size() == 1) return {std::nullopt, true};
      if (isFrameSync(w[0], w[1])) return {syncPairType(w[1])};
      break;
    case 'F':
      if (w.size() >= 12 && hasAt(w, 0, "FORM")) {
        if (hasAt(w, 8, "AIFF") || hasAt(w, 8, "AIFC")) return {AudioFileType::Aiff};
        return {std::nullopt, true};
      }
      break;
    case 'O':
      if (w.size() >= kProbeSize && hasAt(w, 0, "OggS")) {
        // The first Ogg page has a 27-byte header and a one-byte segment table, so its packet
        // starts at 28. Vorbis puts a packet type byte before its name, hence 29.
        if (hasAt(w, 29, "vorbis")) return {AudioFileType::Vorbis};
        if (hasAt(w, 28, "OpusHead")) return {AudioFileType::Opus};
        if (hasAt(w, 28, "Speex   ")) return {AudioFileType::Speex};
        return {std::nullopt, true};
      }
      break;
    case 'f':
      if (hasAt(w, 0, "fLaC")) return {AudioFileType::Flac};
      break;
    case 'R':
      if (w.size() >= 12 && hasAt(w, 0, "RIFF")) {
        if (hasAt(w, 8, "WAVE")) return {AudioFileType::Wav};
        return {std::nullopt, true};
      }
      break;
    case 'w':
      if (hasAt(w, 0, "wvpk")) return {AudioFileType::WavPack};
      break;
    default:
      break;
  }
  return {};
}

// An MP4 file starts with a four-byte box size, so its first byte can have any value. The Musepack
// magics get here because the 'M' case above lets through what is not "MAC".
std::optional<AudioFileType> classifyAnyByte(Window w) {
  if (w.size() >= 8 && hasAt(w, 4, "ftyp")) return AudioFileType::Mp4;
  if (hasAt(w, 0, "MPCK") || hasAt(w, 0, "MP+")) return AudioFileType::Mpc;
  return std::nullopt;
}

EngineResult<std::vector<uint8_t>> readUpToAt(Stream& stream, uint64_t position, size_t count) {
  TRY(stream.seek(position));
  return stream.readUpTo(count);
}

// The search starts behind the tags in front of the audio. A frame sync right where it starts
// decides at once. One found after skipped bytes counts only when the next frame header follows
// where the frame's length says (or the frame ends the file), so that a foreign container whose
// bytes hold one plausible frame header is not taken for MPEG audio; the search goes on behind a
// sync that is not confirmed.
EngineResult<std::optional<AudioFileType>> searchFrameSync(Stream& stream, uint64_t from) {
  TRY_ASSIGN(std::vector<uint8_t> bytes, readUpToAt(stream, from, kMaxJunkBytes));
  if (tagInFrontSize(bytes)) {
    TRY_ASSIGN(from, stepOverTagsInFront(stream, from));
    TRY_ASSIGN(bytes, readUpToAt(stream, from, kMaxJunkBytes));
  }
  std::optional<uint64_t> audioEnd;
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (!isFrameSync(bytes[i], bytes[i + 1])) continue;
    AudioFileType type = syncPairType(bytes[i + 1]);
    if (i == 0) return std::optional(type);
    TRY_ASSIGN(bool confirmed, mpeg::frameIsFollowed(stream, from + i, type, audioEnd));
    if (confirmed) return std::optional(type);
  }
  return std::optional<AudioFileType>();
}

// After a leading ID3v2 tag the container's own magic decides; missing bytes count as zero.
EngineResult<std::optional<AudioFileType>> classifyAfterId3v2(Stream& stream, uint64_t p0,
                                                              Window window) {
  // The window must hold at least ten bytes. The tag size sits in bytes 6 to 9 with seven bits in
  // each: 00 00 02 01 is 2 * 128 + 1 = 257, so the audio is looked for at p0 + 267.
  uint64_t after = p0 + 10 + loadSynchsafe32(window.subspan<6, 4>());
  TRY_ASSIGN(std::vector<uint8_t> look, readUpToAt(stream, after, 4));
  look.resize(4, 0);
  if (hasAt(look, 0, "MAC")) return std::optional(AudioFileType::Ape);
  if (hasAt(look, 0, "fLaC")) return std::optional(AudioFileType::Flac);
  if (hasAt(look, 0, "MPCK") || hasAt(look, 0, "MP+")) return std::optional(AudioFileType::Mpc);
  return searchFrameSync(stream, after);
}

// The stream must stand at p0 on entry, since the first read does not seek. An empty stream gives
// no type rather than an error.
EngineResult<std::optional<AudioFileType>> classify(Stream& stream, uint64_t p0) {
  TRY_ASSIGN(std::vector<uint8_t> window, stream.readUpTo(kProbeSize));
  TRY(stream.seek(p0));
  if (window.empty()) return std::optional<AudioFileType>();

  FirstByteRule rule = classifyFirstByte(window);
  if (rule.type) return rule.type;
  if (!rule.searchFrames) {
    if (auto type = classifyAnyByte(window)) return type;
    if (window.size() >= 10 && hasAt(window, 0, "ID3")) {
      return classifyAfterId3v2(stream, p0, window);
    }
  }
  return searchFrameSync(stream, p0);
}

}  // namespace

// The position is restored even when classification fails, and that first error is the one
// reported. A failed restore turns a found type into an error, as the caller could not read on
// from where it was.
EngineResult<std::optional<AudioFileType>> detectFileType(Stream& stream) {
  uint64_t p0 = stream.tell();
  auto result = classify(stream, p0);
  auto restored = stream.seek(p0);
  if (!result) return result;
  if (!restored) return fail(std::move(restored).error());
  return result;
}

}  // namespace tagsmith
