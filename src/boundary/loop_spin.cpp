#include "boundary/loop_spin.hpp"

#include <cstdint>
#include <cstdlib>
#include <utility>

// The few libuv functions used here. Node.js exports libuv to its addons (napi_get_uv_event_loop
// hands out the loop for this), and these belong to libuv's stable version 1 interface; the
// handle is only ever used through them, so its layout need not be known here.
extern "C" {
struct uv_loop_s;
struct uv_idle_s;
struct uv_handle_s;
using UvIdleCallback = void (*)(uv_idle_s*);
using UvCloseCallback = void (*)(uv_handle_s*);
size_t uv_handle_size(int type);
int uv_idle_init(uv_loop_s* loop, uv_idle_s* idle);
int uv_idle_start(uv_idle_s* idle, UvIdleCallback callback);
int uv_idle_stop(uv_idle_s* idle);
void uv_unref(uv_handle_s* handle);
void uv_close(uv_handle_s* handle, UvCloseCallback callback);
void uv_handle_set_data(uv_handle_s* handle, void* data);
void* uv_handle_get_data(const uv_handle_s* handle);
uint64_t uv_hrtime();
}

namespace tagsmith {

namespace {

constexpr int kUvIdle = 6;  // UV_IDLE among libuv's handle types
// How long the loop keeps polling after the last start or result: about what a read of a small
// file takes on a worker, and little against the wake-up it saves.
constexpr uint64_t kSpinNanoseconds = 150'000;

}  // namespace

struct LoopSpin::Idle {
  uv_idle_s* handle = nullptr;  // null once closed, or when there is none
  napi_async_cleanup_hook_handle hook = nullptr;
  uint64_t until = 0;
  bool active = false;

  void stop() {
    if (!active) return;
    uv_idle_stop(handle);
    active = false;
  }

  static void onIdle(uv_idle_s* handle) {
    auto* idle = static_cast<std::shared_ptr<Idle>*>(
        uv_handle_get_data(reinterpret_cast<uv_handle_s*>(handle)));
    if (uv_hrtime() >= (*idle)->until) (*idle)->stop();
  }

  // The environment is being torn down: the handle closes, and the loop, which the environment
  // keeps running until it has, frees it.
  static void onCleanup(napi_async_cleanup_hook_handle, void* data) {
    auto* idle = static_cast<std::shared_ptr<Idle>*>(data);
    (*idle)->stop();
    (*idle)->close();
  }

  void close() {
    auto* closing = reinterpret_cast<uv_handle_s*>(std::exchange(handle, nullptr));
    uv_close(closing, &Idle::onClosed);
  }

  static void onClosed(uv_handle_s* handle) {
    auto* idle = static_cast<std::shared_ptr<Idle>*>(uv_handle_get_data(handle));
    std::free(handle);
    if ((*idle)->hook != nullptr) napi_remove_async_cleanup_hook((*idle)->hook);
    delete idle;
  }
};

LoopSpin::LoopSpin(napi_env env) : idle_(std::make_shared<Idle>()) {
  uv_loop_s* loop = nullptr;
  if (napi_get_uv_event_loop(env, &loop) != napi_ok || loop == nullptr) return;
  auto* handle = static_cast<uv_idle_s*>(std::malloc(uv_handle_size(kUvIdle)));
  if (handle == nullptr) return;
  if (uv_idle_init(loop, handle) != 0) {
    std::free(handle);
    return;
  }
  auto* shared = new std::shared_ptr<Idle>(idle_);
  uv_handle_set_data(reinterpret_cast<uv_handle_s*>(handle), shared);
  uv_unref(reinterpret_cast<uv_handle_s*>(handle));
  idle_->handle = handle;
  if (napi_add_async_cleanup_hook(env, &Idle::onCleanup, shared, &idle_->hook) != napi_ok) {
    idle_->hook = nullptr;
    idle_->close();
  }
}

void LoopSpin::extend() {
  if (idle_->handle == nullptr) return;
  idle_->until = uv_hrtime() + kSpinNanoseconds;
  if (!idle_->active) idle_->active = uv_idle_start(idle_->handle, &Idle::onIdle) == 0;
}

void LoopSpin::stop() {
  idle_->stop();
}

}  // namespace tagsmith
