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
#include "boundary/record_builder.hpp"
#include "boundary/record_reader.hpp"
#include "boundary/record_shape.hpp"
#include "runtime/worker_pool.hpp"

// The call bridge: every exported function converts its arguments on the JavaScript thread,
// returns a promise, runs its native function on the worker runtime and settles the promise
// back on the JavaScript thread. A native function is a plain function
//   ModuleResult<Value> name(Arguments...)
// whose arguments are std::string or FilePath (a JavaScript string), BufferHandle (a Buffer) or
// Incoming<Record> (an object, by the RecordShape table of Record), and whose value is a record
// type, Nothing, BufferHandle or std::optional<BufferHandle>; entryCallback<&name> is its
// Node-API callback.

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

namespace bridge {

ModuleResult<std::string> argumentFromJs(napi_env env, const std::shared_ptr<EnvContext>& context,
                                         napi_value value, std::type_identity<std::string>);
ModuleResult<FilePath> argumentFromJs(napi_env env, const std::shared_ptr<EnvContext>& context,
                                      napi_value value, std::type_identity<FilePath>);
ModuleResult<BufferHandle> argumentFromJs(napi_env env, const std::shared_ptr<EnvContext>& context,
                                          napi_value value, std::type_identity<BufferHandle>);
template <RecordType Record>
ModuleResult<Incoming<Record>> argumentFromJs(napi_env env,
                                              const std::shared_ptr<EnvContext>& context,
                                              napi_value value,
                                              std::type_identity<Incoming<Record>>) {
  return recordFromJs<Record>(env, context, value);
}

// Only an rvalue binds: a reference type is no record type.
template <RecordType Record>
ModuleResult<napi_value> valueToJs(napi_env env, EnvContext& context, Record&& value) {
  TRY_ASSIGN(napi_value builders, context.recordBuilder(env));
  return recordToJs(env, builders, value);
}
ModuleResult<napi_value> valueToJs(napi_env env, EnvContext& context, Nothing&& value);
ModuleResult<napi_value> valueToJs(napi_env env, EnvContext& context, BufferHandle&& value);
ModuleResult<napi_value> valueToJs(napi_env env, EnvContext& context,
                                   std::optional<BufferHandle>&& value);

ModuleError faultError(const std::exception_ptr& fault);

// Settles a call on its JavaScript thread: counts the call out of the environment's channel
// (exactly once per call, on every path), then resolves or rejects.
void settle(napi_env env, EnvContext& context, napi_deferred deferred,
            ModuleResult<napi_value> value);

// How many bytes of a result wait in memory until the result is handed to JavaScript.
inline size_t resultBytes(const Nothing&) {
  return 0;
}
inline size_t resultBytes(const BufferHandle& value) {
  return value.bytes().size();
}
inline size_t resultBytes(const std::optional<BufferHandle>& value) {
  return value ? value->bytes().size() : 0;
}
template <RecordType Record>
size_t resultBytes(const Record& value) {
  size_t bytes = 0;
  forEachBytes(value, [&](const std::vector<uint8_t>& data) { bytes += data.size(); });
  return bytes;
}

// Whether an argument of this type reads the caller's Buffers on the worker; an argument type
// of another boundary that does says so by a specialisation.
template <class T>
inline constexpr bool kHoldsBuffers = std::is_same_v<T, BufferHandle> || kIsIncoming<T>;

template <class Function>
struct NativeSignature;

template <class Value, class... Arguments>
struct NativeSignature<ModuleResult<Value> (*)(Arguments...)> {
  using ValueType = Value;
  using ArgumentTuple = std::tuple<std::decay_t<Arguments>...>;
  static constexpr size_t kArity = sizeof...(Arguments);
  static constexpr bool kReadsBuffers = (... || kHoldsBuffers<std::decay_t<Arguments>>);
  static constexpr bool kOpensFiles = (... || std::is_same_v<std::decay_t<Arguments>, FilePath>);
};

// Replaces the borrowed bytes of an argument with an owned copy; the references go back for
// release at once.
inline void ownBytes(FilePath&) {}
inline void ownBytes(std::string&) {}
inline void ownBytes(BufferHandle& handle) {
  if (!handle.borrowed()) return;
  const auto bytes = handle.bytes();
  handle = BufferHandle::own(FileBytes(bytes.begin(), bytes.end()));
}
template <class Record>
void ownBytes(Incoming<Record>& incoming) {
  incoming = Incoming<Record>{std::move(incoming).takeRecord(), {}};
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

// One call of a native function, from its converted arguments to its settled promise: a job on
// the worker runtime that runs the function, catches what escapes it, and then passes itself to
// its environment's inbox to be settled on the JavaScript thread. The arguments are parameters
// of the native function, so they are dropped (and borrowed Buffers handed back for release)
// before the outcome is queued.
template <auto Native>
class Call final : public PendingCall {
  using Signature = NativeSignature<decltype(Native)>;
  using Value = typename Signature::ValueType;
  using ArgumentTuple = typename Signature::ArgumentTuple;

 public:
  Call(std::shared_ptr<EnvContext> context, ArgumentTuple arguments)
      : PendingCall(std::move(context)), arguments_(std::move(arguments)) {}

  void promise(napi_deferred deferred) { deferred_ = deferred; }

  void run(std::unique_ptr<runtime::Job> self) override {
    // `self` is this call.
    std::unique_ptr<Call> call(static_cast<Call*>(self.release()));
    try {
      if (!execute()) return;
    } catch (...) {
      outcome_.emplace(fail(faultError(std::current_exception())));
    }
    const size_t bytes = *outcome_ ? resultBytes(outcome_->value()) : 0;
    const std::shared_ptr<EnvContext> context = context_;
    context->deliver(std::move(call), bytes);
  }

  void settle(napi_env env) override {
    ModuleResult<napi_value> value = fail(ModuleError{ErrorStatus::GenericFailure, kFaultMessage});
    try {
      if (outcome_ && *outcome_) {
        value = valueToJs(env, *context_, std::move(*outcome_).value());
      } else if (outcome_) {
        value = fail(std::move(*outcome_).error());
      }
    } catch (...) {
      value = fail(faultError(std::current_exception()));
    }
    outcome_.reset();
    bridge::settle(env, *context_, deferred_, std::move(value));
  }

  // Settles at once, on the JavaScript thread, a call that could not be queued.
  void settleNow(napi_env env, ModuleError error) {
    outcome_.emplace(fail(std::move(error)));
    settle(env);
  }

 private:
  // False when the call was dropped unrun: its environment is torn down, nobody can receive
  // its outcome, and the environment's Buffers are about to be freed.
  bool execute() {
    EnvContext::BufferLease lease;
    if constexpr (Signature::kReadsBuffers) {
      lease = context_->leaseBuffers();
      if (!lease) return false;
      if constexpr (Signature::kOpensFiles) {
        std::apply([](auto&... argument) { (ownBytes(argument), ...); }, arguments_);
        lease = EnvContext::BufferLease();
      }
    } else if (context_->closing()) {
      return false;
    }
    outcome_.emplace(std::apply(Native, std::move(arguments_)));
    return true;
  }

  napi_deferred deferred_ = nullptr;
  ArgumentTuple arguments_;
  std::optional<ModuleResult<Value>> outcome_;
};

// A promise that is never returned is resolved to free its deferred: a rejection would be
// reported as unhandled.
void abandonPromise(napi_env env, napi_deferred deferred);

template <auto Native>
ModuleResult<napi_value> startCall(napi_env env, napi_callback_info info) {
  using Signature = NativeSignature<decltype(Native)>;
  using ArgumentTuple = typename Signature::ArgumentTuple;

  std::array<napi_value, Signature::kArity == 0 ? 1 : Signature::kArity> argv{};
  size_t argc = Signature::kArity;
  NAPI_TRY(napi_get_cb_info(env, info, &argc, argv.data(), nullptr, nullptr),
           "Failed to initialize napi function call.");
  TRY_ASSIGN(std::shared_ptr<EnvContext> context, EnvContext::of(env));
  TRY_ASSIGN(ArgumentTuple arguments,
             argumentsFromJs(env, context, argv.data(), std::type_identity<ArgumentTuple>()));
  auto call = std::make_unique<Call<Native>>(context, std::move(arguments));

  napi_deferred deferred = nullptr;
  napi_value promise = nullptr;
  NAPI_TRY(napi_create_promise(env, &deferred, &promise), "Failed to create the promise");
  if (auto started = context->callStarted(env); !started) {
    abandonPromise(env, deferred);
    return fail(std::move(started).error());
  }
  call->promise(deferred);

  // From here on the promise exists, so every failure settles it instead of throwing.
  Call<Native>* const raw = call.get();
  std::unique_ptr<runtime::Job> refused;
  try {
    refused = runtimeSlot().submit(std::move(call));
  } catch (...) {
    // Nothing was queued, so nothing else will settle the promise. The call went with the
    // exception (submit owned it), so the promise is settled from what is left here.
    settle(env, *context, deferred, fail(faultError(std::current_exception())));
    return promise;
  }
  if (refused) {
    raw->settleNow(env,
                   ModuleError{ErrorStatus::GenericFailure, "The worker runtime has shut down"});
  }
  return promise;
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
