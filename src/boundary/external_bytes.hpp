#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tagsmith {

// Native bytes lent to JavaScript as the memory of external Buffers. Node.js finalizes such a
// Buffer when it is collected, but not when its environment is torn down first (a worker thread
// that is terminated): then the environment's cleanup takes back what is still lent to it.
class ExternalBytes {
 public:
  // Registers the bytes as lent to `env`; the key is the finalizer's hint.
  static void* lend(napi_env env, std::unique_ptr<std::vector<uint8_t>> bytes);
  // Takes back the bytes of a Buffer that could not be made.
  static std::unique_ptr<std::vector<uint8_t>> takeBack(void* key);
  // The finalizer of the Buffers: frees the bytes unless the environment's cleanup already did.
  static void finalize(napi_env env, void* data, void* hint);
  // Frees everything still lent to `env`; its Buffers are detached by then.
  static void reclaim(napi_env env);
  // The deleter of a Buffer made over bytes (newBufferOverBytes), with the std::vector that
  // holds them for `vector`. Any thread.
  static void drop(void* data, size_t length, void* vector);
};

}  // namespace tagsmith
