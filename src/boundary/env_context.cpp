#include "boundary/env_context.hpp"

#include <mutex>
#include <utility>

#include "boundary/module_state.hpp"

namespace tagsmith {

namespace {

using SharedContext = std::shared_ptr<EnvContext>;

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

ModuleResult<std::shared_ptr<EnvContext>> EnvContext::install(napi_env env) {
  SharedContext context(new EnvContext());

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
  context->createReleaseChannel(env, context);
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

void EnvContext::createReleaseChannel(napi_env env, const std::shared_ptr<EnvContext>& self) {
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
                                      &EnvContext::onReleaseChannelFinalized, nullptr,
                                      &EnvContext::releaseFromChannel, &channel),
      "Create threadsafe function of the buffer release channel in napi_register_module_v1 "
      "failed");
  if (!made) {
    delete finalizeOwner;
    throwError(env, made.error());
    return;
  }
  // The channel must never keep the event loop alive by itself.
  auto unreferenced = napiCheck(
      napi_unref_threadsafe_function(env, channel),
      "Unref threadsafe function of the buffer release channel in napi_register_module_v1 failed");
  if (!unreferenced) throwError(env, unreferenced.error());

  std::unique_lock lock(mutex_);
  bufferReleaseChannel_ = channel;
}

bool EnvContext::post(napi_threadsafe_function channel, void* data) {
  std::lock_guard lock(mutex_);
  if (releaseChannelClosed_ || channel == nullptr) return false;
  // The queues are unbounded, so a blocking call never waits.
  return napiCheck(napi_call_threadsafe_function(channel, data, napi_tsfn_blocking)).ok();
}

void EnvContext::releaseReference(napi_env env, napi_ref reference) {
  if (reference == nullptr || closing()) return;
  if (isJsThread()) {
    releaseOnJsThread(env, reference, "Failed to unref Buffer reference in drop",
                      "Failed to delete Buffer reference in drop");
    return;
  }
  std::lock_guard lock(mutex_);
  if (releaseChannelClosed_ || bufferReleaseChannel_ == nullptr) return;
  auto posted = napiCheck(
      napi_call_threadsafe_function(bufferReleaseChannel_, reference, napi_tsfn_blocking));
  // A closing channel is the environment going away, and the reference goes with it. Any other
  // refusal leaves a reference that no thread may release.
  if (!posted && posted.error().status != ErrorStatus::Closing) {
    fatalError("releaseReference", "Failed to post a Buffer reference to the release channel");
  }
}

EnvContext::BufferLease EnvContext::leaseBuffers() {
  std::lock_guard lock(mutex_);
  if (releaseChannelClosed_) return BufferLease();
  ++leases_;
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
  {
    std::lock_guard lock(context_->mutex_);
    --context_->leases_;
  }
  context_->leasesEnded_.notify_all();
  context_ = nullptr;
}

bool EnvContext::closing() const {
  std::lock_guard lock(mutex_);
  return releaseChannelClosed_;
}

void EnvContext::markClosing(bool waitForLeases) {
  std::unique_lock lock(mutex_);
  releaseChannelClosed_ = true;
  // No task waits for this thread, so waiting here cannot deadlock; a leased task only reads
  // memory and ends soon.
  if (waitForLeases) leasesEnded_.wait(lock, [this] { return leases_ == 0; });
}

void EnvContext::onCleanup(void* data) {
  auto* owner = static_cast<SharedContext*>(data);
  (*owner)->markClosing(true);
  delete owner;
}

void EnvContext::onReleaseChannelFinalized(napi_env, void* data, void*) {
  auto* owner = static_cast<SharedContext*>(data);
  (*owner)->markClosing(false);
  delete owner;
}

void EnvContext::releaseFromChannel(napi_env env, napi_value, void*, void* data) {
  // A null environment means the channel is being emptied at teardown: abandon.
  auto reference = static_cast<napi_ref>(data);
  if (env == nullptr || reference == nullptr || !isJsThread()) return;
  releaseOnJsThread(env, reference, "Failed to unref Buffer reference in Custom GC",
                    "Failed to delete Buffer reference in Custom GC");
}

}  // namespace tagsmith
