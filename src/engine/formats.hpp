#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tagsmith {

// The recognised container types.
enum class AudioFileType : uint8_t {
  Aac,
  Aiff,
  Ape,
  Flac,
  Mpeg,
  Mp4,
  Mpc,
  Opus,
  Vorbis,
  Speex,
  Wav,
  WavPack,
};

// Taken from the last enumerator, so a type added after WavPack has to be named here instead.
inline constexpr size_t kFileTypeCount = size_t(AudioFileType::WavPack) + 1;

inline constexpr std::array<AudioFileType, kFileTypeCount> kAllFileTypes = {
    AudioFileType::Aac,    AudioFileType::Aiff,  AudioFileType::Ape, AudioFileType::Flac,
    AudioFileType::Mpeg,   AudioFileType::Mp4,   AudioFileType::Mpc, AudioFileType::Opus,
    AudioFileType::Vorbis, AudioFileType::Speex, AudioFileType::Wav, AudioFileType::WavPack,
};

// A forgotten entry is caught too: it would be zero-filled to Aac, and value 0 at index 11 fails
// the comparison.
constexpr bool listsEveryFileTypeInOrder() {
  for (size_t i = 0; i < kAllFileTypes.size(); ++i) {
    if (size_t(kAllFileTypes[i]) != i) return false;
  }
  return true;
}
static_assert(listsEveryFileTypeInOrder(), "kAllFileTypes follows AudioFileType");

// The concrete tag formats.
enum class TagFormat : uint8_t {
  Ape,
  Id3v1,
  Id3v2,
  Mp4Ilst,
  VorbisComments,
  RiffInfo,
  AiffText,
};

inline constexpr size_t kTagFormatCount = size_t(TagFormat::AiffText) + 1;

// MP4 "covr" values carry no picture type: every picture of such a tag reads back as a front cover.
constexpr bool storesPictureTypes(TagFormat format) {
  return format != TagFormat::Mp4Ilst;
}

// The member name, as error texts show it ("Mpeg", "Flac", "Mp4").
std::string_view fileTypeName(AudioFileType type);

constexpr std::string_view tagFormatName(TagFormat format) {
  constexpr auto kNames = std::to_array<std::string_view>({
      "Ape",
      "Id3v1",
      "Id3v2",
      "Mp4Ilst",
      "VorbisComments",
      "RiffInfo",
      "AiffText",
  });
  static_assert(kNames.size() == kTagFormatCount, "one name per TagFormat");
  return kNames[static_cast<size_t>(format)];
}

}  // namespace tagsmith
