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
// Its arguments, in this order (undefined for an absent field):
//   flags, title, artists, album, year, genre, track.no, track.of, albumArtists, comment,
//   disc.no, disc.of, image.data, image.picType, image.mimeType, image.description,
// then four for each element of allImages (data, picType, mimeType, description).
// The positions and allImages are present by flag, since an empty position or list is a value.
namespace record_builder {
inline constexpr uint32_t kHasTrack = 1;
inline constexpr uint32_t kHasDisc = 2;
inline constexpr uint32_t kHasAllImages = 4;
inline constexpr size_t kFixedArguments = 16;
inline constexpr size_t kArgumentsPerImage = 4;
}  // namespace record_builder

ModuleResult<napi_value> createRecordBuilder(napi_env env);

}  // namespace tagsmith
