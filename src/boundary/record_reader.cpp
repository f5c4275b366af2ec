/*
 * Checks and unpacks single N-API values for the conversion templates in the header. Each function
 * gives back either a value or a ModuleError, so those templates can stop at the first failure.
 * For an object whose keys are data, entriesFromJs chains three of them: ownKeys returns an array,
 * arrayLength its size and elementOf each key.
 */
#include "boundary/record_reader.hpp"

#include <algorithm>

namespace tagsmith::record_reader {

ModuleResult<uint32_t> arrayLength(napi_env env, napi_value value) {
  bool isArray = false;
  NAPI_TRY(napi_is_array(env, value, &isArray), "Failed to check given napi value is array");
  if (!isArray)
    return fail(ModuleError{ErrorStatus::InvalidArg, "Given napi value is not an array"});
  uint32_t length = 0;
  NAPI_TRY(napi_get_array_length(env, value, &length), "Failed to get Array length");
  return length;
}

ModuleResult<napi_value> elementOf(napi_env env, napi_value array, uint32_t index) {
  napi_value element = nullptr;
  // A hole in a sparse array normally reads as undefined, not as a failure, so the element's own
  // conversion decides its fate.
  NAPI_TRY(napi_get_element(env, array, index, &element),
           [&] { return "Failed to get element with index `" + std::to_string(index) + "`"; });
  return element;
}

ModuleResult<napi_value> ownKeys(napi_env env, napi_value object) {
  napi_valuetype type = napi_undefined;
  NAPI_TRY(napi_typeof(env, object, &type), "");
  // napi_typeof reports an array as napi_object too, so arrays pass and yield their indices as
  // keys; null and functions are refused.
  if (type != napi_object) {
    return fail(ModuleError{ErrorStatus::ObjectExpected, "Given napi value is not an object"});
  }
  napi_value keys = nullptr;
  // An integer key such as 7 comes back as "7", so entriesFromJs can read it with stringFromJs.
  NAPI_TRY(napi_get_all_property_names(
               env, object, napi_key_own_only,
               static_cast<napi_key_filter>(napi_key_enumerable | napi_key_skip_symbols),
               napi_key_numbers_to_strings, &keys),
           "Failed to get the property names of an object");
  return keys;
}

ModuleResult<bool> isNull(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  NAPI_TRY(napi_typeof(env, value, &type), "");
  return type == napi_null;
}

ModuleResult<size_t> enumIndex(napi_env env, napi_value value, std::string_view enumName,
                               std::span<const std::string_view> names) {
  auto text = stringFromJs(env, value);
  if (!text) {
    ModuleError inner = std::move(text).error();
    std::string message = "Failed to convert napi value into enum `";
    message.append(enumName).append("`. ").append(errorStatusName(inner.status));
    if (!inner.message.empty()) message.append(", ").append(inner.message);
    return fail(ModuleError{inner.status, std::move(message)});
  }
  // The match is exact, case included. valueFromJs casts the position straight to the enum, so
  // `names` must follow the enum's values from 0 without gaps: the third name gives 2.
  const auto found = std::find(names.begin(), names.end(), *text);
  if (found == names.end()) {
    return fail(ModuleError{ErrorStatus::InvalidArg, "value `" + *text +
                                                         "` does not match any variant of enum `" +
                                                         std::string(enumName) + "`"});
  }
  return static_cast<size_t>(found - names.begin());
}

}  // namespace tagsmith::record_reader
