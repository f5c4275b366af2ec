#include "boundary/metadata/metadata_values.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "boundary/js_values.hpp"
#include "boundary/metadata/system_error_names.hpp"
#include "operations/pictures.hpp"

namespace tagsmith {

namespace {

// Indexed by AudioFileType.
constexpr auto kFileTypeNames = std::to_array<std::string_view>({
    "aac", "aiff", "ape", "flac", "mp3", "mp4", "mpc", "opus", "vorbis", "speex", "wav", "wavpack",
});
static_assert(kFileTypeNames.size() == kFileTypeCount, "one name per AudioFileType");

// Indexed by TagFormat.
constexpr auto kTagFormatNames = std::to_array<std::string_view>({
    "ape", "id3v1", "id3v2", "mp4", "vorbis", "riff-info", "aiff-text",
});
static_assert(kTagFormatNames.size() == kTagFormatCount, "one name per TagFormat");

constexpr napi_property_attributes kPlainField =
    static_cast<napi_property_attributes>(napi_writable | napi_enumerable | napi_configurable);

ModuleError shapeError(std::string message) {
  return ModuleError{ErrorStatus::InvalidArg, std::move(message)};
}

ModuleResult<uint32_t> arrayLength(napi_env env, napi_value value, std::string_view what) {
  bool isArray = false;
  NAPI_TRY(napi_is_array(env, value, &isArray), "Failed to check given napi value is array");
  if (!isArray) return fail(shapeError("The " + std::string(what) + " are not an array"));
  uint32_t length = 0;
  NAPI_TRY(napi_get_array_length(env, value, &length), "Failed to get Array length");
  return length;
}

ModuleResult<napi_value> element(napi_env env, napi_value array, uint32_t index) {
  napi_value value = nullptr;
  NAPI_TRY(napi_get_element(env, array, index, &value),
           [&] { return "Failed to get element with index `" + std::to_string(index) + "`"; });
  return value;
}

ModuleResult<bool> isUndefined(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  NAPI_TRY(napi_typeof(env, value, &type), "Failed to get the type of a value");
  return type == napi_undefined;
}

ModuleResult<std::optional<std::string>> optionalString(napi_env env, napi_value value) {
  TRY_ASSIGN(bool absent, isUndefined(env, value));
  if (absent) return std::optional<std::string>();
  TRY_ASSIGN(std::string text, stringFromJs(env, value));
  return std::optional<std::string>(std::move(text));
}

ModuleResult<uint8_t> pictureCodeFromJs(napi_env env, napi_value value) {
  TRY_ASSIGN(std::string name, stringFromJs(env, value));
  const auto found = std::find(kAudioImageTypeNames.begin(), kAudioImageTypeNames.end(), name);
  if (found == kAudioImageTypeNames.end()) {
    return fail(shapeError("`" + name + "` is not an AudioImageType"));
  }
  return pictureCodeOf(static_cast<ApiAudioImageType>(found - kAudioImageTypeNames.begin()));
}

// A fixed-shape object: its fields are defined in one call, absent ones left out.
template <size_t N>
class FixedObject {
 public:
  void add(const char* name, napi_value value) {
    fields_[count_++] = napi_property_descriptor{name,    nullptr,     nullptr, nullptr,
                                                 nullptr, value, kPlainField, nullptr};
  }
  ModuleResult<napi_value> make(napi_env env) const {
    napi_value object = nullptr;
    NAPI_TRY(napi_create_object(env, &object), "Failed to create napi object");
    NAPI_TRY(napi_define_properties(env, object, count_, fields_.data()),
             "Failed to set the fields of an object");
    return object;
  }

 private:
  std::array<napi_property_descriptor, N> fields_{};
  size_t count_ = 0;
};

ModuleResult<napi_value> numberToJs(napi_env env, double number) {
  napi_value value = nullptr;
  NAPI_TRY(napi_create_double(env, number, &value), "Failed to create a number");
  return value;
}

ModuleResult<napi_value> booleanToJs(napi_env env, bool flag) {
  napi_value value = nullptr;
  NAPI_TRY(napi_get_boolean(env, flag, &value), "Failed to create a boolean");
  return value;
}

ModuleResult<napi_value> audioToJs(napi_env env, const AudioProperties& audio) {
  FixedObject<7> object;
  TRY_ASSIGN(napi_value duration, numberToJs(env, audio.durationSeconds));
  object.add("duration", duration);
  TRY_ASSIGN(napi_value bitrate, uint32ToJs(env, audio.bitrateKbps));
  object.add("bitrate", bitrate);
  TRY_ASSIGN(napi_value sampleRate, uint32ToJs(env, audio.sampleRate));
  object.add("sampleRate", sampleRate);
  TRY_ASSIGN(napi_value channels, uint32ToJs(env, audio.channels));
  object.add("channels", channels);
  if (audio.bitsPerSample != 0) {
    TRY_ASSIGN(napi_value bits, uint32ToJs(env, audio.bitsPerSample));
    object.add("bitsPerSample", bits);
  }
  if (!audio.codec.empty()) {
    TRY_ASSIGN(napi_value codec, stringToJs(env, audio.codec));
    object.add("codec", codec);
  }
  if (audio.lossless) {
    TRY_ASSIGN(napi_value lossless, booleanToJs(env, *audio.lossless));
    object.add("lossless", lossless);
  }
  return object.make(env);
}

ModuleResult<napi_value> textsToJs(napi_env env, const std::vector<std::string>& texts) {
  napi_value array = nullptr;
  NAPI_TRY(napi_create_array_with_length(env, texts.size(), &array), "Failed to create an array");
  for (size_t index = 0; index < texts.size(); ++index) {
    TRY_ASSIGN(napi_value text, stringToJs(env, texts[index]));
    NAPI_TRY(napi_set_element(env, array, uint32_t(index), text), "Failed to set an element");
  }
  return array;
}

// Keys are defined, not assigned, so that a key such as "__proto__" is an own field like any
// other.
ModuleResult<napi_value> propertyMapToJs(napi_env env, const PropertyMap& map) {
  std::vector<napi_property_descriptor> fields;
  fields.reserve(map.size());
  for (const auto& [key, values] : map) {
    TRY_ASSIGN(napi_value name, stringToJs(env, key));
    TRY_ASSIGN(napi_value list, textsToJs(env, values));
    fields.push_back(
        napi_property_descriptor{nullptr, name, nullptr, nullptr, nullptr, list, kPlainField, nullptr});
  }
  napi_value object = nullptr;
  NAPI_TRY(napi_create_object(env, &object), "Failed to create napi object");
  NAPI_TRY(napi_define_properties(env, object, fields.size(), fields.data()),
           "Failed to set the fields of a property map");
  return object;
}

ModuleResult<napi_value> pictureToJs(napi_env env, Picture&& picture) {
  FixedObject<4> object;
  const std::string_view type = kAudioImageTypeNames[size_t(imageTypeOfCode(picture.picType))];
  TRY_ASSIGN(napi_value typeName, stringToJs(env, type));
  object.add("type", typeName);
  if (picture.mime.present()) {
    TRY_ASSIGN(napi_value mime, stringToJs(env, picture.mime.text()));
    object.add("mimeType", mime);
  }
  if (picture.description) {
    TRY_ASSIGN(napi_value description, stringToJs(env, *picture.description));
    object.add("description", description);
  }
  TRY_ASSIGN(napi_value data, BufferHandle::own(std::move(picture.data)).toJs(env));
  object.add("data", data);
  return object.make(env);
}

template <class T, class Convert>
ModuleResult<napi_value> arrayToJs(napi_env env, std::vector<T>& items, Convert&& convert) {
  napi_value array = nullptr;
  NAPI_TRY(napi_create_array_with_length(env, items.size(), &array), "Failed to create an array");
  for (size_t index = 0; index < items.size(); ++index) {
    TRY_ASSIGN(napi_value value, convert(items[index]));
    NAPI_TRY(napi_set_element(env, array, uint32_t(index), value), "Failed to set an element");
  }
  return array;
}

ModuleResult<napi_value> tagToJs(napi_env env, const TagProperties& tag) {
  FixedObject<3> object;
  TRY_ASSIGN(napi_value format, stringToJs(env, kTagFormatNames[size_t(tag.format)]));
  object.add("format", format);
  TRY_ASSIGN(napi_value primary, booleanToJs(env, tag.primary));
  object.add("primary", primary);
  TRY_ASSIGN(napi_value fields, propertyMapToJs(env, tag.fields));
  object.add("fields", fields);
  return object.make(env);
}

std::string codeOf(const MetadataFailure& failure) {
  switch (failure.kind) {
    case MetadataFailureKind::System:
      return std::string(systemErrorName(failure.osError));
    case MetadataFailureKind::UnknownFormat:
      return "ERR_TAGSMITH_UNKNOWN_FORMAT";
    case MetadataFailureKind::Damaged:
      return "ERR_TAGSMITH_DAMAGED";
    case MetadataFailureKind::FileChanged:
      return "ERR_TAGSMITH_FILE_CHANGED";
    case MetadataFailureKind::BadChange:
      return "ERR_INVALID_ARG_VALUE";
  }
  return "ERR_TAGSMITH_DAMAGED";
}

}  // namespace

std::optional<std::vector<Picture>> IncomingPictures::takePictures() && {
  if (pictures) {
    for (size_t index = 0; index < data.size() && index < pictures->size(); ++index) {
      const auto bytes = data[index].bytes();
      (*pictures)[index].data.assign(bytes.begin(), bytes.end());
      data[index].reset();
    }
  }
  data.clear();
  return std::move(pictures);
}

ModuleResult<PictureDataWanted> argumentFromJs(napi_env env, const std::shared_ptr<EnvContext>&,
                                               napi_value value,
                                               std::type_identity<PictureDataWanted>) {
  bool wanted = true;
  NAPI_TRY(napi_get_value_bool(env, value, &wanted), "The pictures option is not a boolean");
  return PictureDataWanted{wanted};
}

ModuleResult<IncomingFieldChange> argumentFromJs(napi_env env, const std::shared_ptr<EnvContext>&,
                                                 napi_value value,
                                                 std::type_identity<IncomingFieldChange>) {
  TRY_ASSIGN(uint32_t length, arrayLength(env, value, "fields"));
  if (length % 2 != 0) return fail(shapeError("The fields are not pairs of a key and its values"));
  IncomingFieldChange change;
  change.fields.reserve(length / 2);
  for (uint32_t index = 0; index < length; index += 2) {
    TRY_ASSIGN(napi_value keyValue, element(env, value, index));
    TRY_ASSIGN(std::string key, stringFromJs(env, keyValue));
    TRY_ASSIGN(napi_value list, element(env, value, index + 1));
    TRY_ASSIGN(uint32_t count, arrayLength(env, list, "values of a field"));
    std::vector<std::string> values;
    values.reserve(count);
    for (uint32_t at = 0; at < count; ++at) {
      TRY_ASSIGN(napi_value text, element(env, list, at));
      TRY_ASSIGN(std::string converted, stringFromJs(env, text));
      values.push_back(std::move(converted));
    }
    change.fields.emplace_back(std::move(key), std::move(values));
  }
  return change;
}

ModuleResult<IncomingPictures> argumentFromJs(napi_env env,
                                              const std::shared_ptr<EnvContext>& context,
                                              napi_value value,
                                              std::type_identity<IncomingPictures>) {
  IncomingPictures incoming;
  TRY_ASSIGN(bool absent, isUndefined(env, value));
  if (absent) return incoming;
  TRY_ASSIGN(uint32_t length, arrayLength(env, value, "pictures"));
  if (length % 4 != 0) return fail(shapeError("The pictures are not groups of four values"));
  incoming.pictures.emplace();
  for (uint32_t index = 0; index < length; index += 4) {
    Picture picture;
    TRY_ASSIGN(napi_value type, element(env, value, index));
    TRY_ASSIGN(picture.picType, pictureCodeFromJs(env, type));
    TRY_ASSIGN(napi_value mimeValue, element(env, value, index + 1));
    TRY_ASSIGN(std::optional<std::string> mime, optionalString(env, mimeValue));
    if (mime) picture.mime = parseMimeType(*mime);
    TRY_ASSIGN(napi_value description, element(env, value, index + 2));
    TRY_ASSIGN(picture.description, optionalString(env, description));
    TRY_ASSIGN(napi_value data, element(env, value, index + 3));
    TRY_ASSIGN(BufferHandle bytes, BufferHandle::borrow(env, context, data));
    incoming.pictures->push_back(std::move(picture));
    incoming.data.push_back(std::move(bytes));
  }
  return incoming;
}

ModuleResult<napi_value> valueToJs(napi_env env, EnvContext&, FileMetadata&& value) {
  FixedObject<5> object;
  TRY_ASSIGN(napi_value type, stringToJs(env, kFileTypeNames[size_t(value.type)]));
  object.add("type", type);
  TRY_ASSIGN(napi_value audio, audioToJs(env, value.audio));
  object.add("audio", audio);
  TRY_ASSIGN(napi_value fields, propertyMapToJs(env, value.fields));
  object.add("fields", fields);
  TRY_ASSIGN(napi_value pictures, arrayToJs(env, value.pictures, [&](Picture& picture) {
               return pictureToJs(env, std::move(picture));
             }));
  object.add("pictures", pictures);
  TRY_ASSIGN(napi_value tags, arrayToJs(env, value.tags,
                                        [&](const TagProperties& tag) { return tagToJs(env, tag); }));
  object.add("tags", tags);
  return object.make(env);
}

size_t resultBytes(const FileMetadata& value) {
  size_t bytes = 0;
  for (const Picture& picture : value.pictures) bytes += picture.data.size();
  return bytes;
}

ModuleError metadataError(MetadataFailure failure, std::string_view path) {
  ModuleError error{ErrorStatus::GenericFailure, std::move(failure.message), codeOf(failure),
                    std::string(path)};
  if (failure.kind == MetadataFailureKind::System) {
    error.message = systemErrorMessage(error.code, failure.osError, path);
  }
  return error;
}

}  // namespace tagsmith
