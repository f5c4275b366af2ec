/*
 * Translates between the engine's metadata types and the records that cross the call bridge. A
 * read's result goes through metadataRecordOf, a requested change through metadataChangeOf, and a
 * failure through metadataError. Strings and picture bytes are mostly moved, so the source objects
 * are spent afterwards.
 */
#include "boundary/metadata/metadata_values.hpp"

#include <utility>

#include "boundary/metadata/system_error_names.hpp"
#include "operations/pictures.hpp"

namespace tagsmith {

namespace {

// A map's keys are const in place, so each node is extracted to let its key be moved as well as
// its values. Taking the first node each time keeps the map's order and leaves the map empty.
FieldEntries entriesOf(PropertyMap&& map) {
  FieldEntries entries;
  entries.entries.reserve(map.size());
  while (!map.empty()) {
    auto node = map.extract(map.begin());
    entries.entries.emplace_back(std::move(node.key()), std::move(node.mapped()));
  }
  return entries;
}

MetadataPicture pictureRecordOf(Picture&& picture) {
  MetadataPicture record;
  record.type = imageTypeOfCode(picture.picType);
  if (picture.mime.present()) record.mimeType = std::string(picture.mime.text());
  record.description = std::move(picture.description);
  record.data = std::move(picture.data);
  return record;
}

Picture pictureOf(MetadataPicture&& record) {
  Picture picture;
  picture.picType = pictureCodeOf(record.type);
  // Without a MIME type in the record, the picture keeps its default `mime`.
  if (record.mimeType) picture.mime = parseMimeType(*record.mimeType);
  picture.description = std::move(record.description);
  picture.data = std::move(record.data);
  return picture;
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
  // Reached only if `kind` holds a value outside the cases above.
  return "ERR_TAGSMITH_DAMAGED";
}

}  // namespace

ModuleResult<PictureDataWanted> argumentFromJs(napi_env env, const std::shared_ptr<EnvContext>&,
                                               napi_value value,
                                               std::type_identity<PictureDataWanted>) {
  bool wanted = true;
  NAPI_TRY(napi_get_value_bool(env, value, &wanted), "The pictures option is not a boolean");
  return PictureDataWanted{wanted};
}

MetadataRecord metadataRecordOf(FileMetadata&& metadata) {
  MetadataRecord record;
  record.type = metadata.type;
  const AudioProperties& audio = metadata.audio;
  record.audio = MetadataAudio{audio.durationSeconds, audio.bitrateKbps, audio.sampleRate,
                               audio.channels, std::nullopt, std::nullopt, audio.lossless};
  // Zero bits per sample and an empty codec mean there is nothing to tell, so those fields stay
  // unset in the record.
  if (audio.bitsPerSample != 0) record.audio.bitsPerSample = audio.bitsPerSample;
  if (!audio.codec.empty()) record.audio.codec = std::string(audio.codec);
  record.pictures.reserve(metadata.pictures.size());
  for (Picture& picture : metadata.pictures) {
    record.pictures.push_back(pictureRecordOf(std::move(picture)));
  }
  record.tags.reserve(metadata.tags.size());
  for (TagProperties& tag : metadata.tags) {
    record.tags.push_back(MetadataTag{tag.format, tag.primary, entriesOf(std::move(tag.fields))});
  }
  return record;
}

MetadataChange metadataChangeOf(MetadataChangeRecord&& record) {
  MetadataChange change;
  if (record.fields) {
    change.fields.reserve(record.fields->entries.size());
    for (auto& [key, values] : record.fields->entries) {
      // A key without a value is kept, with an empty list, so the engine still sees that the key
      // was named.
      change.fields.emplace_back(std::move(key), std::move(values).value_or(std::vector<std::string>()));
    }
  }
  if (record.pictures) {
    // An empty list of pictures differs from none given: the first sets `change.pictures` to an
    // empty vector, the second leaves it unset.
    change.pictures.emplace();
    change.pictures->reserve(record.pictures->size());
    for (MetadataPicture& picture : *record.pictures) {
      change.pictures->push_back(pictureOf(std::move(picture)));
    }
  }
  return change;
}

ModuleError metadataError(MetadataFailure failure, std::string_view path) {
  // The message is moved out before codeOf runs, which is harmless because codeOf reads just
  // `kind` and `osError`.
  ModuleError error{ErrorStatus::GenericFailure, std::move(failure.message), codeOf(failure),
                    std::string(path)};
  if (failure.kind == MetadataFailureKind::System) {
    // A system failure's own message is replaced by one in Node.js style, built from the code just
    // set.
    error.message = systemErrorMessage(error.code, failure.osError, path);
  }
  return error;
}

}  // namespace tagsmith
