#include "boundary/bridge.hpp"

#include <tuple>

#include "boundary/js_values.hpp"

namespace tagsmith::bridge {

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

ModuleResult<IncomingAudioTags> argumentFromJs(napi_env env,
                                               const std::shared_ptr<EnvContext>& context,
                                               napi_value value,
                                               std::type_identity<IncomingAudioTags>) {
  return audioTagsFromJs(env, context, value);
}

ModuleResult<napi_value> valueToJs(napi_env env, ApiAudioTags&& value) {
  return audioTagsToJs(env, std::move(value));
}

ModuleResult<napi_value> valueToJs(napi_env env, Nothing&&) {
  napi_value undefined = nullptr;
  NAPI_TRY(napi_get_undefined(env, &undefined), "Failed to create napi undefined value");
  return undefined;
}

ModuleResult<napi_value> valueToJs(napi_env env, BufferHandle&& value) {
  return value.toJs(env);
}

ModuleResult<napi_value> valueToJs(napi_env env, std::optional<BufferHandle>&& value) {
  if (value) return value->toJs(env);
  napi_value null = nullptr;
  NAPI_TRY(napi_get_null(env, &null), "Failed to convert an absent value into napi null");
  return null;
}

ModuleError faultError(const std::exception_ptr& fault) {
  return ModuleError{ErrorStatus::GenericFailure,
                     runtime::faultText(fault).value_or(kFaultMessage)};
}

void settle(napi_env env, napi_deferred deferred, napi_threadsafe_function channel,
            ModuleResult<napi_value> value) {
  auto released = napiCheck(napi_release_threadsafe_function(channel, napi_tsfn_release),
                            "Failed to release the threadsafe function of the promise");
  if (!released) value = fail(std::move(released).error());
  if (value) {
    auto resolved =
        napiCheck(napi_resolve_deferred(env, deferred, *value), "Resolve deferred value failed");
    if (resolved) return;
    value = fail(std::move(resolved).error());
  }
  napi_value error = toJsError(env, value.error());
  if (error == nullptr) std::ignore = napiCheck(napi_get_undefined(env, &error));
  // A rejection that fails has nowhere left to go.
  std::ignore = napiCheck(napi_reject_deferred(env, deferred, error));
}

ModuleResult<PromiseSettler> createSettler(napi_env env, std::shared_ptr<EnvContext> context,
                                           napi_threadsafe_function_call_js completion) {
  PromiseSettler settler;
  settler.handles.context = std::move(context);
  NAPI_TRY(napi_create_promise(env, &settler.handles.deferred, &settler.promise),
           "Failed to create the promise");
  // A promise that is never returned is resolved to free its deferred: a rejection would be
  // reported as unhandled.
  auto abandon = [&](ModuleResult<void> failed) -> ModuleResult<PromiseSettler> {
    napi_value undefined = nullptr;
    if (napiCheck(napi_get_undefined(env, &undefined))) {
      std::ignore = napiCheck(napi_resolve_deferred(env, settler.handles.deferred, undefined));
    }
    return fail(std::move(failed).error());
  };
  napi_value name = nullptr;
  auto named =
      napiCheck(napi_create_string_utf8(env, "napi_resolve_deferred", NAPI_AUTO_LENGTH, &name),
                "Failed to create the async resource name of the promise");
  if (!named) return abandon(std::move(named));
  // Left referenced: a call in flight keeps the event loop alive until it settles.
  auto created = napiCheck(napi_create_threadsafe_function(
                               env, nullptr, nullptr, name, 0, 1, nullptr, nullptr,
                               settler.handles.deferred, completion, &settler.handles.channel),
                           "Failed to create the threadsafe function of the promise");
  if (!created) return abandon(std::move(created));
  return settler;
}

}  // namespace tagsmith::bridge
