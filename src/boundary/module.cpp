#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#include <node_api.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "boundary/env_context.hpp"
#include "boundary/export_registry.hpp"
#include "boundary/module_error.hpp"
#include "boundary/module_state.hpp"
#include "runtime/spin_hint.hpp"
#include "runtime/worker_pool.hpp"

// The C library's exit-time registration and this object's handle for it.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
int __cxa_atexit(void (*handler)(void*), void* argument, void* dsoHandle);
extern void* __dso_handle __attribute__((visibility("hidden")));
}
// NOLINTEND(bugprone-reserved-identifier)

namespace tagsmith {

namespace {

std::atomic<unsigned> registrationCount{0};
std::atomic<bool> moduleInitialized{false};
std::atomic<bool> exitHandlerRegistered{false};
thread_local bool jsThread = false;

// How long process exit waits for operations still running: long enough for a save to finish
// rather than leave a file half rewritten, bounded because an operation can block for good
// (opening a FIFO that nobody writes).
constexpr std::chrono::seconds kExitGrace{5};

// Shuts the runtime down whatever the registration count: every worker-thread environment
// adds a registration that is never taken back, so the count alone would leave the pool
// running operations while the C library tears the process down. Queued operations are
// dropped.
void shutDownAtExit(void*) {
  registrationCount.fetch_sub(1);
  markProcessExiting();
  auto runtime = runtimeSlot().take();
  if (runtime && !runtime->shutdownWithin(kExitGrace)) {
    // Its threads still run and use it until the process ends.
    [[maybe_unused]] auto* stillRunning = runtime.release();
  }
}

// An operation's blocks (a file's tag region, a new tag, a picture) are a few hundred kB and are
// freed as it ends. With the C library's starting thresholds such frees give the top of a worker's
// heap back to the system after nearly every save: a TLB flush on every CPU the process runs on,
// which with 8 saves in flight took a third of the workers' time. Freeing one block above the
// mapping threshold moves the allocator's thresholds up as any large free in the process would
// (mapping above that size, giving memory back above twice that); where the thresholds were set
// by the process, they stay as they were.
void raiseAllocatorThresholds() {
#ifdef __GLIBC__
  constexpr size_t kBlock = size_t(512) << 10;
  void* volatile block = std::malloc(kBlock);
  std::free(block);
#endif
}

// Node.js unloads an addon that a worker thread loaded once that thread's environment is gone,
// and loads it afresh for the next; each load would make its own worker runtime and keep its own
// blocks and tables, which an unload never frees. Loaded once, the library stays for the life of
// the process, as the runtime it shares between environments does.
void stayLoaded() {
#ifdef _WIN32
  // A pinned module stays until the process ends, whatever FreeLibrary calls follow.
  HMODULE self = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&stayLoaded), &self);
#else
  Dl_info self{};
  if (dladdr(reinterpret_cast<const void*>(&stayLoaded), &self) == 0 || self.dli_fname == nullptr) {
    return;
  }
  // Never closed: the handle is what keeps the library loaded.
  [[maybe_unused]] void* const handle =
      dlopen(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

void registerInEnvironment(napi_env env, napi_value exports) {
  static const bool stays = (stayLoaded(), true);
  (void)stays;
  defineExports(env, exports);
  auto context = EnvContext::install(env);
  if (!context) throwError(env, context.error());
  markJsThread();
  if (!runtimeSlot().ensureCreated()) {
    fatalError("napi_register_module_v1", "Failed to create the worker runtime");
  }
}

}  // namespace

bool isJsThread() {
  return jsThread;
}

void markJsThread() {
  jsThread = true;
}

bool RuntimeSlot::ensureCreated() {
  std::unique_lock lock(mutex_);
  if (!runtime_) {
    raiseAllocatorThresholds();
    runtime_ = runtime::WorkerPool::create();
  }
  return runtime_ != nullptr;
}

std::unique_ptr<runtime::WorkerPool> RuntimeSlot::take() {
  std::unique_lock lock(mutex_);
  return std::move(runtime_);
}

// Never destroyed: worker threads and the exit handler may use it until the very end.
RuntimeSlot& runtimeSlot() {
  static auto* slot = new RuntimeSlot();
  return *slot;
}

bool registerExitHandler() {
  if (exitHandlerRegistered.exchange(true)) return true;
#ifdef _WIN32
  // ExitProcess has ended every other thread before a DLL's exit handlers run, under the loader
  // lock: there is nothing left to wait for, and a wait there never ends.
  (void)&shutDownAtExit;
  return true;
#else
  return __cxa_atexit(&shutDownAtExit, nullptr, &__dso_handle) == 0;
#endif
}

}  // namespace tagsmith

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  using namespace tagsmith;
  // Later environments wait until one registration has created the shared state.
  if (registrationCount.fetch_add(1) != 0) {
    while (!moduleInitialized.load(std::memory_order_acquire)) runtime::spinHint();
  }
  try {
    registerInEnvironment(env, exports);
  } catch (...) {
    throwError(env, ModuleError{ErrorStatus::GenericFailure,
                                runtime::faultText(std::current_exception())
                                    .value_or("Panic in napi_register_module_v1")});
  }
  moduleInitialized.store(true, std::memory_order_release);
  return exports;
}
