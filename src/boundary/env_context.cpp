#include "boundary/env_context.hpp"

#include <malloc.h>

#include <chrono>
#include <mutex>
#include <tuple>
#include <utility>

#include "boundary/external_bytes.hpp"
#include "boundary/module_state.hpp"
#include "boundary/record_builder.hpp"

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

// The inbox's stacks: any thread pushes a node, one thread takes the whole stack.
template <class Node, Node* Node::*next>
void push(std::atomic<Node*>& top, Node* node) {
  node->*next = top.load(std::memory_order_relaxed);
  while (!top.compare_exchange_weak(node->*next, node, std::memory_order_release,
                                    std::memory_order_relaxed)) {
  }
}

// Takes the whole stack, its nodes in the order they were pushed: the oldest, linked on to the
// newest.
template <class Node, Node* Node::*next>
std::pair<Node*, Node*> takeOldestFirst(std::atomic<Node*>& top) {
  Node* const newest = top.exchange(nullptr, std::memory_order_acquire);
  Node* oldest = nullptr;
  for (Node* node = newest; node != nullptr;)
    oldest = std::exchange(node, std::exchange(node->*next, oldest));
  return {oldest, newest};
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
  takeFinished();
  dropCalls(std::exchange(firstTaken_, nullptr));
  for (Release* release = takeReleased(); release != nullptr;)
    delete std::exchange(release, release->next);
}

void EnvContext::callEnded() {
  if (calls_.fetch_sub(1) == 1 && closing_.load()) giveBackMemory();
}

void EnvContext::giveBackMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

void EnvContext::dropCalls(PendingCall* first) {
  while (first != nullptr) {
    std::unique_ptr<PendingCall> call(first);
    first = std::exchange(call->next_, nullptr);
  }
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

  std::lock_guard lock(mutex_);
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

EnvContext::Queuing::Queuing(EnvContext& context) : context_(context) {
  // Counted before the check, as the teardown marks the environment closing before it waits
  // for the count: either this sees it closing, or the teardown waits for this.
  context_.queuing_.fetch_add(1);
  open_ = !context_.closing_.load();
}

EnvContext::Queuing::~Queuing() {
  if (context_.queuing_.fetch_sub(1) == 1 && context_.closing_.load()) context_.wakeTeardown();
}

void EnvContext::wakeTeardown() {
  // The lock orders the wake-up after the teardown's check of the counts.
  { std::lock_guard lock(mutex_); }
  teardownWaits_.notify_all();
}

void EnvContext::signal() {
  if (channel_ == nullptr || signalled_.exchange(true)) return;
  // The queue is unbounded, so a blocking call never waits. A closing channel is the
  // environment going away, and what the inbox holds goes with it.
  if (napi_call_threadsafe_function(channel_, nullptr, napi_tsfn_blocking) != napi_ok) {
    signalled_.store(false);
  }
}

bool EnvContext::roomFor(size_t bytes) const {
  // One result always gets through, however large.
  const size_t queued = queuedBytes_.load();
  return queued == 0 || queued + bytes <= kUndeliveredLimit;
}

void EnvContext::waitForRoom(size_t bytes) {
  // Counted before the check: the JavaScript thread lowers the queued bytes before it reads the
  // count, so either this sees the room or that thread sees this waiter and releases a token.
  waitingForRoom_.fetch_add(1);
  // The exit of the process never waits for a JavaScript thread that no longer runs.
  while (!closing_.load() && !roomFor(bytes) && !processExiting()) {
    (void)roomMade_.try_acquire_for(std::chrono::milliseconds(50));
  }
  waitingForRoom_.fetch_sub(1);
}

void EnvContext::wakeRoomWaiters() {
  const size_t waiting = waitingForRoom_.load();
  if (waiting > 0) roomMade_.release(std::ptrdiff_t(waiting));
}

void EnvContext::deliver(std::unique_ptr<PendingCall> call, size_t resultBytes) {
  if (resultBytes > 0 && !roomFor(resultBytes)) waitForRoom(resultBytes);
  const Queuing queuing(*this);
  if (!queuing) return;  // the call is dropped, and what its outcome holds freed, here
  call->queuedBytes_ = resultBytes;
  queuedBytes_.fetch_add(resultBytes);
  push<PendingCall, &PendingCall::next_>(finished_, call.release());
  signal();
}

void EnvContext::trackReference(napi_ref reference) {
  liveReferences_.insert(reference);
}

void EnvContext::releaseReference(napi_env env, napi_ref reference) {
  if (reference == nullptr) return;
  if (isJsThread()) {
    // Gone from the set: the environment's cleanup deleted it.
    if (closing_.load() || liveReferences_.erase(reference) == 0) return;
    releaseOnJsThread(env, reference, "Failed to unref Buffer reference in drop",
                      "Failed to delete Buffer reference in drop");
    return;
  }
  // Once the environment is closing its cleanup deletes every reference still live.
  const Queuing queuing(*this);
  if (!queuing || channel_ == nullptr) return;
  auto* const release = new (std::nothrow) Release{reference, nullptr};
  if (release == nullptr)
    fatalError("releaseReference", "Failed to queue a Buffer reference for release");
  // No wake-up of its own: a reference is dropped on a worker only while its call runs, and the
  // call's outcome, queued after it, wakes the channel.
  push<Release, &Release::next>(released_, release);
}

void EnvContext::takeFinished() {
  const auto [oldest, newest] = takeOldestFirst<PendingCall, &PendingCall::next_>(finished_);
  if (oldest == nullptr) return;
  if (lastTaken_ == nullptr) {
    firstTaken_ = oldest;
  } else {
    lastTaken_->next_ = oldest;
  }
  lastTaken_ = newest;
}

EnvContext::Release* EnvContext::takeReleased() {
  return takeOldestFirst<Release, &Release::next>(released_).first;
}

void EnvContext::drain(napi_env env) {
  // Cleared before the inbox is taken: whatever a worker queues after this wakes the channel
  // again.
  signalled_.store(false);
  takeFinished();
  // References first: the calls that queued them no longer use them.
  for (Release* release = takeReleased(); release != nullptr;) {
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
  PendingCall* const first = firstTaken_;
  if (first == nullptr) return;
  firstTaken_ = std::exchange(first->next_, nullptr);
  if (firstTaken_ == nullptr) {
    lastTaken_ = nullptr;
  } else {
    signal();
  }
  std::unique_ptr<PendingCall> call(first);
  const size_t settledBytes = call->queuedBytes_;
  napi_handle_scope scope = nullptr;
  const bool scoped = napi_open_handle_scope(env, &scope) == napi_ok;
  call->settle(env);
  if (scoped) std::ignore = napi_close_handle_scope(env, scope);
  call.reset();
  if (settledBytes > 0) {
    queuedBytes_.fetch_sub(settledBytes);
    wakeRoomWaiters();
  }
}

ModuleResult<napi_value> EnvContext::kept(napi_env env, napi_ref& slot,
                                          ModuleResult<napi_value> (*create)(napi_env)) {
  napi_value value = nullptr;
  if (slot != nullptr) {
    NAPI_TRY(napi_get_reference_value(env, slot, &value), "Failed to get a kept value");
  }
  if (value == nullptr) {
    TRY_ASSIGN(value, create(env));
    napi_ref reference = nullptr;
    NAPI_TRY(napi_create_reference(env, value, 1, &reference), "Failed to keep a value");
    if (slot != nullptr) std::ignore = napi_delete_reference(env, slot);
    slot = reference;
  }
  return value;
}

ModuleResult<PropertyKeys> EnvContext::propertyKeys(napi_env env) {
  TRY_ASSIGN(napi_value names, kept(env, keys_, createKeyNames));
  return PropertyKeys(env, names);
}

ModuleResult<napi_value> EnvContext::recordBuilder(napi_env env) {
  return kept(env, recordBuilder_, createRecordBuilder);
}

EnvContext::BufferLease EnvContext::leaseBuffers() {
  leases_.fetch_add(1);
  if (closing_.load()) {
    BufferLease(this).end();
    return BufferLease();
  }
  return BufferLease(this);
}

EnvContext::BufferLease::BufferLease(BufferLease&& other) noexcept
    : context_(std::exchange(other.context_, nullptr)) {}

EnvContext::BufferLease& EnvContext::BufferLease::operator=(BufferLease&& other) noexcept {
  if (this != &other) {
    end();
    context_ = std::exchange(other.context_, nullptr);
  }
  return *this;
}

EnvContext::BufferLease::~BufferLease() {
  end();
}

void EnvContext::BufferLease::end() {
  if (context_ == nullptr) return;
  // The last lease of a closing environment wakes its teardown; the lock orders the wake-up
  // after the teardown's check of the count.
  if (context_->leases_.fetch_sub(1) == 1 && context_->closing_.load()) context_->wakeTeardown();
  context_ = nullptr;
}

void EnvContext::markClosing(napi_env env, bool waitForLeases) {
  {
    std::unique_lock lock(mutex_);
    closing_.store(true);
    wakeRoomWaiters();
    // No task waits for this thread, so waiting here cannot deadlock: a leased task only reads
    // memory and ends soon, and a queuing worker only pushes onto the inbox and wakes the
    // channel, which never blocks.
    teardownWaits_.wait(
        lock, [&] { return queuing_.load() == 0 && (!waitForLeases || leases_.load() == 0); });
  }
  // Nothing is queued any more.
  takeFinished();
  PendingCall* const undelivered = std::exchange(firstTaken_, nullptr);
  lastTaken_ = nullptr;
  queuedBytes_.store(0);
  // A reference in the inbox is still live: it is deleted with the others.
  for (Release* release = takeReleased(); release != nullptr;)
    delete std::exchange(release, release->next);
  std::unordered_set<napi_ref> live;
  live.swap(liveReferences_);
  // The environment can still delete its references while it closes, also those that calls
  // still queued or running would drop later.
  if (env != nullptr) {
    for (napi_ref reference : live) std::ignore = napi_delete_reference(env, reference);
    for (napi_ref* slot : {&keys_, &recordBuilder_}) {
      if (*slot != nullptr) std::ignore = napi_delete_reference(env, std::exchange(*slot, nullptr));
    }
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
