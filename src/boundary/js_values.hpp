#pragma once

#include <node_api.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "boundary/module_error.hpp"
#include "boundary/property_keys.hpp"

namespace tagsmith {

// A JavaScript string as UTF-8. Any other value fails with StringExpected and a message that
// describes the value.
ModuleResult<std::string> stringFromJs(napi_env env, napi_value value);
// Any JavaScript number, converted as napi_get_value_uint32 does (fraction dropped, low 32 bits).
ModuleResult<uint32_t> uint32FromJs(napi_env env, napi_value value);

// The property `key` of `object`, or nothing when it is undefined (absent is not null).
ModuleResult<std::optional<napi_value>> readProperty(napi_env env, napi_value object,
                                                     const PropertyKeys& keys, Key key);

ModuleResult<napi_value> stringToJs(napi_env env, std::string_view text);
ModuleResult<napi_value> uint32ToJs(napi_env env, uint32_t number);
ModuleResult<void> setProperty(napi_env env, napi_value object, const PropertyKeys& keys, Key key,
                               napi_value value);

// The field `key` of a record read from JavaScript and converted: nothing when absent; a
// failure of the read or of the conversion gets " on <record>.<name>" appended.
template <class T, class Convert>
ModuleResult<std::optional<T>> readField(napi_env env, napi_value object, const PropertyKeys& keys,
                                         std::string_view record, Key key, Convert&& convert) {
  auto suffixed = [&](ModuleError error) {
    error.message.append(" on ").append(record).append(".").append(keyName(key));
    return fail(std::move(error));
  };
  auto property = readProperty(env, object, keys, key);
  if (!property) return suffixed(std::move(property).error());
  if (!property->has_value()) return std::optional<T>();
  ModuleResult<T> converted = convert(**property);
  if (!converted) return suffixed(std::move(converted).error());
  return std::optional<T>(std::move(converted).value());
}

}  // namespace tagsmith
