#pragma once

#include <cstdint>
#include <span>

#include "engine/model/tagged_file.hpp"

namespace tagsmith::monkeys {

// A Monkey's Audio file: an optional leading ID3v2 tag, the "MAC " header, the frames, then an
// APE tag and an ID3v1 trailer.
extern const ContainerCodec kApeFileCodec;

inline constexpr uint16_t kDescriptorVersion = 3980;
inline constexpr size_t kDescriptorSize = 52;
inline constexpr size_t kHeaderSize = 24;

// The properties from the bytes starting at "MAC " (the descriptor and header, or the older
// header); streamLength is the audio region's size.
EngineResult<AudioProperties> parseHeader(std::span<const uint8_t> bytes, uint64_t streamLength);

}  // namespace tagsmith::monkeys
