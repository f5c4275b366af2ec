#pragma once

#include <node_api.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <semaphore>
#include <unordered_set>
#include <vector>

#include "boundary/loop_spin.hpp"
#include "boundary/module_error.hpp"
#include "boundary/property_keys.hpp"
#include "runtime/worker_pool.hpp"

namespace tagsmith {

class EnvContext;

// A call in flight: a job on the worker runtime that, once run, goes to its environment's inbox
// and is settled there on the JavaScript thread.
class PendingCall : public runtime::Job {
 public:
  explicit PendingCall(std::shared_ptr<EnvContext> context);
  // Wherever the call ends (settled, dropped with its environment, cancelled at shutdown),
  // its environment counts it out after everything it held is freed.
  ~PendingCall() override;

  // On the JavaScript thread: resolves or rejects the promise with the outcome.
  virtual void settle(napi_env env) = 0;

 protected:
  const std::shared_ptr<EnvContext> context_;

 private:
  friend class EnvContext;
  PendingCall* next_ = nullptr;
  size_t queuedBytes_ = 0;
};

// The state of one JavaScript environment (the main thread or a worker thread) that loaded the
// module.
//
// Everything the worker runtime hands back to the environment goes through its inbox and one
// thread-safe function, the environment's channel: finished calls to settle and Buffer
// references to release (a Node-API reference may only be released on the thread of the
// environment that created it). Workers push onto the inbox without a lock and wake the channel
// only when it is not already due to run; a run of the channel on the JavaScript thread takes the
// whole inbox and settles one call. The JavaScript thread never waits for a worker: a lock that
// a worker holds can cost it a sleep and a wake-up, longer than most reads take. The channel is
// referenced while a call of the environment is in flight, so a pending call keeps the process
// alive and an idle module does not.
//
// When Node.js tears an environment down (a worker thread ends or is terminated) it frees the
// environment's thread-safe functions and, with its heap, the memory of its Buffers, whatever
// references still hold them; so the inbox stops taking anything once teardown begins,
// teardown frees what it still holds, and teardown waits until no task reads the
// environment's Buffers, and no worker is queuing into the inbox, any more.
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

  ~EnvContext();

  // Creates the state of `env`, keeps it alive for as long as the environment lives and
  // creates its channel. A failure to create the channel is thrown into JavaScript and leaves a
  // state without one (its calls then fail at once).
  static ModuleResult<std::shared_ptr<EnvContext>> install(napi_env env);
  // The state installed for `env`.
  static ModuleResult<std::shared_ptr<EnvContext>> of(napi_env env);

  // JavaScript thread: a call starts, or a call has been settled. The channel is referenced
  // while any call is in flight.
  ModuleResult<void> callStarted(napi_env env);
  ModuleResult<void> callSettled(napi_env env);

  // Worker: queues a run call to be settled on the JavaScript thread. While more than a set
  // amount of result bytes waits undelivered, a call holding a large result waits here first,
  // so that results cannot pile up faster than the JavaScript thread takes them. Once the
  // environment is closing the call is dropped here instead.
  void deliver(std::unique_ptr<PendingCall> call, size_t resultBytes);

  // JavaScript thread: a strong reference to a Buffer of this environment was taken. Those that
  // calls still hold when the environment closes are deleted by its cleanup.
  void trackReference(napi_ref reference);
  // Releases a strong reference to a Buffer of this environment: at once on its JavaScript
  // thread, otherwise through the inbox. Nothing to do once the environment is closing.
  void releaseReference(napi_env env, napi_ref reference);

  // Empty once the environment is closing: its Buffers may be freed at any moment then.
  BufferLease leaseBuffers();

  bool closing() const { return closing_.load(); }

  // Any thread: how many calls of the environment exist, from their start to their end.
  void callCreated() { calls_.fetch_add(1); }
  void callEnded();

  // The property names of the records, created once per environment.
  ModuleResult<PropertyKeys> propertyKeys(napi_env env);

  // The function that builds result records, compiled once per environment.
  ModuleResult<napi_value> recordBuilder(napi_env env);

  // How many result bytes may wait undelivered before a large result waits to be queued.
  static constexpr size_t kUndeliveredLimit = size_t{64} << 20;

 private:
  // A worker queuing into the inbox, from its check that the environment is not closing to
  // the end of its wake-up of the channel; false when it is closing.
  class Queuing {
   public:
    explicit Queuing(EnvContext& context);
    ~Queuing();
    Queuing(const Queuing&) = delete;
    Queuing& operator=(const Queuing&) = delete;
    explicit operator bool() const { return open_; }

   private:
    EnvContext& context_;
    bool open_;
  };

  // A reference a worker let go of, waiting in the inbox.
  struct Release {
    napi_ref reference;
    Release* next;
  };

  EnvContext() = default;
  // `env` is null when the environment can no longer be used.
  void markClosing(napi_env env, bool waitForLeases);
  void createChannel(napi_env env, const std::shared_ptr<EnvContext>& self);
  // The value `slot` refers to, made by `create` the first time.
  ModuleResult<napi_value> kept(napi_env env, napi_ref& slot,
                                ModuleResult<napi_value> (*create)(napi_env));
  void drain(napi_env env);
  // Frees a list of calls that will never be settled.
  static void dropCalls(PendingCall* first);
  // Takes what workers pushed onto the inbox: calls behind those taken before, oldest first;
  // references returned oldest first too.
  void takeFinished();
  Release* takeReleased();
  // Once a torn-down environment's last call has ended, the heap memory its calls used is
  // handed back to the system: the calls ran on many threads, and the allocator would keep
  // what each thread freed for that thread.
  static void giveBackMemory();

  static void onCleanup(void* data);
  static void onChannelFinalized(napi_env env, void* data, void* hint);
  static void onChannel(napi_env env, napi_value callback, void* context, void* data);

  // Any thread: makes sure the channel will run.
  void signal();
  // Whether `bytes` more result bytes may wait undelivered now; a worker waits until they may,
  // or the environment closes.
  bool roomFor(size_t bytes) const;
  void waitForRoom(size_t bytes);
  void wakeRoomWaiters();
  // Wakes what waits for the count of leases or of queuing workers to reach zero.
  void wakeTeardown();

  mutable std::mutex mutex_;
  std::condition_variable teardownWaits_;
  // Set when Node.js begins tearing the environment down (its cleanup hooks run before its heap
  // is freed), at the latest when it finalizes the channel.
  std::atomic<bool> closing_{false};
  std::atomic<size_t> leases_{0};
  std::atomic<size_t> queuing_{0};
  std::atomic<size_t> calls_{0};
  napi_threadsafe_function channel_ = nullptr;

  // The inbox: finished calls and references to release, each pushed by workers newest first.
  std::atomic<PendingCall*> finished_{nullptr};
  std::atomic<Release*> released_{nullptr};
  std::atomic<bool> signalled_{false};
  std::atomic<size_t> queuedBytes_{0};
  std::atomic<size_t> waitingForRoom_{0};
  // Released once for each worker waiting for room when results are settled or the environment
  // closes. Releasing never blocks the JavaScript thread, where waking the waiters of a condition
  // variable can wait until all of them have run; a token nobody takes wakes a later wait for
  // nothing, and that wait checks again.
  std::counting_semaphore<> roomMade_{0};

  // JavaScript thread only: the calls taken from the inbox and not yet settled, oldest first,
  // and the references calls still hold.
  PendingCall* firstTaken_ = nullptr;
  PendingCall* lastTaken_ = nullptr;
  std::unordered_set<napi_ref> liveReferences_;
  napi_env env_ = nullptr;
  size_t inFlight_ = 0;
  std::unique_ptr<LoopSpin> spin_;
  napi_ref keys_ = nullptr;
  napi_ref recordBuilder_ = nullptr;
};

// True once the process has begun to exit: a worker no longer waits for a JavaScript thread.
bool processExiting();
void markProcessExiting();

}  // namespace tagsmith
