#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>

#include "boundary/module_error.hpp"

namespace tagsmith {

// Result records are built by a small JavaScript function, compiled once per environment: it
// sets the fields of a fresh object literal in compiled code, where setting them one by one
// through Node-API walks the object's shape transitions for every field of every record.
//
// Its arguments, by position (undefined for an absent field); the picture type goes as its index
// in kAudioImageTypeNames. After them come the values of the lists: four for each element of
// allImages, then the strings of artists and of albumArtists, as many as their counts say. The
// positions and allImages are present by flag, since an empty position or list is a value.
// Every argument takes room on the JavaScript stack, so past kMaxListArguments list values they
// go instead as one array, the only argument after the fixed ones, with kListsInArray set.
namespace record_builder {
enum Argument : size_t {
  kFlags,
  kTitle,
  kArtistsCount,
  kAlbum,
  kYear,
  kGenre,
  kTrackNo,
  kTrackOf,
  kAlbumArtistsCount,
  kComment,
  kDiscNo,
  kDiscOf,
  kImage,  // data, picType, mimeType, description
  kImagesCount = kImage + 4,
  kFixedArguments,
};
inline constexpr size_t kArgumentsPerImage = 4;
inline constexpr uint32_t kHasTrack = 1;
inline constexpr uint32_t kHasDisc = 2;
inline constexpr uint32_t kHasAllImages = 4;
inline constexpr uint32_t kListsInArray = 8;
inline constexpr size_t kMaxListArguments = 1024;
}  // namespace record_builder

ModuleResult<napi_value> createRecordBuilder(napi_env env);

}  // namespace tagsmith
