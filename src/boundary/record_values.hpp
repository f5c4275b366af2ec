#pragma once

#include <node_api.h>

#include <memory>
#include <optional>
#include <vector>

#include "boundary/buffer_handle.hpp"
#include "boundary/env_context.hpp"
#include "boundary/module_error.hpp"
#include "operations/record.hpp"

namespace tagsmith {

// A tag record converted from JavaScript whose picture data still are the caller's Buffers: the
// pictures of `record` have empty data until takeRecord() copies the bytes in.
struct IncomingAudioTags {
  ApiAudioTags record;
  std::optional<BufferHandle> imageData;    // of record.image
  std::vector<BufferHandle> allImagesData;  // of record.allImages, element by element

  // The plain record, with the picture bytes copied out of the Buffers, whose references are
  // released. Runs on the worker, so the JavaScript thread never copies picture bytes.
  ApiAudioTags takeRecord() &&;
};

ModuleResult<IncomingAudioTags> audioTagsFromJs(napi_env env,
                                                const std::shared_ptr<EnvContext>& context,
                                                napi_value value);

// A new plain object without the absent fields, made by the environment's record builder; the
// picture bytes move into new Buffers.
ModuleResult<napi_value> audioTagsToJs(napi_env env, napi_value builder, ApiAudioTags&& record);

// The exported AudioImageType object: each picture-type name as a string constant.
ModuleResult<napi_value> defineAudioImageType(napi_env env);

}  // namespace tagsmith
