#pragma once

#include <node_api.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "boundary/buffer_handle.hpp"
#include "boundary/env_context.hpp"
#include "boundary/module_error.hpp"
#include "boundary/module_state.hpp"
#include "boundary/record_values.hpp"
#include "runtime/worker_pool.hpp"

// The call bridge: every exported function converts its arguments on the JavaScript thread,
// returns a promise, runs its native function on the worker runtime and settles the promise
// back on the JavaScript thread. A native function is a plain function
//   ModuleResult<Value> name(Arguments...)
// whose arguments are std::string or FilePath (a JavaScript string), BufferHandle (a Buffer) or
// IncomingAudioTags (a tag record), and whose value is ApiAudioTags, Nothing, BufferHandle or
// std::optional<BufferHandle>; entryCallback<&name> is its Node-API callback.

namespace tagsmith {

// The value of a function that resolves with undefined.
struct Nothing {};

// A string argument naming a file the function opens. Opening or reading a file can block for
// good (a FIFO nobody writes, a dead network mount), and the teardown of an environment waits
// for every task that still reads its Buffers; so a function with a FilePath copies the bytes
// of its Buffers on the worker and lets them go before it touches the file.
struct FilePath {
  std::string text;
};

inline constexpr const char* kFaultMessage = "Panic in async function";

// What the operation task and the fault watcher hold of a call's settler.
struct SettlerHandles {
  napi_deferred deferred = nullptr;
  napi_threadsafe_function channel = nullptr;
  std::shared_ptr<EnvContext> context;
};

template <class T>
struct CompletionMessage {
  ModuleResult<T> outcome;
  napi_threadsafe_function channel;
};

// Posts the call's outcome to its JavaScript thread; when the environment is gone the message
// is freed here instead.
template <class T>
void postCompletion(const SettlerHandles& handles, ModuleResult<T> outcome) {
  auto message = std::make_unique<CompletionMessage<T>>(
      CompletionMessage<T>{std::move(outcome), handles.channel});
  if (handles.context->post(handles.channel, message.get())) (void)message.release();
}

namespace bridge {

ModuleResult<std::string> argumentFromJs(napi_env env, const std::shared_ptr<EnvContext>& context,
                                         napi_value value, std::type_identity<std::string>);
ModuleResult<FilePath> argumentFromJs(napi_env env, const std::shared_ptr<EnvContext>& context,
                                      napi_value value, std::type_identity<FilePath>);
ModuleResult<BufferHandle> argumentFromJs(napi_env env, const std::shared_ptr<EnvContext>& context,
                                          napi_value value, std::type_identity<BufferHandle>);
ModuleResult<IncomingAudioTags> argumentFromJs(napi_env env,
                                               const std::shared_ptr<EnvContext>& context,
                                               napi_value value,
                                               std::type_identity<IncomingAudioTags>);

ModuleResult<napi_value> valueToJs(napi_env env, ApiAudioTags&& value);
ModuleResult<napi_value> valueToJs(napi_env env, Nothing&& value);
ModuleResult<napi_value> valueToJs(napi_env env, BufferHandle&& value);
ModuleResult<napi_value> valueToJs(napi_env env, std::optional<BufferHandle>&& value);

ModuleError faultError(const std::exception_ptr& fault);

// Settles a call on its JavaScript thread: converts a value, releases the completion channel
// (exactly once per call, on every path), then resolves or rejects.
void settle(napi_env env, napi_deferred deferred, napi_threadsafe_function channel,
            ModuleResult<napi_value> value);

template <class T>
void completeCall(napi_env env, napi_value, void* context, void* data) {
  std::unique_ptr<CompletionMessage<T>> message(static_cast<CompletionMessage<T>*>(data));
  // Without an environment the channel is being emptied at teardown: nothing can be settled.
  if (env == nullptr || message == nullptr) return;
  ModuleResult<napi_value> value = fail(ModuleError{ErrorStatus::GenericFailure, kFaultMessage});
  try {
    if (message->outcome) {
      value = valueToJs(env, std::move(message->outcome).value());
    } else {
      value = fail(std::move(message->outcome).error());
    }
  } catch (...) {
    value = fail(faultError(std::current_exception()));
  }
  settle(env, static_cast<napi_deferred>(context), message->channel, std::move(value));
}

struct PromiseSettler {
  SettlerHandles handles;
  napi_value promise = nullptr;
};

ModuleResult<PromiseSettler> createSettler(napi_env env, std::shared_ptr<EnvContext> context,
                                           napi_threadsafe_function_call_js completion);

template <class Function>
struct NativeSignature;

template <class Value, class... Arguments>
struct NativeSignature<ModuleResult<Value> (*)(Arguments...)> {
  using ValueType = Value;
  using ArgumentTuple = std::tuple<std::decay_t<Arguments>...>;
  static constexpr size_t kArity = sizeof...(Arguments);
  static constexpr bool kReadsBuffers =
      (... || (std::is_same_v<std::decay_t<Arguments>, BufferHandle> ||
               std::is_same_v<std::decay_t<Arguments>, IncomingAudioTags>));
  static constexpr bool kOpensFiles = (... || std::is_same_v<std::decay_t<Arguments>, FilePath>);
};

// Replaces the borrowed bytes of an argument with an owned copy; the references go back for
// release at once.
inline void ownBytes(FilePath&) {}
inline void ownBytes(std::string&) {}
inline void ownBytes(BufferHandle& handle) {
  if (!handle.borrowed()) return;
  const auto bytes = handle.bytes();
  handle = BufferHandle::own(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}
inline void ownBytes(IncomingAudioTags& tags) {
  tags = IncomingAudioTags{std::move(tags).takeRecord(), std::nullopt, {}};
}

template <class First, class... Rest>
ModuleResult<std::tuple<First, Rest...>> convertEach(napi_env env,
                                                     const std::shared_ptr<EnvContext>& context,
                                                     const napi_value* argv) {
  TRY_ASSIGN(First first, argumentFromJs(env, context, argv[0], std::type_identity<First>()));
  if constexpr (sizeof...(Rest) == 0) {
    return std::tuple<First>(std::move(first));
  } else {
    TRY_ASSIGN(std::tuple<Rest...> rest, convertEach<Rest...>(env, context, argv + 1));
    return std::tuple_cat(std::tuple<First>(std::move(first)), std::move(rest));
  }
}

// Converts the arguments in order; the first failure stops the conversion, and what was
// converted before it is dropped at once, on this thread.
template <class... Arguments>
ModuleResult<std::tuple<Arguments...>> argumentsFromJs(
    napi_env env, const std::shared_ptr<EnvContext>& context, const napi_value* argv,
    std::type_identity<std::tuple<Arguments...>>) {
  if constexpr (sizeof...(Arguments) == 0) {
    return std::tuple<>();
  } else {
    return convertEach<Arguments...>(env, context, argv);
  }
}

// Both the operation task and the fault watcher post through the same channel; exactly one of
// them does, so the completion callback releases the channel exactly once.
template <class T>
struct FaultWatcher {
  SettlerHandles handles;
  void operator()(const runtime::TaskOutcome& outcome) const {
    // A cancelled task (dropped at shutdown) leaves its promise unsettled for good.
    if (outcome.end != runtime::TaskEnd::Faulted) return;
    postCompletion<T>(handles, fail(faultError(outcome.fault)));
  }
};

template <auto Native>
ModuleResult<napi_value> startCall(napi_env env, napi_callback_info info) {
  using Signature = NativeSignature<decltype(Native)>;
  using Value = typename Signature::ValueType;
  using ArgumentTuple = typename Signature::ArgumentTuple;

  std::array<napi_value, Signature::kArity == 0 ? 1 : Signature::kArity> argv{};
  size_t argc = Signature::kArity;
  NAPI_TRY(napi_get_cb_info(env, info, &argc, argv.data(), nullptr, nullptr),
           "Failed to initialize napi function call.");
  TRY_ASSIGN(std::shared_ptr<EnvContext> context, EnvContext::of(env));
  TRY_ASSIGN(ArgumentTuple arguments,
             argumentsFromJs(env, context, argv.data(), std::type_identity<ArgumentTuple>()));
  TRY_ASSIGN(PromiseSettler settler, createSettler(env, context, &completeCall<Value>));

  // The arguments are parameters of the native function, so they are dropped (and borrowed
  // Buffers handed back for release) before the completion is posted. A call whose
  // environment is torn down before it starts is dropped: nobody can receive its outcome, and
  // the environment's Buffers are about to be freed.
  auto task = [handles = settler.handles, arguments = std::move(arguments)]() mutable {
    EnvContext::BufferLease lease;
    if constexpr (Signature::kReadsBuffers) {
      lease = handles.context->leaseBuffers();
      if (!lease) return;
      if constexpr (Signature::kOpensFiles) {
        std::apply([](auto&... argument) { (ownBytes(argument), ...); }, arguments);
        lease = EnvContext::BufferLease();
      }
    } else if (handles.context->closing()) {
      return;
    }
    ModuleResult<Value> outcome = std::apply(Native, std::move(arguments));
    lease = EnvContext::BufferLease();
    postCompletion<Value>(handles, std::move(outcome));
  };
  // From here on the promise exists, so every failure settles it instead of throwing.
  std::optional<runtime::TaskHandle> spawned;
  try {
    spawned = runtimeSlot().spawn(task);
  } catch (...) {
    // Nothing was queued, so nothing else will settle the promise.
    settle(env, settler.handles.deferred, settler.handles.channel,
           fail(faultError(std::current_exception())));
    return settler.promise;
  }
  if (!spawned) {
    settle(env, settler.handles.deferred, settler.handles.channel,
           fail(ModuleError{ErrorStatus::GenericFailure, "The worker runtime has shut down"}));
    return settler.promise;
  }
  try {
    spawned->onEnd(FaultWatcher<Value>{settler.handles});
  } catch (...) {
    // Out of memory for the watcher: the task still settles the call unless it faults too.
  }
  return settler.promise;
}

}  // namespace bridge

// The Node-API callback of a native function: returns the promise, or throws synchronously when
// an argument cannot be converted.
template <auto Native>
napi_value entryCallback(napi_env env, napi_callback_info info) {
  try {
    auto promise = bridge::startCall<Native>(env, info);
    if (promise) return *promise;
    throwError(env, promise.error());
  } catch (...) {
    throwError(env, bridge::faultError(std::current_exception()));
  }
  return nullptr;
}

}  // namespace tagsmith
