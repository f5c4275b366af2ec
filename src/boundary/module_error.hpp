#pragma once

#include <node_api.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "engine/base/result.hpp"

namespace tagsmith {

// The Node-API statuses 1 to 22 under their own numbers, and Unknown for any other failure.
enum class ErrorStatus : uint8_t {
  InvalidArg = 1,
  ObjectExpected,
  StringExpected,
  NameExpected,
  FunctionExpected,
  NumberExpected,
  BooleanExpected,
  ArrayExpected,
  GenericFailure,
  PendingException,
  Cancelled,
  EscapeCalledTwice,
  HandleScopeMismatch,
  CallbackScopeMismatch,
  QueueFull,
  Closing,
  BigintExpected,
  DateExpected,
  ArrayBufferExpected,
  DetachableArraybufferExpected,
  WouldDeadlock,
  NoExternalBuffersAllowed,
  Unknown,
};

// Indexed by the numeric value of ErrorStatus; index 0 is the success status.
inline constexpr std::array<std::string_view, 24> kErrorStatusNames = {
    "Ok",
    "InvalidArg",
    "ObjectExpected",
    "StringExpected",
    "NameExpected",
    "FunctionExpected",
    "NumberExpected",
    "BooleanExpected",
    "ArrayExpected",
    "GenericFailure",
    "PendingException",
    "Cancelled",
    "EscapeCalledTwice",
    "HandleScopeMismatch",
    "CallbackScopeMismatch",
    "QueueFull",
    "Closing",
    "BigintExpected",
    "DateExpected",
    "ArrayBufferExpected",
    "DetachableArraybufferExpected",
    "WouldDeadlock",
    "NoExternalBuffersAllowed",
    "Unknown",
};

constexpr std::string_view errorStatusName(ErrorStatus status) {
  return kErrorStatusNames[static_cast<size_t>(status)];
}

// Meant for a failed call: napi_ok has no ErrorStatus and maps to Unknown like any status
// beyond the named ones.
constexpr ErrorStatus errorStatusOf(napi_status status) {
  const auto code = static_cast<int>(status);
  if (code >= static_cast<int>(ErrorStatus::InvalidArg) &&
      code <= static_cast<int>(ErrorStatus::NoExternalBuffersAllowed)) {
    return static_cast<ErrorStatus>(code);
  }
  return ErrorStatus::Unknown;
}

// Every error at the JavaScript boundary. `code` replaces the status name as the error's code
// where it is set (a system code such as "ENOENT", or one of ours); `path` is the file a call by
// path was given, set as the error's `path`.
struct ModuleError {
  ErrorStatus status = ErrorStatus::GenericFailure;
  std::string message;
  std::string code = {};
  std::string path = {};
};

template <class T>
using ModuleResult = Result<T, ModuleError>;

// Turns the status of a Node-API call into a ModuleError carrying it. The message is a text or
// a callable that builds one, so a dynamic message costs nothing while the call succeeds.
template <class Message>
ModuleResult<void> napiCheck(napi_status status, Message&& message) {
  if (status == napi_ok) return {};
  if constexpr (std::is_invocable_v<Message>) {
    return fail(ModuleError{errorStatusOf(status), std::string(message())});
  } else {
    return fail(ModuleError{errorStatusOf(status), std::string(message)});
  }
}

inline ModuleResult<void> napiCheck(napi_status status) {
  return napiCheck(status, "");
}

// A JavaScript Error whose message is the error's message, whose `code` is the error's code or
// else the status name, and which has `path` where the error names one. Null only when Node-API
// cannot create even that.
napi_value toJsError(napi_env env, const ModuleError& error);

// Throws the error into JavaScript unless an exception is already pending there: the first
// failure of a registration or a call is the one JavaScript sees.
void throwError(napi_env env, const ModuleError& error);

// Stops the process: for failures after which the module cannot go on.
[[noreturn]] void fatalError(std::string_view location, std::string_view message);

}  // namespace tagsmith

// NAPI_TRY(call, message): returns the call's failure from the enclosing function as a
// ModuleError; every Node-API call of the boundary goes through it or napiCheck.
#define NAPI_TRY(call, message) TRY(::tagsmith::napiCheck((call), (message)))
