#pragma once

#include <node_api.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "boundary/module_error.hpp"

namespace tagsmith {

// The property names of the tag record, the position and the picture record.
enum class Key : uint8_t {
  Title,
  Artists,
  Album,
  Year,
  Genre,
  Track,
  AlbumArtists,
  Comment,
  Disc,
  Image,
  AllImages,
  No,
  Of,
  Data,
  PicType,
  MimeType,
  Description,
};

inline constexpr std::array<std::string_view, 17> kKeyNames = {
    "title",        "artists", "album",   "year",     "genre",       "track",
    "albumArtists", "comment", "disc",    "image",    "allImages",   "no",
    "of",           "data",    "picType", "mimeType", "description",
};

constexpr std::string_view keyName(Key key) {
  return kKeyNames[static_cast<size_t>(key)];
}

// The key strings of one environment, held in one JavaScript array that lives as long as the
// environment; each is fetched from it once per conversion, when first used.
class PropertyKeys {
 public:
  PropertyKeys(napi_env env, napi_value names) : env_(env), names_(names) {}
  ModuleResult<napi_value> operator[](Key key) const;

 private:
  napi_env env_;
  napi_value names_;
  mutable std::array<napi_value, kKeyNames.size()> fetched_{};
};

// The array of key strings that PropertyKeys reads from, in Key order.
ModuleResult<napi_value> createKeyNames(napi_env env);

}  // namespace tagsmith
