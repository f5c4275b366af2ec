#pragma once

#include <node_api.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "boundary/bridge.hpp"
#include "boundary/buffer_handle.hpp"
#include "boundary/env_context.hpp"
#include "boundary/module_error.hpp"
#include "operations/metadata.hpp"

// The values of the metadata entry point as they cross the call bridge. Its JavaScript side has
// checked and flattened the arguments already; what arrives here that is not of that shape
// still fails cleanly.
namespace tagsmith {

// Whether a read hands the pictures over with their bytes.
struct PictureDataWanted {
  bool wanted = true;
};

// A change's fields, from [key, values, key, values, ...] where each values is an array of
// strings (an empty one removes the key).
struct IncomingFieldChange {
  PropertyChange fields;
};

// A change's pictures: absent (undefined), or [type, mimeType, description, data, ...] with
// undefined for an absent MIME type or description. The pictures' data are empty until
// takePictures() copies the bytes of the caller's Buffers in.
struct IncomingPictures {
  std::optional<std::vector<Picture>> pictures;
  std::vector<BufferHandle> data;

  // Runs on the worker, so the JavaScript thread never copies picture bytes.
  std::optional<std::vector<Picture>> takePictures() &&;
};

ModuleResult<PictureDataWanted> argumentFromJs(napi_env env,
                                               const std::shared_ptr<EnvContext>& context,
                                               napi_value value,
                                               std::type_identity<PictureDataWanted>);
ModuleResult<IncomingFieldChange> argumentFromJs(napi_env env,
                                                 const std::shared_ptr<EnvContext>& context,
                                                 napi_value value,
                                                 std::type_identity<IncomingFieldChange>);
ModuleResult<IncomingPictures> argumentFromJs(napi_env env,
                                              const std::shared_ptr<EnvContext>& context,
                                              napi_value value,
                                              std::type_identity<IncomingPictures>);

inline void ownBytes(IncomingFieldChange&) {}
inline void ownBytes(IncomingPictures& pictures) {
  pictures = IncomingPictures{std::move(pictures).takePictures(), {}};
}

// A new plain object of the Metadata shape; the picture bytes move into new Buffers.
ModuleResult<napi_value> valueToJs(napi_env env, EnvContext& context, FileMetadata&& value);
size_t resultBytes(const FileMetadata& value);

// The error a failed metadata call rejects with: its code, and the path of a call by path.
ModuleError metadataError(MetadataFailure failure, std::string_view path);

}  // namespace tagsmith

namespace tagsmith::bridge {
template <>
inline constexpr bool kHoldsBuffers<IncomingPictures> = true;
}  // namespace tagsmith::bridge
