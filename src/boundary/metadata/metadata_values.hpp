#pragma once

#include <node_api.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "boundary/env_context.hpp"
#include "boundary/module_error.hpp"
#include "boundary/record_shape.hpp"
#include "boundary/record_values.hpp"
#include "operations/metadata.hpp"

// The values of the metadata entry point as they cross the call bridge: its records, by the
// record tables of the boundary, and the codes its errors carry. Its JavaScript side has checked
// the arguments already; what arrives here that is not of their shape still fails cleanly.
namespace tagsmith {

// Whether a read hands the pictures over with their bytes.
struct PictureDataWanted {
  bool wanted = true;
};

ModuleResult<PictureDataWanted> argumentFromJs(napi_env env,
                                               const std::shared_ptr<EnvContext>& context,
                                               napi_value value,
                                               std::type_identity<PictureDataWanted>);

// Indexed by AudioFileType and by TagFormat.
inline constexpr auto kFileTypeNames = std::to_array<std::string_view>({
    "aac", "aiff", "ape", "flac", "mp3", "mp4", "mpc", "opus", "vorbis", "speex", "wav", "wavpack",
});
static_assert(kFileTypeNames.size() == kFileTypeCount, "one name per AudioFileType");
inline constexpr auto kTagFormatNames = std::to_array<std::string_view>({
    "ape", "id3v1", "id3v2", "mp4", "vorbis", "riff-info", "aiff-text",
});
static_assert(kTagFormatNames.size() == kTagFormatCount, "one name per TagFormat");

template <>
struct EnumNames<AudioFileType> {
  static constexpr std::string_view kName = "AudioFileType";
  static constexpr const auto& kNames = kFileTypeNames;
};
template <>
struct EnumNames<TagFormat> {
  static constexpr std::string_view kName = "TagFormat";
  static constexpr const auto& kNames = kTagFormatNames;
};

using FieldEntries = ObjectEntries<std::vector<std::string>>;

struct MetadataAudio {
  double duration = 0;  // seconds
  uint32_t bitrate = 0;
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
  std::optional<uint32_t> bitsPerSample;
  std::optional<std::string> codec;
  std::optional<bool> lossless;
};

struct MetadataPicture {
  ApiAudioImageType type = ApiAudioImageType::Other;
  std::optional<std::string> mimeType;
  std::optional<std::string> description;
  std::vector<uint8_t> data;
};

struct MetadataTag {
  TagFormat format = TagFormat::Id3v2;
  bool primary = false;
  FieldEntries fields;
};

// The primary tag's fields go only as its entry in `tags`: the JavaScript side shows that object
// as `fields` too, which spares building every key and value of the tag twice.
struct MetadataRecord {
  AudioFileType type = AudioFileType::Mpeg;
  MetadataAudio audio;
  std::vector<MetadataPicture> pictures;
  std::vector<MetadataTag> tags;
};

struct MetadataChangeRecord {
  std::optional<ObjectEntries<std::optional<std::vector<std::string>>>> fields;
  std::optional<std::vector<MetadataPicture>> pictures;
};

template <>
struct RecordShape<MetadataAudio> {
  static constexpr std::string_view kName = "MetadataAudio";
  static constexpr std::tuple kFields{
      Field<&MetadataAudio::duration>{"duration"},
      Field<&MetadataAudio::bitrate>{"bitrate"},
      Field<&MetadataAudio::sampleRate>{"sampleRate"},
      Field<&MetadataAudio::channels>{"channels"},
      Field<&MetadataAudio::bitsPerSample>{"bitsPerSample"},
      Field<&MetadataAudio::codec>{"codec"},
      Field<&MetadataAudio::lossless>{"lossless"},
  };
};

template <>
struct RecordShape<MetadataPicture> {
  static constexpr std::string_view kName = "MetadataPicture";
  static constexpr std::tuple kFields{
      Field<&MetadataPicture::type>{"type"},
      Field<&MetadataPicture::mimeType>{"mimeType"},
      Field<&MetadataPicture::description>{"description"},
      Field<&MetadataPicture::data>{"data"},
  };
};

template <>
struct RecordShape<MetadataTag> {
  static constexpr std::string_view kName = "MetadataTag";
  static constexpr std::tuple kFields{
      Field<&MetadataTag::format>{"format"},
      Field<&MetadataTag::primary>{"primary"},
      Field<&MetadataTag::fields>{"fields"},
  };
};

template <>
struct RecordShape<MetadataRecord> {
  static constexpr std::string_view kName = "Metadata";
  static constexpr std::tuple kFields{
      Field<&MetadataRecord::type>{"type"},
      Field<&MetadataRecord::audio>{"audio"},
      Field<&MetadataRecord::pictures>{"pictures"},
      Field<&MetadataRecord::tags>{"tags"},
  };
};

template <>
struct RecordShape<MetadataChangeRecord> {
  static constexpr std::string_view kName = "MetadataChange";
  static constexpr std::tuple kFields{
      Field<&MetadataChangeRecord::fields>{"fields"},
      Field<&MetadataChangeRecord::pictures>{"pictures"},
  };
};

// The record of what a read found; the engine's pictures lend it their bytes.
MetadataRecord metadataRecordOf(FileMetadata&& metadata);
MetadataChange metadataChangeOf(MetadataChangeRecord&& record);

// The error a failed metadata call rejects with: its code, and the path of a call by path.
ModuleError metadataError(MetadataFailure failure, std::string_view path);

}  // namespace tagsmith
