#pragma once

#include <array>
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

inline constexpr std::array<AudioFileType, 12> kAllFileTypes = {
    AudioFileType::Aac,    AudioFileType::Aiff,  AudioFileType::Ape, AudioFileType::Flac,
    AudioFileType::Mpeg,   AudioFileType::Mp4,   AudioFileType::Mpc, AudioFileType::Opus,
    AudioFileType::Vorbis, AudioFileType::Speex, AudioFileType::Wav, AudioFileType::WavPack,
};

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

// The member name, as error texts show it ("Mpeg", "Flac", "Mp4").
constexpr std::string_view fileTypeName(AudioFileType type) {
  constexpr std::array<std::string_view, 12> kNames = {
      "Aac", "Aiff", "Ape",    "Flac",  "Mpeg", "Mp4",
      "Mpc", "Opus", "Vorbis", "Speex", "Wav",  "WavPack",
  };
  return kNames[static_cast<size_t>(type)];
}

constexpr std::string_view tagFormatName(TagFormat format) {
  constexpr std::array<std::string_view, 7> kNames = {
      "Ape", "Id3v1", "Id3v2", "Mp4Ilst", "VorbisComments", "RiffInfo", "AiffText",
  };
  return kNames[static_cast<size_t>(format)];
}

}  // namespace tagsmith
