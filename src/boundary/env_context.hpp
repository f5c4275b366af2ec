#pragma once

#include <node_api.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <unordered_set>

#include "boundary/inbox.hpp"
#include "boundary/kept_value.hpp"
#include "boundary/loop_spin.hpp"
#include "boundary/module_error.hpp"
#include "boundary/property_keys.hpp"
#include "boundary/result_budget.hpp"
#include "boundary/teardown_gate.hpp"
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
//
// The parts, each usable alone: the inbox (Inbox, AtomicStack), the bound on undelivered result
// bytes (ResultBudget), the closing flag with the leases and queuing workers a teardown waits
// for (TeardownGate), and the values kept per environment (KeptValue). This class ties them to
// the environment's channel and its cleanup.
class EnvContext {
 public:
  // Held by a task for as long as it may read the bytes of this environment's Buffers.
  using BufferLease = TeardownGate::Pass;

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
  BufferLease leaseBuffers() { return gate_.leaseBuffers(); }

  bool closing() const { return gate_.closing(); }

  // Any thread: how many calls of the environment exist, from their start to their end.
  void callCreated() { calls_.fetch_add(1); }
  void callEnded();

  // The property names of the records, created once per environment.
  ModuleResult<PropertyKeys> propertyKeys(napi_env env);

  // The function that builds result records, compiled once per environment.
  ModuleResult<napi_value> recordBuilder(napi_env env);

  // How many result bytes may wait undelivered before a large result waits to be queued.
  static constexpr size_t kUndeliveredLimit = ResultBudget::kDefaultLimit;

 private:
  // A reference a worker let go of, waiting in the inbox.
  struct Release {
    napi_ref reference;
    Release* next;
  };

  EnvContext() = default;
  // `env` is null when the environment can no longer be used.
  void markClosing(napi_env env, bool waitForLeases);
  void createChannel(napi_env env, const std::shared_ptr<EnvContext>& self);
  void drain(napi_env env);
  // Frees a list of calls that will never be settled.
  static void dropCalls(PendingCall* first);
  // Frees the references queued for release without releasing them.
  void dropReleases();
  // Once a torn-down environment's last call has ended, the heap memory its calls used is
  // handed back to the system: the calls ran on many threads, and the allocator would keep
  // what each thread freed for that thread.
  static void giveBackMemory();

  static void onCleanup(void* data);
  static void onChannelFinalized(napi_env env, void* data, void* hint);
  static void onChannel(napi_env env, napi_value callback, void* context, void* data);

  // Any thread: makes sure the channel will run.
  void signal();

  TeardownGate gate_;
  ResultBudget budget_;
  std::atomic<size_t> calls_{0};
  napi_threadsafe_function channel_ = nullptr;

  // The inbox: finished calls, taken oldest first by the JavaScript thread, and references to
  // release, taken oldest first too.
  Inbox<PendingCall, &PendingCall::next_> finished_;
  AtomicStack<Release, &Release::next> released_;
  std::atomic<bool> signalled_{false};

  // JavaScript thread only: the references calls still hold.
  std::unordered_set<napi_ref> liveReferences_;
  napi_env env_ = nullptr;
  size_t inFlight_ = 0;
  std::unique_ptr<LoopSpin> spin_;
  KeptValue keys_;
  KeptValue recordBuilder_;
};

// True once the process has begun to exit: a worker no longer waits for a JavaScript thread.
bool processExiting();
void markProcessExiting();

}  // namespace tagsmith
