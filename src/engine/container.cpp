/*
 * Picks the reader and tag writer for an audio file type from a constant table, so types that
 * share a container share a codec, as Opus, Vorbis and Speex do.
 */
#include "engine/container.hpp"

#include <array>

#include "engine/flac/flac_file.hpp"
#include "engine/monkeys/monkeys_file.hpp"
#include "engine/mp4/mp4_file.hpp"
#include "engine/mpeg/mpeg_file.hpp"
#include "engine/musepack/musepack_file.hpp"
#include "engine/ogg/ogg_file.hpp"
#include "engine/riff/aiff_file.hpp"
#include "engine/riff/wav_file.hpp"
#include "engine/wavpack/wavpack_file.hpp"

namespace tagsmith {
namespace {

// Indexed by AudioFileType.
constexpr auto kCodecs = std::to_array<const ContainerCodec*>({
    &mpeg::kMpegFileCodec,        // Aac
    &riff::kAiffFileCodec,        // Aiff
    &monkeys::kApeFileCodec,      // Ape
    &flac::kFlacFileCodec,        // Flac
    &mpeg::kMpegFileCodec,        // Mpeg
    &mp4::kMp4FileCodec,          // Mp4
    &musepack::kMpcFileCodec,     // Mpc
    &ogg::kOggFileCodec,          // Opus
    &ogg::kOggFileCodec,          // Vorbis
    &ogg::kOggFileCodec,          // Speex
    &riff::kWavFileCodec,         // Wav
    &wavpack::kWavPackFileCodec,  // WavPack
});
// Checks the number of slots but not their order: a reordered enum still compiles, so the table
// must be reordered with it.
static_assert(kCodecs.size() == kFileTypeCount, "one codec slot per AudioFileType");

}  // namespace

// The index is not range-checked, so type must be a real enumerator.
const ContainerCodec& containerCodecOf(AudioFileType type) {
  return *kCodecs[static_cast<size_t>(type)];
}

}  // namespace tagsmith
