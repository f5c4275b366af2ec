#include "boundary/record_builder.hpp"

#include <string_view>

namespace tagsmith {

namespace {

// The fields are set in the order of the record type; a field that is absent gets no key.
constexpr std::string_view kSource = R"JS((function () {
  'use strict';
  function image(data, picType, mimeType, description) {
    const out = { data: data, picType: picType };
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
  return function record(flags, title, artists, album, year, genre, trackNo, trackOf,
                         albumArtists, comment, discNo, discOf,
                         data, picType, mimeType, description, ...all) {
    const out = {};
    if (title !== undefined) out.title = title;
    if (artists !== undefined) out.artists = artists;
    if (album !== undefined) out.album = album;
    if (year !== undefined) out.year = year;
    if (genre !== undefined) out.genre = genre;
    if (flags & 1) out.track = position(trackNo, trackOf);
    if (albumArtists !== undefined) out.albumArtists = albumArtists;
    if (comment !== undefined) out.comment = comment;
    if (flags & 2) out.disc = position(discNo, discOf);
    if (data !== undefined) out.image = image(data, picType, mimeType, description);
    if (flags & 4) {
      // Set by index, as Node-API would: nothing a program put on Array.prototype is called.
      const images = [];
      for (let i = 0; i + 3 < all.length; i += 4) {
        images[i / 4] = image(all[i], all[i + 1], all[i + 2], all[i + 3]);
      }
      out.allImages = images;
    }
    return out;
  };
})())JS";

}  // namespace

ModuleResult<napi_value> createRecordBuilder(napi_env env) {
  napi_value source = nullptr;
  NAPI_TRY(napi_create_string_utf8(env, kSource.data(), kSource.size(), &source),
           "Failed to create the record builder");
  napi_value builder = nullptr;
  NAPI_TRY(napi_run_script(env, source, &builder), "Failed to create the record builder");
  return builder;
}

}  // namespace tagsmith
