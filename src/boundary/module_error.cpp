/*
 * Turns a ModuleError into a JavaScript Error and throws it, or stops the process when Node-API
 * cannot report or hand over the exception state. throwError gets its exception from toJsError,
 * which reduces a failed makeJsError to a null pointer, so a failure while making the error ends
 * without a throw. An exception already pending wins over the error passed in.
 */
#include "boundary/module_error.hpp"

#include <tuple>

namespace tagsmith {

namespace {

ModuleResult<napi_value> makeJsError(napi_env env, const ModuleError& error) {
  // With an empty `code`, status InvalidArg gives "InvalidArg"; with `code` "ENOENT" the status
  // name goes unused.
  const std::string_view name =
      error.code.empty() ? errorStatusName(error.status) : std::string_view(error.code);
  napi_value code = nullptr;
  napi_value message = nullptr;
  napi_value result = nullptr;
  NAPI_TRY(napi_create_string_utf8(env, name.data(), name.size(), &code),
           "Failed to create the error code string");
  NAPI_TRY(napi_create_string_utf8(env, error.message.data(), error.message.size(), &message),
           "Failed to create the error message string");
  NAPI_TRY(napi_create_error(env, code, message, &result), "Failed to create the error");
  if (!error.path.empty()) {
    napi_value path = nullptr;
    NAPI_TRY(napi_create_string_utf8(env, error.path.data(), error.path.size(), &path),
             "Failed to create the error path string");
    NAPI_TRY(napi_set_named_property(env, result, "path", path), "Failed to set the error path");
  }
  return result;
}

}  // namespace

napi_value toJsError(napi_env env, const ModuleError& error) {
  auto made = makeJsError(env, error);
  return made ? *made : nullptr;
}

void throwError(napi_env env, const ModuleError& error) {
  // The exception that made the call fail is already in JavaScript and must stay as it is.
  if (error.status == ErrorStatus::PendingException) return;
  // napi_throw fails while an exception is pending, so a pending one is taken out here and thrown
  // again below in place of `error`.
  bool pending = false;
  if (!napiCheck(napi_is_exception_pending(env, &pending))) {
    fatalError("throwError", "Check exception status failed");
  }
  napi_value exception = nullptr;
  if (pending) {
    if (!napiCheck(napi_get_and_clear_last_exception(env, &exception))) {
      fatalError("throwError", "Get and clear last exception failed");
    }
  } else {
    exception = toJsError(env, error);
    if (exception == nullptr) return;
  }
  // A throw that fails has nowhere left to report to.
  std::ignore = napiCheck(napi_throw(env, exception));
}

void fatalError(std::string_view location, std::string_view message) {
  // The lengths go along because a string_view need not end in a null byte.
  napi_fatal_error(location.data(), location.size(), message.data(), message.size());
}

}  // namespace tagsmith
