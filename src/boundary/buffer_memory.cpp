#include "boundary/buffer_memory.hpp"

#ifndef _WIN32
#include <dlfcn.h>

#include <utility>

// The V8 functions used, declared as V8 declares them and bound weakly, so that the module loads
// in a runtime that lacks them; they are called only once dlsym has found each of them.
// NOLINTBEGIN(readability-identifier-naming)
namespace v8 {

class BackingStore {
 public:
  void* Data() const __attribute__((weak));
  size_t ByteLength() const __attribute__((weak));
  bool IsResizableByUserJavaScript() const __attribute__((weak));
};

class ArrayBuffer {
 public:
  std::shared_ptr<BackingStore> GetBackingStore() __attribute__((weak));
};

}  // namespace v8
// NOLINTEND(readability-identifier-naming)

namespace tagsmith {

namespace {

bool exported(const char* name) {
  return dlsym(RTLD_DEFAULT, name) != nullptr;
}

// The store can be held here when the runtime's std::shared_ptr is this module's: V8's
// ArrayBuffer::New, whose exported name spells out the std::shared_ptr it takes, is there under
// the name libstdc++ gives it.
bool canHold() {
#ifdef __GLIBCXX__
  static const bool available =
      exported("_ZN2v811ArrayBuffer3NewEPNS_7IsolateESt10shared_ptrINS_12BackingStoreEE") &&
      exported("_ZN2v811ArrayBuffer15GetBackingStoreEv") &&
      exported("_ZNK2v812BackingStore4DataEv") && exported("_ZNK2v812BackingStore10ByteLengthEv");
  return available;
#else
  return false;
#endif
}

// Older V8 has no resizable ArrayBuffers, and no such function.
bool canAskResizable() {
  static const bool available = exported("_ZNK2v812BackingStore27IsResizableByUserJavaScriptEv");
  return available;
}

// The ArrayBuffer under a typed array or a DataView, or null.
napi_value arrayBufferOf(napi_env env, napi_value view) {
  napi_value arrayBuffer = nullptr;
  bool typedArray = false;
  if (napi_is_typedarray(env, view, &typedArray) != napi_ok) return nullptr;
  if (typedArray) {
    if (napi_get_typedarray_info(env, view, nullptr, nullptr, nullptr, &arrayBuffer, nullptr) !=
        napi_ok) {
      return nullptr;
    }
    return arrayBuffer;
  }
  bool dataView = false;
  if (napi_is_dataview(env, view, &dataView) != napi_ok || !dataView) return nullptr;
  if (napi_get_dataview_info(env, view, nullptr, nullptr, &arrayBuffer, nullptr) != napi_ok) {
    return nullptr;
  }
  return arrayBuffer;
}

}  // namespace

std::shared_ptr<const void> holdBufferMemory(napi_env env, napi_value view, const uint8_t* data,
                                             size_t length) {
  if (!canHold()) return nullptr;
  napi_value arrayBuffer = arrayBufferOf(env, view);
  if (arrayBuffer == nullptr) return nullptr;
  // A napi_value is the location of a V8 handle, which is what V8's API takes as `this`.
  std::shared_ptr<v8::BackingStore> store =
      reinterpret_cast<v8::ArrayBuffer*>(arrayBuffer)->GetBackingStore();
  if (!store) return nullptr;
  if (canAskResizable() && store->IsResizableByUserJavaScript()) return nullptr;
  // Held only when the store is the memory Node-API reported.
  const auto* const begin = static_cast<const uint8_t*>(store->Data());
  const size_t size = store->ByteLength();
  if (begin == nullptr || data < begin || length > size ||
      static_cast<size_t>(data - begin) > size - length) {
    return nullptr;
  }
  return std::shared_ptr<const void>(std::move(store));
}

}  // namespace tagsmith

#else

namespace tagsmith {

// node.exe is built by Microsoft's compiler, whose V8 classes and std::shared_ptr this module,
// built by GCC, cannot call: the bytes are copied.
std::shared_ptr<const void> holdBufferMemory(napi_env, napi_value, const uint8_t*, size_t) {
  return nullptr;
}

}  // namespace tagsmith

#endif
