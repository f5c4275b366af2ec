/*
 * Binds the API records to their JavaScript property names through constant tables that the
 * conversion templates walk. Table order sets the order in which properties are read and Buffers
 * borrowed, and takeRecord() walks the same tables to put each Buffer's bytes back in its place.
 */
#pragma once

#include <node_api.h>

#include <string_view>
#include <tuple>

#include "boundary/module_error.hpp"
#include "boundary/record_reader.hpp"
#include "boundary/record_shape.hpp"
#include "operations/record.hpp"

// The records of require('tagsmith'), as JavaScript sees them.

namespace tagsmith {

template <>
struct EnumNames<ApiAudioImageType> {
  static constexpr std::string_view kName = "ApiAudioImageType";
  // Refers to the array that defineAudioImageType also walks, so the exported names and the
  // accepted ones stay the same.
  static constexpr const auto& kNames = kAudioImageTypeNames;
};

template <>
struct RecordShape<ApiPosition> {
  static constexpr std::string_view kName = "ApiPosition";
  // Whether a field may be absent comes from the member's type: std::optional lets undefined
  // through, any other type fails with "Missing field".
  static constexpr std::tuple kFields{
      Field<&ApiPosition::no>{"no"},
      Field<&ApiPosition::of>{"of"},
  };
};

template <>
struct RecordShape<ApiImage> {
  // Goes into error messages: a mimeType that fails to convert gets " on ApiImage.mimeType"
  // appended.
  static constexpr std::string_view kName = "ApiImage";
  static constexpr std::tuple kFields{
      Field<&ApiImage::data>{"data"},
      Field<&ApiImage::picType>{"picType"},
      Field<&ApiImage::mimeType>{"mimeType"},
      Field<&ApiImage::description>{"description"},
  };
};

template <>
struct RecordShape<ApiAudioTags> {
  static constexpr std::string_view kName = "ApiAudioTags";
  // `image` precedes `allImages`, so with one picture in the first and two in the second, handle 0
  // belongs to `image` and handles 1 and 2 to `allImages`.
  static constexpr std::tuple kFields{
      Field<&ApiAudioTags::title>{"title"},
      Field<&ApiAudioTags::artists>{"artists"},
      Field<&ApiAudioTags::album>{"album"},
      Field<&ApiAudioTags::year>{"year"},
      Field<&ApiAudioTags::genre>{"genre"},
      Field<&ApiAudioTags::track>{"track"},
      Field<&ApiAudioTags::albumArtists>{"albumArtists"},
      Field<&ApiAudioTags::comment>{"comment"},
      Field<&ApiAudioTags::disc>{"disc"},
      Field<&ApiAudioTags::image>{"image"},
      Field<&ApiAudioTags::allImages>{"allImages"},
  };
};

// A tag record from JavaScript, its pictures' data still in the caller's Buffers.
using IncomingAudioTags = Incoming<ApiAudioTags>;

// The exported AudioImageType object: each picture-type name as a string constant.
ModuleResult<napi_value> defineAudioImageType(napi_env env);

}  // namespace tagsmith
