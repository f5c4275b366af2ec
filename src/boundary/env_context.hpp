#pragma once

#include <node_api.h>

#include <memory>
#include <shared_mutex>

#include "boundary/module_error.hpp"

namespace tagsmith {

// The state of one JavaScript environment (the main thread or a worker thread) that loaded the
// module. A Node-API reference may only be released on the thread of the environment that
// created it, so every environment has its own buffer release channel, and everything the
// worker runtime posts to an environment goes through post(): once Node.js begins tearing the
// environment down its thread-safe functions are about to be freed, and nothing more is posted.
class EnvContext {
 public:
  // Creates the state of `env`, keeps it alive for as long as the environment lives and
  // creates its release channel. A failure to create the channel is thrown into JavaScript and
  // leaves a state without one (references dropped on a worker are then abandoned).
  static ModuleResult<std::shared_ptr<EnvContext>> install(napi_env env);
  // The state installed for `env`.
  static ModuleResult<std::shared_ptr<EnvContext>> of(napi_env env);

  // Posts `data` through `channel` unless the environment is closing; false when nothing was
  // posted (the caller still owns `data`).
  bool post(napi_threadsafe_function channel, void* data);

  // Releases a strong reference to a Buffer of this environment: at once on its JavaScript
  // thread, otherwise through the release channel. Abandoned once the environment is closing.
  void releaseReference(napi_env env, napi_ref reference);

  bool closing() const;

 private:
  EnvContext() = default;
  void markClosing();
  void createReleaseChannel(napi_env env, const std::shared_ptr<EnvContext>& self);

  static void onCleanup(void* data);
  static void onReleaseChannelFinalized(napi_env env, void* data, void* hint);
  static void releaseFromChannel(napi_env env, napi_value callback, void* context, void* data);

  mutable std::shared_mutex mutex_;
  // Set when Node.js begins tearing the environment down (its cleanup hooks run before any of
  // its thread-safe functions is freed), at the latest when it finalizes the release channel.
  bool releaseChannelClosed_ = false;
  napi_threadsafe_function bufferReleaseChannel_ = nullptr;
};

}  // namespace tagsmith
