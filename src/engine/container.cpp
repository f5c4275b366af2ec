#include "engine/container.hpp"

#include <array>

#include "engine/mpeg/mpeg_file.hpp"

namespace tagsmith {
namespace {

// Indexed by AudioFileType; null where the container is not implemented yet.
constexpr std::array<const ContainerCodec*, kAllFileTypes.size()> kCodecs = {
    &mpeg::kMpegFileCodec,  // Aac
    nullptr,                // Aiff
    nullptr,                // Ape
    nullptr,                // Flac
    &mpeg::kMpegFileCodec,  // Mpeg
    nullptr,                // Mp4
    nullptr,                // Mpc
    nullptr,                // Opus
    nullptr,                // Vorbis
    nullptr,                // Speex
    nullptr,                // Wav
    nullptr,                // WavPack
};

}  // namespace

const ContainerCodec* containerCodecOf(AudioFileType type) {
  return kCodecs[static_cast<size_t>(type)];
}

}  // namespace tagsmith
