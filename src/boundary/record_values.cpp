/*
 * Builds the JavaScript object of picture-type constants, using each name as both key and value,
 * so a constant taken from it is a string that enumIndex accepts.
 */
#include "boundary/record_values.hpp"

#include <string>

namespace tagsmith {

ModuleResult<napi_value> defineAudioImageType(napi_env env) {
  napi_value object = nullptr;
  NAPI_TRY(napi_create_object(env, &object), "Failed to create napi object");
  for (const std::string_view name : kAudioImageTypeNames) {
    napi_value value = nullptr;
    NAPI_TRY(napi_create_string_utf8(env, name.data(), name.size(), &value), [&] {
      return "Failed to convert `" + std::string(name) + "` into a JavaScript string";
    });
    // napi_set_named_property needs a NUL-terminated key, which a string_view doesn't guarantee.
    const std::string key(name);
    NAPI_TRY(napi_set_named_property(env, object, key.c_str(), value),
             "Failed to defined enum `AudioImageType`");
  }
  return object;
}

}  // namespace tagsmith
