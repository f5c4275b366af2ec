/*
 * Converts strings, numbers and booleans between JavaScript and C++ through Node-API, reporting a
 * failed call as a failed ModuleResult. Values coming in have their type checked before they are
 * read, so nothing is coerced: a string is refused where a number is wanted. When something else
 * arrives in place of a string, describeValue builds the text for the error; that path can run
 * JavaScript code, whose exceptions it clears. No state is kept between calls.
 */
#include "boundary/js_values.hpp"

#include <algorithm>
#include <array>
#include <tuple>

namespace tagsmith {

namespace {

// Indexed by napi_valuetype.
constexpr std::array<std::string_view, 10> kValueTypeNames = {
    "undefined", "null",   "boolean",  "number",   "string",
    "symbol",    "object", "function", "external", "bigint",
};

// An object's JSON text can be as large as the object (a whole Buffer passed for a path), so
// the text in a message is cut here.
constexpr size_t kMaxJsonInMessage = 1024;

std::string_view typeName(napi_valuetype type) {
  // A type beyond the table, from a runtime that knows more of them, is called "value" instead of
  // being read out of bounds.
  const auto index = static_cast<size_t>(type);
  return index < kValueTypeNames.size() ? kValueTypeNames[index] : std::string_view("value");
}

ModuleResult<std::string> plainString(napi_env env, napi_value value) {
  size_t length = 0;
  // Asked without a buffer, Node-API reports the length in bytes of UTF-8, not counting the
  // terminator.
  NAPI_TRY(napi_get_value_string_utf8(env, value, nullptr, 0, &length),
           "Failed to get the length of a JavaScript string");
  // The second call also writes a terminating null and cuts the text to make room for it, so a
  // buffer of just `length` bytes would lose the end. For "abc" the length is 3, the buffer 4, and
  // the resize to `copied` brings it back to 3.
  std::string text(length + 1, '\0');
  size_t copied = 0;
  NAPI_TRY(napi_get_value_string_utf8(env, value, text.data(), text.size(), &copied),
           "Failed to copy a JavaScript string");
  text.resize(copied);
  return text;
}

ModuleResult<std::string> coercedText(napi_env env, napi_value value) {
  napi_value text = nullptr;
  NAPI_TRY(napi_coerce_to_string(env, value, &text), "Failed to coerce a value to a string");
  return plainString(env, text);
}

// JSON.stringify walks every element of a typed array, so a whole audio file passed for a path
// would cost seconds and gigabytes on the JavaScript thread. Its first kMaxJsonInMessage
// elements, of the same type, give the same text up to the cut.
ModuleResult<napi_value> leadingElements(napi_env env, napi_value value) {
  bool typedArray = false;
  NAPI_TRY(napi_is_typedarray(env, value, &typedArray), "");
  if (!typedArray) return value;
  napi_value subarray = nullptr;
  std::array<napi_value, 2> bounds{};
  napi_value leading = nullptr;
  NAPI_TRY(napi_get_named_property(env, value, "subarray", &subarray), "");
  NAPI_TRY(napi_create_uint32(env, 0, &bounds[0]), "");
  NAPI_TRY(napi_create_uint32(env, kMaxJsonInMessage, &bounds[1]), "");
  // subarray gives a view on the same memory, so no elements are copied, and it clamps the end for
  // a shorter array. In the JSON an entry such as "0":7 takes at least 5 bytes, so 1024 of them
  // reach well past the cut.
  NAPI_TRY(napi_call_function(env, value, subarray, bounds.size(), bounds.data(), &leading), "");
  return leading;
}

ModuleResult<std::string> jsonText(napi_env env, napi_value value) {
  napi_value global = nullptr;
  napi_value json = nullptr;
  napi_value stringify = nullptr;
  napi_value text = nullptr;
  NAPI_TRY(napi_get_global(env, &global), "");
  NAPI_TRY(napi_get_named_property(env, global, "JSON", &json), "");
  NAPI_TRY(napi_get_named_property(env, json, "stringify", &stringify), "");
  TRY_ASSIGN(napi_value shown, leadingElements(env, value));
  NAPI_TRY(napi_call_function(env, json, stringify, 1, &shown, &text), "");
  // stringify returns undefined for an object whose toJSON does, and plainString then fails. A
  // cyclic object fails one step earlier, with an exception left pending for the caller to clear.
  TRY_ASSIGN(std::string result, plainString(env, text));
  if (result.size() > kMaxJsonInMessage) {
    // result[cut] is the first byte to be dropped. While it is a UTF-8 continuation byte, the cut
    // would split a character, so it moves back to that character's lead byte. With a three-byte
    // character at 1023 to 1025, the cut goes from 1024 to 1023 and the whole character is
    // dropped.
    size_t cut = kMaxJsonInMessage;
    while (cut > 0 && (static_cast<unsigned char>(result[cut]) & 0xC0) == 0x80) --cut;
    result.resize(cut);
    result.append("...");
  }
  return result;
}

// A description must never leave an exception behind: the caller reports its own error.
void clearPendingException(napi_env env) {
  // While an exception is pending, most Node-API calls refuse to run, and it would surface in
  // JavaScript in place of the error being reported.
  bool pending = false;
  if (napiCheck(napi_is_exception_pending(env, &pending)) && pending) {
    napi_value ignored = nullptr;
    std::ignore = napiCheck(napi_get_and_clear_last_exception(env, &ignored));
  }
}

// Falls back to less detail instead of failing. null has a type of its own here, unlike in
// JavaScript's typeof, so it is described as "null" and not as an object. Symbols go by their type
// name too, since coercing one to a string throws.
std::string describeValue(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  if (!napiCheck(napi_typeof(env, value, &type))) return "value";
  switch (type) {
    case napi_number:
    case napi_boolean: {
      auto text = coercedText(env, value);
      return text ? std::move(text).value() : std::string(typeName(type));
    }
    case napi_object: {
      auto text = jsonText(env, value);
      clearPendingException(env);
      return text ? "Object " + std::move(text).value() : std::string("Object");
    }
    case napi_function: {
      napi_value name = nullptr;
      std::string description = "function ";
      // `name` can be a getter that throws, or something other than a string, as with a class that
      // has a static `name`. The description then stays at "function ".
      if (napiCheck(napi_get_named_property(env, value, "name", &name))) {
        auto text = plainString(env, name);
        if (text) description += *text;
      }
      clearPendingException(env);
      return description;
    }
    default:
      return std::string(typeName(type));
  }
}

}  // namespace

ModuleResult<std::string> stringFromJs(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  NAPI_TRY(napi_typeof(env, value, &type), "");
  if (type != napi_string) {
    return fail(ModuleError{
        ErrorStatus::StringExpected,
        "Failed to convert `" + describeValue(env, value) + "` into a string (`std::string`)"});
  }
  return plainString(env, value);
}

namespace {

// Fails unless the value is of type `want`; `target` names the C++ type it was to become.
ModuleResult<void> expectType(napi_env env, napi_value value, napi_valuetype want,
                              ErrorStatus status, std::string_view target) {
  napi_valuetype type = napi_undefined;
  NAPI_TRY(napi_typeof(env, value, &type), "");
  // The message names the type and not the value, so no JavaScript runs here: "abc" passed for a
  // double gives "Failed to convert JavaScript `string` into a number (`double`)".
  if (type != want) {
    return fail(ModuleError{status, "Failed to convert JavaScript `" + std::string(typeName(type)) +
                                        "` into " + std::string(target)});
  }
  return {};
}

}  // namespace

// Numbers out of range wrap instead of failing: -1 becomes 4294967295 and 4294967297 becomes 1.
ModuleResult<uint32_t> uint32FromJs(napi_env env, napi_value value) {
  TRY(expectType(env, value, napi_number, ErrorStatus::NumberExpected,
                 "an unsigned 32-bit integer (`uint32_t`)"));
  uint32_t number = 0;
  NAPI_TRY(napi_get_value_uint32(env, value, &number), "Failed to read a JavaScript number");
  return number;
}

// NaN and the infinities are numbers to JavaScript, so they pass through to the caller.
ModuleResult<double> doubleFromJs(napi_env env, napi_value value) {
  TRY(expectType(env, value, napi_number, ErrorStatus::NumberExpected, "a number (`double`)"));
  double number = 0;
  NAPI_TRY(napi_get_value_double(env, value, &number), "Failed to read a JavaScript number");
  return number;
}

ModuleResult<bool> booleanFromJs(napi_env env, napi_value value) {
  TRY(expectType(env, value, napi_boolean, ErrorStatus::BooleanExpected, "a boolean (`bool`)"));
  bool result = false;
  NAPI_TRY(napi_get_value_bool(env, value, &result), "Failed to read a JavaScript boolean");
  return result;
}

ModuleResult<std::optional<napi_value>> readProperty(napi_env env, napi_value object,
                                                     napi_value name, std::string_view field) {
  napi_value value = nullptr;
  NAPI_TRY(napi_get_property(env, object, name, &value),
           [&] { return "Failed to get property with field `" + std::string(field) + "`"; });
  napi_valuetype type = napi_undefined;
  NAPI_TRY(napi_typeof(env, value, &type), "");
  // A missing property and one set to undefined look the same here, while null comes back as a
  // value for the caller to convert or refuse.
  if (type == napi_undefined) return std::optional<napi_value>();
  return std::optional<napi_value>(value);
}

ModuleResult<napi_value> stringToJs(napi_env env, std::string_view text) {
  napi_value value = nullptr;
  // ASCII is Latin-1 too, and V8 copies Latin-1 where it decodes UTF-8.
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // Text with any byte from 0x80 up must go through the UTF-8 call: as Latin-1, the two bytes C3
  // A9 of "é" would become two characters.
  const napi_status status = ascii
                                 ? napi_create_string_latin1(env, text.data(), text.size(), &value)
                                 : napi_create_string_utf8(env, text.data(), text.size(), &value);
  NAPI_TRY(status, "Failed to create napi string from `std::string`");
  return value;
}

ModuleResult<napi_value> uint32ToJs(napi_env env, uint32_t number) {
  napi_value value = nullptr;
  NAPI_TRY(napi_create_uint32(env, number, &value), "Failed to create napi number from `uint32_t`");
  return value;
}

ModuleResult<napi_value> doubleToJs(napi_env env, double number) {
  napi_value value = nullptr;
  NAPI_TRY(napi_create_double(env, number, &value), "Failed to create napi number from `double`");
  return value;
}

ModuleResult<napi_value> booleanToJs(napi_env env, bool flag) {
  napi_value value = nullptr;
  NAPI_TRY(napi_get_boolean(env, flag, &value), "Failed to create napi boolean from `bool`");
  return value;
}

}  // namespace tagsmith
