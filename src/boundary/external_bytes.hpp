#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "boundary/buffer_memory.hpp"
#include "engine/io/large_blocks.hpp"

namespace tagsmith {

// Native bytes lent to JavaScript as the memory of external Buffers. Node.js finalizes such a
// Buffer when it is collected, but not when its environment is torn down first (a worker thread
// that is terminated): then the environment's cleanup takes back what is still lent to it.
class ExternalBytes {
 public:
  // The bytes under one Buffer: a picture's or another array of the engine's, or a file's.
  using Bytes = std::variant<std::unique_ptr<std::vector<uint8_t>>, std::unique_ptr<FileBytes>>;

  // Registers the bytes as lent to `env`; the key is the finalizer's hint.
  static void* lend(napi_env env, Bytes bytes);
  // Takes back the bytes of a Buffer that could not be made.
  static Bytes takeBack(void* key);
  // The finalizer of the Buffers: frees the bytes unless the environment's cleanup already did.
  static void finalize(napi_env env, void* data, void* hint);
  // Frees everything still lent to `env`; its Buffers are detached by then.
  static void reclaim(napi_env env);
  // A Buffer over the bytes made by newBufferOverBytes, whose deleter frees them: `bytes` is
  // left empty where they were taken.
  static BufferOverBytes bufferOver(Bytes& bytes);
};

}  // namespace tagsmith
