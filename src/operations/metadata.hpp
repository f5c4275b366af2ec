#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/error.hpp"
#include "engine/base/result.hpp"
#include "engine/formats.hpp"
#include "engine/model/generic_tag.hpp"
#include "engine/model/tagged_file.hpp"
#include "engine/properties/property_map.hpp"
#include "operations/operations.hpp"

namespace tagsmith {

// What a metadata call can fail with, as a caller acts on it.
enum class MetadataFailureKind : uint8_t {
  System,         // the operating system refused (osError holds its number)
  UnknownFormat,  // not audio of a type the engine knows
  Damaged,        // audio of a known type whose structure cannot be read or saved
  FileChanged,    // someone else kept changing the file while it was being saved
  BadChange,      // the primary tag's format refuses a key or value of the change
};

struct MetadataFailure {
  MetadataFailureKind kind = MetadataFailureKind::Damaged;
  int osError = 0;
  std::string message;  // the engine's text
};

template <class T>
using MetadataResult = Result<T, MetadataFailure>;

// One tag of the file as a property map.
struct TagProperties {
  TagFormat format;
  bool primary = false;
  PropertyMap fields;
};

// Everything a file's tags and audio stream tell: the primary tag's pictures, and every tag as
// a property map, the primary one first (a file without a primary tag has none marked primary).
struct FileMetadata {
  AudioFileType type = AudioFileType::Mpeg;
  AudioProperties audio;
  std::vector<Picture> pictures;
  std::vector<TagProperties> tags;
};

struct MetadataReadOptions {
  bool pictureData = true;  // false leaves every picture's data empty
};

// A change of the primary tag: each key's new values (none removes the key) and, when given,
// the pictures that replace all of its pictures.
struct MetadataChange {
  PropertyChange fields;
  std::optional<std::vector<Picture>> pictures;
};

MetadataResult<FileMetadata> readMetadata(const AudioSource& source, MetadataReadOptions options);

// Applies the change to the primary tag (created when the file has none) and saves as
// writeRecord does: a byte source yields the new bytes, a path is changed in place.
MetadataResult<std::optional<FileBytes>> writeMetadata(const AudioSource& source,
                                                      const MetadataChange& change);

// How an engine error reaches a metadata caller.
MetadataFailure metadataFailureOf(const EngineError& error);

}  // namespace tagsmith
