#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tagsmith {

// The memory under a Buffer, held alive for as long as a call reads it.
//
// A reference to the Buffer keeps the object alive but not its memory: the caller can detach
// or transfer its ArrayBuffer (structuredClone with a transfer list, postMessage) while the call
// runs, and the memory then goes with the new owner and is freed whenever that one is. Node-API
// has no way to hold it, so this holds the ArrayBuffer's backing store itself, through the few
// V8 functions that every Node.js binary exports for addons. They are bound weakly and used only
// where they are there with the C++ library ABI this module is built with; elsewhere, and for a
// resizable ArrayBuffer (whose memory shrinks in place), nothing is held and the caller copies.
//
// JavaScript thread: `view` is the Buffer (or other ArrayBuffer view) and [data, data + length)
// what Node-API reported of it. The result can be released on any thread.
std::shared_ptr<const void> holdBufferMemory(napi_env env, napi_value view, const uint8_t* data,
                                             size_t length);

// A new Buffer over native bytes, made through V8 and Node.js directly: Node-API's external
// Buffers count their bytes twice towards the heap's external memory, so that allocating them
// starts garbage collection twice as often, and are finalized on the JavaScript thread, where the
// ArrayBuffer made here hands its bytes to `deleter` from whichever thread frees it, with
// `deleterData`, also when its environment is torn down.
//
// JavaScript thread, in a handle scope. `taken` says whether the bytes went to V8 (and so to the
// deleter); `buffer` is null when no Buffer was made: nothing was taken where these functions
// are not there, and a Buffer over bytes that were taken can still fail (an exception pending).
using BytesDeleter = void (*)(void* data, size_t length, void* deleterData);
struct BufferOverBytes {
  napi_value buffer = nullptr;
  bool taken = false;
};
BufferOverBytes newBufferOverBytes(void* data, size_t length, BytesDeleter deleter,
                                   void* deleterData);

// A new ArrayBuffer of `length` zero bytes that are never written: they are a mapping of the
// process's, readable only and made once, that the system backs with memory only where read
// (with its one page of zeros). Many such ArrayBuffers share it. For an ArrayBuffer that counts
// towards V8's collections but that nothing ever sees (young_collection): V8 neither allocates it
// nor can fail to. `released` is called with `releasedData`, from whichever thread, once V8 has
// let it go. JavaScript thread, in a handle scope; null where these functions are not there or
// `length` is above kUntouchedMost.
inline constexpr size_t kUntouchedMost = size_t{32} << 20;
napi_value newUntouchedArrayBuffer(size_t length, BytesDeleter released, void* releasedData);

}  // namespace tagsmith
