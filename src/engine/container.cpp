#include "engine/container.hpp"

#include <array>

#include "engine/flac/flac_file.hpp"
#include "engine/mpeg/mpeg_file.hpp"
#include "engine/riff/aiff_file.hpp"
#include "engine/riff/wav_file.hpp"

namespace tagsmith {
namespace {

// Indexed by AudioFileType; null where the container is not implemented yet.
constexpr std::array<const ContainerCodec*, kAllFileTypes.size()> kCodecs = {
    &mpeg::kMpegFileCodec,  // Aac
    &riff::kAiffFileCodec,  // Aiff
    nullptr,                // Ape
    &flac::kFlacFileCodec,  // Flac
    &mpeg::kMpegFileCodec,  // Mpeg
    nullptr,                // Mp4
    nullptr,                // Mpc
    nullptr,                // Opus
    nullptr,                // Vorbis
    nullptr,                // Speex
    &riff::kWavFileCodec,   // Wav
    nullptr,                // WavPack
};

}  // namespace

const ContainerCodec* containerCodecOf(AudioFileType type) {
  return kCodecs[static_cast<size_t>(type)];
}

}  // namespace tagsmith
