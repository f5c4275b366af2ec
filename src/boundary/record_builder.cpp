#include "boundary/record_builder.hpp"

#include <string>
#include <string_view>

#include "operations/record.hpp"

namespace tagsmith {

namespace {

// The source tests the flags and steps through allImages by these literal numbers.
static_assert(record_builder::kHasTrack == 1 && record_builder::kHasDisc == 2 &&
              record_builder::kHasAllImages == 4 && record_builder::kListsInArray == 8 &&
              record_builder::kArgumentsPerImage == 4);

// The fields are set in the order of the record type; a field that is absent gets no key. Lists
// are filled by index, as Node-API would: nothing a program put on Array.prototype is called.
// `@TYPES@` stands for the picture-type names.
constexpr std::string_view kSource = R"JS((function () {
  'use strict';
  const types = [@TYPES@];
  function image(data, picType, mimeType, description) {
    const out = { data: data, picType: types[picType] };
    if (mimeType !== undefined) out.mimeType = mimeType;
    if (description !== undefined) out.description = description;
    return out;
  }
  function position(no, of) {
    const out = {};
    if (no !== undefined) out.no = no;
    if (of !== undefined) out.of = of;
    return out;
  }
  function list(rest, from, count) {
    const out = [];
    for (let i = 0; i < count; i++) out[i] = rest[from + i];
    return out;
  }
  return function record(flags, title, artists, album, year, genre, trackNo, trackOf,
                         albumArtists, comment, discNo, discOf,
                         data, picType, mimeType, description, images, ...spread) {
    const rest = flags & 8 ? spread[0] : spread;
    const lists = flags & 4 ? 4 * images : 0;
    const out = {};
    if (title !== undefined) out.title = title;
    if (artists !== undefined) out.artists = list(rest, lists, artists);
    if (album !== undefined) out.album = album;
    if (year !== undefined) out.year = year;
    if (genre !== undefined) out.genre = genre;
    if (flags & 1) out.track = position(trackNo, trackOf);
    if (albumArtists !== undefined) {
      out.albumArtists = list(rest, lists + (artists === undefined ? 0 : artists), albumArtists);
    }
    if (comment !== undefined) out.comment = comment;
    if (flags & 2) out.disc = position(discNo, discOf);
    if (data !== undefined) out.image = image(data, picType, mimeType, description);
    if (flags & 4) {
      const all = [];
      for (let i = 0; i < images; i++) {
        all[i] = image(rest[4 * i], rest[4 * i + 1], rest[4 * i + 2], rest[4 * i + 3]);
      }
      out.allImages = all;
    }
    return out;
  };
})())JS";

std::string source() {
  std::string names;
  for (const std::string_view name : kAudioImageTypeNames) {
    if (!names.empty()) names += ", ";
    names.append("'").append(name).append("'");
  }
  std::string out(kSource);
  out.replace(out.find("@TYPES@"), 7, names);
  return out;
}

}  // namespace

ModuleResult<napi_value> createRecordBuilder(napi_env env) {
  const std::string text = source();
  napi_value script = nullptr;
  NAPI_TRY(napi_create_string_utf8(env, text.data(), text.size(), &script),
           "Failed to create the record builder");
  napi_value builder = nullptr;
  NAPI_TRY(napi_run_script(env, script, &builder), "Failed to create the record builder");
  return builder;
}

}  // namespace tagsmith
