/*
 * Converts call arguments from JavaScript and results back to it, and settles the promise of a
 * call. Conversions report failure through ModuleResult, and settle turns such a failure, or an
 * exception Node-API left pending, into a rejection.
 */
#include "boundary/bridge.hpp"

#include <tuple>

#include "boundary/js_values.hpp"

namespace tagsmith::bridge {

// The unnamed type_identity parameter selects the overload, since the return type alone cannot.
ModuleResult<std::string> argumentFromJs(napi_env env, const std::shared_ptr<EnvContext>&,
                                         napi_value value, std::type_identity<std::string>) {
  return stringFromJs(env, value);
}

ModuleResult<FilePath> argumentFromJs(napi_env env, const std::shared_ptr<EnvContext>&,
                                      napi_value value, std::type_identity<FilePath>) {
  TRY_ASSIGN(std::string text, stringFromJs(env, value));
  return FilePath{std::move(text)};
}

ModuleResult<BufferHandle> argumentFromJs(napi_env env, const std::shared_ptr<EnvContext>& context,
                                          napi_value value, std::type_identity<BufferHandle>) {
  return BufferHandle::borrow(env, context, value);
}

ModuleResult<napi_value> valueToJs(napi_env env, EnvContext&, Nothing&&) {
  napi_value undefined = nullptr;
  NAPI_TRY(napi_get_undefined(env, &undefined), "Failed to create napi undefined value");
  return undefined;
}

ModuleResult<napi_value> valueToJs(napi_env env, EnvContext&, BufferHandle&& value) {
  return value.toJs(env);
}

// An absent buffer becomes null, whereas Nothing becomes undefined.
ModuleResult<napi_value> valueToJs(napi_env env, EnvContext&, std::optional<BufferHandle>&& value) {
  if (value) return value->toJs(env);
  napi_value null = nullptr;
  NAPI_TRY(napi_get_null(env, &null), "Failed to convert an absent value into napi null");
  return null;
}

// Falls back to kFaultMessage when faultText has no text for the exception.
ModuleError faultError(const std::exception_ptr& fault) {
  return ModuleError{ErrorStatus::GenericFailure,
                     runtime::faultText(fault).value_or(kFaultMessage)};
}

namespace {

// The exception a failed Node-API call left pending, cleared: the promise can only be settled
// once none is pending, and that exception is what made the call fail. Null when none is.
napi_value takePendingException(napi_env env) {
  bool pending = false;
  // A query that itself fails is treated as nothing pending.
  if (!napiCheck(napi_is_exception_pending(env, &pending)) || !pending) return nullptr;
  napi_value exception = nullptr;
  if (!napiCheck(napi_get_and_clear_last_exception(env, &exception))) return nullptr;
  return exception;
}

}  // namespace

// Settles the deferred once, by resolving or rejecting. A pending exception outranks the value,
// even a successful one, and becomes the rejection reason.
void settle(napi_env env, EnvContext& context, napi_deferred deferred,
            ModuleResult<napi_value> value) {
  // Runs before the value is looked at, so that a failure here replaces the call's result and
  // rejects the promise.
  auto released = context.callSettled(env);
  if (!released) value = fail(std::move(released).error());
  napi_value error = takePendingException(env);
  if (value && error == nullptr) {
    auto resolved =
        napiCheck(napi_resolve_deferred(env, deferred, *value), "Resolve deferred value failed");
    if (resolved) return;
    // The failed resolve falls through to the rejection below, with the exception it left, if
    // there is one, as the reason.
    value = fail(std::move(resolved).error());
    error = takePendingException(env);
  }
  // Here either an exception was pending or the value is a failure.
  if (error == nullptr && !value) error = toJsError(env, value.error());
  // Rejecting needs some value, so undefined stands in when no error object could be made.
  if (error == nullptr) std::ignore = napiCheck(napi_get_undefined(env, &error));
  // A rejection that fails has nowhere left to go.
  std::ignore = napiCheck(napi_reject_deferred(env, deferred, error));
  // Clears what a failed rejection left, so that no exception stays pending after settling.
  std::ignore = takePendingException(env);
}

// Resolves with undefined instead of rejecting, so dropping the call raises no unhandled rejection
// in JavaScript.
void abandonPromise(napi_env env, napi_deferred deferred) {
  napi_value undefined = nullptr;
  if (napiCheck(napi_get_undefined(env, &undefined))) {
    std::ignore = napiCheck(napi_resolve_deferred(env, deferred, undefined));
  }
}

}  // namespace tagsmith::bridge
