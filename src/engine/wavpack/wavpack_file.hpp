#pragma once

#include <cstdint>
#include <span>

#include "engine/model/tagged_file.hpp"

namespace tagsmith::wavpack {

// A WavPack file: "wvpk" blocks, then an APE tag and an ID3v1 trailer.
extern const ContainerCodec kWavPackFileCodec;

inline constexpr size_t kBlockHeaderSize = 32;

// The properties from the first block (its header and metadata sub-blocks); fileLength is the
// size of the audio region, for the bitrate.
EngineResult<AudioProperties> parseProperties(std::span<const uint8_t> block, uint64_t fileLength);

}  // namespace tagsmith::wavpack
