#include "boundary/env_context.hpp"

#include <tuple>
#include <utility>

#include "boundary/external_bytes.hpp"
#include "boundary/module_state.hpp"
#include "boundary/record_builder.hpp"
#include "engine/platform/platform.hpp"

namespace tagsmith {

namespace {

using SharedContext = std::shared_ptr<EnvContext>;

std::atomic<bool> exiting{false};

// Unref, then delete whatever the count and the outcome of the unref; both failures are
// thrown, and the first one thrown is the one JavaScript sees.
void releaseOnJsThread(napi_env env, napi_ref reference, const char* unrefMessage,
                       const char* deleteMessage) {
  uint32_t remaining = 0;
  auto unref = napiCheck(napi_reference_unref(env, reference, &remaining), unrefMessage);
  auto deleted = napiCheck(napi_delete_reference(env, reference), deleteMessage);
  if (!unref) throwError(env, unref.error());
  if (!deleted) throwError(env, deleted.error());
}

napi_value doNothing(napi_env, napi_callback_info) {
  return nullptr;
}

void deleteSharedContext(napi_env, void* data, void*) {
  delete static_cast<SharedContext*>(data);
}

}  // namespace

PendingCall::PendingCall(std::shared_ptr<EnvContext> context) : context_(std::move(context)) {
  context_->callCreated();
}

PendingCall::~PendingCall() {
  context_->callEnded();
}

bool processExiting() {
  return exiting.load();
}

void markProcessExiting() {
  exiting.store(true);
}

EnvContext::~EnvContext() {
  finished_.collect();
  dropCalls(finished_.takeCollected());
  dropReleases();
}

void EnvContext::callEnded() {
  if (calls_.fetch_sub(1) == 1 && closing()) giveBackMemory();
}

void EnvContext::giveBackMemory() {
  platform::giveFreeMemoryBack();
}

void EnvContext::dropCalls(PendingCall* first) {
  while (first != nullptr) {
    std::unique_ptr<PendingCall> call(first);
    first = std::exchange(call->next_, nullptr);
  }
}

void EnvContext::dropReleases() {
  for (Release* release = released_.takeOldestFirst().first; release != nullptr;)
    delete std::exchange(release, release->next);
}

ModuleResult<std::shared_ptr<EnvContext>> EnvContext::install(napi_env env) {
  SharedContext context(new EnvContext());
  context->env_ = env;

  auto* instanceOwner = new SharedContext(context);
  auto stored = napiCheck(napi_set_instance_data(env, instanceOwner, deleteSharedContext, nullptr),
                          "Failed to store the module state of the environment");
  if (!stored) {
    delete instanceOwner;
    return fail(std::move(stored).error());
  }
  auto* hookOwner = new SharedContext(context);
  auto hooked = napiCheck(napi_add_env_cleanup_hook(env, &EnvContext::onCleanup, hookOwner),
                          "Failed to add the cleanup hook of the environment");
  if (!hooked) {
    delete hookOwner;
    return fail(std::move(hooked).error());
  }
  context->createChannel(env, context);
  context->spin_ = std::make_unique<LoopSpin>(env);
  return context;
}

ModuleResult<std::shared_ptr<EnvContext>> EnvContext::of(napi_env env) {
  void* data = nullptr;
  NAPI_TRY(napi_get_instance_data(env, &data), "Failed to get the module state of the environment");
  if (data == nullptr) {
    return fail(ModuleError{ErrorStatus::GenericFailure,
                            "The module is not initialized in this environment"});
  }
  return *static_cast<SharedContext*>(data);
}

void EnvContext::createChannel(napi_env env, const std::shared_ptr<EnvContext>& self) {
  // Each failure is thrown and the registration goes on; only the first thrown survives.
  napi_value function = nullptr;
  auto created = napiCheck(napi_create_function(env, "custom_gc", 9, doNothing, nullptr, &function),
                           "Create Custom GC Function in napi_register_module_v1 failed");
  if (!created) throwError(env, created.error());

  napi_value name = nullptr;
  auto named = napiCheck(napi_create_string_utf8(env, "CustomGC", 8, &name),
                         "Create async resource string in napi_register_module_v1");
  if (!named) throwError(env, named.error());

  auto* finalizeOwner = new SharedContext(self);
  napi_threadsafe_function channel = nullptr;
  auto made = napiCheck(
      napi_create_threadsafe_function(env, function, nullptr, name, 0, 1, finalizeOwner,
                                      &EnvContext::onChannelFinalized, this, &EnvContext::onChannel,
                                      &channel),
      "Create threadsafe function of the buffer release channel in napi_register_module_v1 "
      "failed");
  if (!made) {
    delete finalizeOwner;
    throwError(env, made.error());
    return;
  }
  // Referenced only while calls are in flight.
  auto unreferenced = napiCheck(
      napi_unref_threadsafe_function(env, channel),
      "Unref threadsafe function of the buffer release channel in napi_register_module_v1 failed");
  if (!unreferenced) throwError(env, unreferenced.error());
  channel_ = channel;
}

ModuleResult<void> EnvContext::callStarted(napi_env env) {
  if (channel_ == nullptr) {
    return fail(ModuleError{ErrorStatus::GenericFailure,
                            "The completion channel of this environment could not be created"});
  }
  if (inFlight_ == 0) {
    NAPI_TRY(napi_ref_threadsafe_function(env, channel_),
             "Failed to reference the completion channel of the environment");
  }
  ++inFlight_;
  if (spin_) spin_->extend();
  return {};
}

ModuleResult<void> EnvContext::callSettled(napi_env env) {
  if (inFlight_ == 0 || --inFlight_ > 0) return {};
  if (spin_) spin_->stop();
  NAPI_TRY(napi_unref_threadsafe_function(env, channel_),
           "Failed to release the completion channel of the promise");
  return {};
}

void EnvContext::signal() {
  if (channel_ == nullptr || signalled_.exchange(true)) return;
  // The queue is unbounded, so a blocking call never waits. A closing channel is the
  // environment going away, and what the inbox holds goes with it.
  if (napi_call_threadsafe_function(channel_, nullptr, napi_tsfn_blocking) != napi_ok) {
    signalled_.store(false);
  }
}

void EnvContext::deliver(std::unique_ptr<PendingCall> call, size_t resultBytes) {
  // The exit of the process never waits for a JavaScript thread that no longer runs.
  if (resultBytes > 0)
    budget_.waitForRoom(resultBytes, [this] { return closing() || processExiting(); });
  const TeardownGate::Pass queuing = gate_.enterInbox();
  if (!queuing) return;  // the call is dropped, and what its outcome holds freed, here
  call->queuedBytes_ = resultBytes;
  budget_.queued(resultBytes);
  finished_.push(call.release());
  signal();
}

void EnvContext::trackReference(napi_ref reference) {
  liveReferences_.insert(reference);
}

void EnvContext::releaseReference(napi_env env, napi_ref reference) {
  if (reference == nullptr) return;
  if (isJsThread()) {
    // Gone from the set: the environment's cleanup deleted it.
    if (closing() || liveReferences_.erase(reference) == 0) return;
    releaseOnJsThread(env, reference, "Failed to unref Buffer reference in drop",
                      "Failed to delete Buffer reference in drop");
    return;
  }
  // Once the environment is closing its cleanup deletes every reference still live.
  const TeardownGate::Pass queuing = gate_.enterInbox();
  if (!queuing || channel_ == nullptr) return;
  auto* const release = new (std::nothrow) Release{reference, nullptr};
  if (release == nullptr)
    fatalError("releaseReference", "Failed to queue a Buffer reference for release");
  // No wake-up of its own: a reference is dropped on a worker only while its call runs, and the
  // call's outcome, queued after it, wakes the channel.
  released_.push(release);
}

void EnvContext::drain(napi_env env) {
  // Cleared before the inbox is taken: whatever a worker queues after this wakes the channel
  // again.
  signalled_.store(false);
  finished_.collect();
  // References first: the calls that queued them no longer use them.
  for (Release* release = released_.takeOldestFirst().first; release != nullptr;) {
    const std::unique_ptr<Release> taken(std::exchange(release, release->next));
    if (liveReferences_.erase(taken->reference) == 0) continue;
    releaseOnJsThread(env, taken->reference, "Failed to unref Buffer reference in Custom GC",
                      "Failed to delete Buffer reference in Custom GC");
  }
  // More results are likely soon while calls are still in flight.
  if (spin_ && inFlight_ > 0) spin_->extend();
  // One call per dispatch of the channel, and the channel signalled again for the next: each
  // dispatch runs in a callback scope of its own, whose end runs the promise reactions, so a
  // caller's next call is started, and runs on the pool, while the results behind it wait; and
  // the channel lets the event loop run between runs of its dispatches, so a long queue of
  // results does not hold it for the whole queue.
  std::unique_ptr<PendingCall> call(finished_.pop());
  if (!call) return;
  if (!finished_.empty()) signal();
  const size_t settledBytes = call->queuedBytes_;
  napi_handle_scope scope = nullptr;
  const bool scoped = napi_open_handle_scope(env, &scope) == napi_ok;
  call->settle(env);
  if (scoped) std::ignore = napi_close_handle_scope(env, scope);
  call.reset();
  budget_.delivered(settledBytes);
}

ModuleResult<PropertyKeys> EnvContext::propertyKeys(napi_env env) {
  TRY_ASSIGN(napi_value names, keys_.get(env, createKeyNames));
  return PropertyKeys(env, names);
}

ModuleResult<napi_value> EnvContext::recordBuilder(napi_env env) {
  return recordBuilder_.get(env, createRecordBuilder);
}

void EnvContext::markClosing(napi_env env, bool waitForLeases) {
  gate_.beginClosing();
  budget_.wakeWaiters();
  // No task waits for this thread, so waiting here cannot deadlock: a leased task only reads
  // memory and ends soon, and a queuing worker only pushes onto the inbox and wakes the
  // channel, which never blocks.
  gate_.waitForPasses(waitForLeases);
  // Nothing is queued any more.
  finished_.collect();
  PendingCall* const undelivered = finished_.takeCollected();
  budget_.clear();
  // A reference in the inbox is still live: it is deleted with the others.
  dropReleases();
  std::unordered_set<napi_ref> live;
  live.swap(liveReferences_);
  // The environment can still delete its references while it closes, also those that calls
  // still queued or running would drop later.
  if (env != nullptr) {
    for (napi_ref reference : live) std::ignore = napi_delete_reference(env, reference);
    keys_.drop(env);
    recordBuilder_.drop(env);
    ExternalBytes::reclaim(env);
  }
  // Their promises can no longer be settled; what their outcomes hold is freed now.
  if (undelivered == nullptr && waitForLeases && calls_.load() == 0) {
    giveBackMemory();
  }
  dropCalls(undelivered);
}

void EnvContext::onCleanup(void* data) {
  auto* owner = static_cast<SharedContext*>(data);
  (*owner)->markClosing((*owner)->env_, true);
  delete owner;
}

void EnvContext::onChannelFinalized(napi_env env, void* data, void*) {
  auto* owner = static_cast<SharedContext*>(data);
  (*owner)->markClosing(env, false);
  delete owner;
}

void EnvContext::onChannel(napi_env env, napi_value, void* context, void*) {
  // A null environment means the channel is being emptied at teardown: the cleanup frees what
  // the inbox holds.
  if (env == nullptr || context == nullptr || !isJsThread()) return;
  static_cast<EnvContext*>(context)->drain(env);
}

}  // namespace tagsmith
