#pragma once

#include <node_api.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "boundary/module_error.hpp"

namespace tagsmith {

// A JavaScript string as UTF-8. Any other value fails with StringExpected and a message that
// describes the value.
ModuleResult<std::string> stringFromJs(napi_env env, napi_value value);
// Any JavaScript number, converted as napi_get_value_uint32 does (fraction dropped, low 32 bits).
ModuleResult<uint32_t> uint32FromJs(napi_env env, napi_value value);
ModuleResult<double> doubleFromJs(napi_env env, napi_value value);
ModuleResult<bool> booleanFromJs(napi_env env, napi_value value);

// The property `name` of `object`, or nothing when it is undefined (absent is not null);
// `field` names it in a failure.
ModuleResult<std::optional<napi_value>> readProperty(napi_env env, napi_value object,
                                                     napi_value name, std::string_view field);

ModuleResult<napi_value> stringToJs(napi_env env, std::string_view text);
ModuleResult<napi_value> uint32ToJs(napi_env env, uint32_t number);
ModuleResult<napi_value> doubleToJs(napi_env env, double number);
ModuleResult<napi_value> booleanToJs(napi_env env, bool value);

}  // namespace tagsmith
