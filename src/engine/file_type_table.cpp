/*
 * Describes each audio file type in one table row and answers the engine's questions about types
 * from it. Lookups index the table directly by enum value, which works only while the rows stand
 * in enum order; a compile-time check enforces this. A new type therefore needs its row at the
 * matching position, and its codec, name and tag formats then follow from that row.
 */
#include <array>
#include <span>
#include <string_view>

#include "engine/container.hpp"
#include "engine/file_type.hpp"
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

// What one file type is. Detection order lives with detection (file_type.cpp).
struct TypeRow {
  AudioFileType type;
  std::string_view name;
  // Several types may share one codec, as Aac and Mpeg do; the codec is passed the type as well so
  // that it can tell them apart.
  const ContainerCodec* codec;
  TagFormat primary;
  // Only the first formatCount entries count. The rest are value-initialised and look like a real
  // format, so read them through tagFormatsOf.
  std::array<TagFormat, 3> formats;
  size_t formatCount;
  bool readOnlyLeadingId3v2 = false;
};

using enum TagFormat;

// A row too many does not compile. A row missing at the end is left zeroed, with type value 0 at a
// later index, and so fails the check below.
constexpr std::array<TypeRow, kFileTypeCount> kTypes = {{
    {AudioFileType::Aac, "Aac", &mpeg::kMpegFileCodec, Id3v2, {Id3v2, Id3v1}, 2},
    {AudioFileType::Aiff, "Aiff", &riff::kAiffFileCodec, Id3v2, {AiffText, Id3v2}, 2},
    {AudioFileType::Ape, "Ape", &monkeys::kApeFileCodec, Ape, {Id3v1, Id3v2, Ape}, 3, true},
    {AudioFileType::Flac,
     "Flac",
     &flac::kFlacFileCodec,
     VorbisComments,
     {Id3v2, VorbisComments},
     2,
     true},
    {AudioFileType::Mpeg, "Mpeg", &mpeg::kMpegFileCodec, Id3v2, {Id3v2, Id3v1, Ape}, 3},
    {AudioFileType::Mp4, "Mp4", &mp4::kMp4FileCodec, Mp4Ilst, {Mp4Ilst}, 1},
    {AudioFileType::Mpc, "Mpc", &musepack::kMpcFileCodec, Ape, {Id3v2, Id3v1, Ape}, 3, true},
    {AudioFileType::Opus, "Opus", &ogg::kOggFileCodec, VorbisComments, {VorbisComments}, 1},
    {AudioFileType::Vorbis, "Vorbis", &ogg::kOggFileCodec, VorbisComments, {VorbisComments}, 1},
    {AudioFileType::Speex, "Speex", &ogg::kOggFileCodec, VorbisComments, {VorbisComments}, 1},
    {AudioFileType::Wav, "Wav", &riff::kWavFileCodec, Id3v2, {RiffInfo, Id3v2}, 2},
    {AudioFileType::WavPack, "WavPack", &wavpack::kWavPackFileCodec, Ape, {Id3v1, Ape}, 2},
}};

constexpr bool rowsFollowTheEnum() {
  for (size_t i = 0; i < kTypes.size(); ++i) {
    if (static_cast<size_t>(kTypes[i].type) != i) return false;
  }
  return true;
}
static_assert(rowsFollowTheEnum(), "the type table is indexed by AudioFileType");

const TypeRow& rowOf(AudioFileType type) {
  // There is no range check, so type must be one of the enumerators.
  return kTypes[static_cast<size_t>(type)];
}

}  // namespace

std::string_view fileTypeName(AudioFileType type) {
  return rowOf(type).name;
}

const ContainerCodec& containerCodecOf(AudioFileType type) {
  return *rowOf(type).codec;
}

TagFormat primaryTagFormat(AudioFileType type) {
  return rowOf(type).primary;
}

bool supportsTagFormat(AudioFileType type, TagFormat format) {
  // Going through tagFormatsOf keeps the unused slots out: for Mp4 one entry is compared, not
  // three.
  for (TagFormat held : tagFormatsOf(type)) {
    if (held == format) return true;
  }
  return false;
}

std::span<const TagFormat> tagFormatsOf(AudioFileType type) {
  const TypeRow& row = rowOf(type);
  // The span points into the constant table, so it stays valid for the whole run of the program.
  return std::span<const TagFormat>(row.formats.data(), row.formatCount);
}

bool keepsLeadingId3v2ReadOnly(AudioFileType type) {
  return rowOf(type).readOnlyLeadingId3v2;
}

}  // namespace tagsmith
