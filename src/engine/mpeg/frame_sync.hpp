#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "engine/base/error.hpp"
#include "engine/formats.hpp"
#include "engine/io/stream.hpp"

namespace tagsmith::mpeg {

// Which kind of frame an 11-bit sync pair starts: ADTS has the layer bits zero, which MPEG audio
// never has.
constexpr AudioFileType syncPairType(uint8_t second) {
  return (second & 0x16) == 0x10 ? AudioFileType::Aac : AudioFileType::Mpeg;
}

// The bytes a frame header of the kind (Mpeg or Aac) takes.
size_t frameHeaderSize(AudioFileType kind);

// The frame length a header of the kind states, or none when the bytes hold no valid one.
std::optional<uint32_t> frameLengthAt(AudioFileType kind, std::span<const uint8_t> header);

// Whether next holds a frame header of the same stream as first (same version, layer and sample
// rate; for ADTS the same sample rate).
bool continuesStream(AudioFileType kind, std::span<const uint8_t> first,
                     std::span<const uint8_t> next);

// Whether the frame at position is confirmed as the start of a stream: its header is valid and
// the next frame header of the same stream follows where its length says, or the frame ends
// exactly where the audio ends, before the trailing tags. One plausible header in a foreign file
// is not confirmed. `audioEnd` keeps that end for the other frames of one search: it is found
// once, when first needed.
EngineResult<bool> frameIsFollowed(Stream& stream, uint64_t position, AudioFileType kind,
                                   std::optional<uint64_t>& audioEnd);

}  // namespace tagsmith::mpeg
