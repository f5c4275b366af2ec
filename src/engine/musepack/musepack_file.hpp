#pragma once

#include <cstdint>
#include <span>

#include "engine/model/tagged_file.hpp"

namespace tagsmith::musepack {

// A Musepack file: an optional leading ID3v2 tag, a stream of version 7 ("MP+") or 8 ("MPCK"),
// then an APE tag and an ID3v1 trailer.
extern const ContainerCodec kMpcFileCodec;

inline constexpr size_t kSv7HeaderSize = 28;

// The properties of a version 7 stream from its header; streamLength is the audio region's size.
EngineResult<AudioProperties> parseSv7Header(std::span<const uint8_t> header,
                                             uint64_t streamLength);

// Walks the packets of a version 8 stream from start (just after "MPCK") to end, reading only
// the packet headers and the stream header.
EngineResult<AudioProperties> readSv8Stream(Stream& stream, uint64_t start, uint64_t end);

}  // namespace tagsmith::musepack
