#include "boundary/buffer_memory.hpp"

#ifndef _WIN32
#include <dlfcn.h>
#include <sys/mman.h>

#include <utility>

// The V8 functions used, declared as V8 declares them and bound weakly, so that the module loads
// in a runtime that lacks them; they are called only once dlsym has found each of them.
// NOLINTBEGIN(readability-identifier-naming)
namespace v8 {

class Isolate {
 public:
  static Isolate* GetCurrent() __attribute__((weak));
};

// A handle: the location of a V8 value, which is also what a napi_value is.
template <class T>
class Local {
 public:
  T* slot;
};
template <class T>
class MaybeLocal {
 public:
  T* slot;
};

class Object;

class BackingStore {
 public:
  using DeleterCallback = void (*)(void* data, size_t length, void* deleterData);
  ~BackingStore() __attribute__((weak));
  // V8 made the object, of a size this declaration does not know: it is freed unsized.
  static void operator delete(void* store) { ::operator delete(store); }
  void* Data() const __attribute__((weak));
  size_t ByteLength() const __attribute__((weak));
  bool IsResizableByUserJavaScript() const __attribute__((weak));
};

class ArrayBuffer {
 public:
  std::shared_ptr<BackingStore> GetBackingStore() __attribute__((weak));
  static std::unique_ptr<BackingStore> NewBackingStore(void* data, size_t length,
                                                       BackingStore::DeleterCallback deleter,
                                                       void* deleterData) __attribute__((weak));
  static Local<ArrayBuffer> New(Isolate* isolate, std::shared_ptr<BackingStore> store)
      __attribute__((weak));
};

}  // namespace v8

namespace node::Buffer {
v8::MaybeLocal<v8::Object> New(v8::Isolate* isolate, v8::Local<v8::ArrayBuffer> arrayBuffer,
                               size_t offset, size_t length) __attribute__((weak));
}  // namespace node::Buffer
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

bool canMakeStores() {
#ifdef __GLIBCXX__
  static const bool available =
      canHold() && exported("_ZN2v87Isolate10GetCurrentEv") &&
      exported("_ZN2v812BackingStoreD1Ev") &&
      exported("_ZN2v811ArrayBuffer15NewBackingStoreEPvmPFvS1_mS1_ES1_") &&
      exported("_ZN4node6Buffer3NewEPN2v87IsolateENS1_5LocalINS1_11ArrayBufferEEEmm");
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

BufferOverBytes newBufferOverBytes(void* data, size_t length, BytesDeleter deleter,
                                   void* deleterData) {
  BufferOverBytes made;
  if (!canMakeStores()) return made;
  v8::Isolate* const isolate = v8::Isolate::GetCurrent();
  if (isolate == nullptr) return made;
  std::shared_ptr<v8::BackingStore> store =
      v8::ArrayBuffer::NewBackingStore(data, length, deleter, deleterData);
  made.taken = true;
  const v8::Local<v8::ArrayBuffer> arrayBuffer = v8::ArrayBuffer::New(isolate, std::move(store));
  const v8::MaybeLocal<v8::Object> buffer = node::Buffer::New(isolate, arrayBuffer, 0, length);
  // A napi_value is the location of a V8 handle.
  made.buffer = reinterpret_cast<napi_value>(buffer.slot);
  return made;
}

napi_value newUntouchedArrayBuffer(size_t length, BytesDeleter released, void* releasedData) {
  if (!canMakeStores() || length > kUntouchedMost) return nullptr;
  static void* const untouched = [] {
    void* mapped = mmap(nullptr, kUntouchedMost, PROT_READ,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return mapped == MAP_FAILED ? nullptr : mapped;
  }();
  v8::Isolate* const isolate = v8::Isolate::GetCurrent();
  if (untouched == nullptr || isolate == nullptr) return nullptr;
  std::shared_ptr<v8::BackingStore> store =
      v8::ArrayBuffer::NewBackingStore(untouched, length, released, releasedData);
  const v8::Local<v8::ArrayBuffer> arrayBuffer = v8::ArrayBuffer::New(isolate, std::move(store));
  // A napi_value is the location of a V8 handle.
  return reinterpret_cast<napi_value>(arrayBuffer.slot);
}

}  // namespace tagsmith

#else

namespace tagsmith {

// node.exe is built by Microsoft's compiler, whose V8 classes and std::shared_ptr this module,
// built by GCC, cannot call: the bytes are copied, and Buffers are Node-API's.
std::shared_ptr<const void> holdBufferMemory(napi_env, napi_value, const uint8_t*, size_t) {
  return nullptr;
}

BufferOverBytes newBufferOverBytes(void*, size_t, BytesDeleter, void*) {
  return {};
}

napi_value newUntouchedArrayBuffer(size_t, BytesDeleter, void*) {
  return nullptr;
}

}  // namespace tagsmith

#endif
