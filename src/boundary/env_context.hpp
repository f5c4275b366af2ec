#pragma once

#include <node_api.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "boundary/module_error.hpp"

namespace tagsmith {

// The state of one JavaScript environment (the main thread or a worker thread) that loaded the
// module. A Node-API reference may only be released on the thread of the environment that
// created it, so every environment has its own buffer release channel. When Node.js tears an
// environment down (a worker thread ends or is terminated) it frees the environment's
// thread-safe functions and, with its heap, the memory of its Buffers, whatever references
// still hold them; so everything the worker runtime posts to an environment goes through
// post(), which stops once teardown begins, and teardown waits until no task reads the
// environment's Buffers any more.
class EnvContext {
 public:
  // Held by a task for as long as it may read the bytes of this environment's Buffers.
  class BufferLease {
   public:
    BufferLease() = default;
    BufferLease(BufferLease&& other) noexcept;
    BufferLease& operator=(BufferLease&& other) noexcept;
    ~BufferLease();
    explicit operator bool() const { return context_ != nullptr; }

   private:
    friend class EnvContext;
    explicit BufferLease(EnvContext* context) : context_(context) {}
    void end();
    EnvContext* context_ = nullptr;
  };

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

  // Empty once the environment is closing: its Buffers may be freed at any moment then.
  BufferLease leaseBuffers();

  bool closing() const;

 private:
  EnvContext() = default;
  void markClosing(bool waitForLeases);
  void createReleaseChannel(napi_env env, const std::shared_ptr<EnvContext>& self);

  static void onCleanup(void* data);
  static void onReleaseChannelFinalized(napi_env env, void* data, void* hint);
  static void releaseFromChannel(napi_env env, napi_value callback, void* context, void* data);

  mutable std::mutex mutex_;
  std::condition_variable leasesEnded_;
  // Set when Node.js begins tearing the environment down (its cleanup hooks run before any of
  // its thread-safe functions or its heap is freed), at the latest when it finalizes the
  // release channel.
  bool releaseChannelClosed_ = false;
  size_t leases_ = 0;
  napi_threadsafe_function bufferReleaseChannel_ = nullptr;
};

}  // namespace tagsmith
