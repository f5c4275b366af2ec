#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "boundary/env_context.hpp"
#include "boundary/module_error.hpp"
#include "engine/io/large_blocks.hpp"

namespace tagsmith {

// A byte sequence exchanged with JavaScript. Borrowed: the bytes of a JavaScript Buffer, read
// in place from any thread; a strong reference, released on the JavaScript thread of its
// environment, keeps the Buffer alive, and its memory is held (holdBufferMemory) so that a
// detach or transfer of its ArrayBuffer during the call does not free it. Where the memory
// cannot be held, borrowing copies the bytes and the handle owns them. Owned: native bytes, on
// their way to JavaScript or copied from it; file-sized ones in large blocks (FileBytes).
class BufferHandle {
 public:
  BufferHandle() = default;
  // Takes a reference to `value` and reads where its bytes are; nothing is copied where their
  // memory can be held.
  static ModuleResult<BufferHandle> borrow(napi_env env, std::shared_ptr<EnvContext> context,
                                           napi_value value);
  static BufferHandle own(std::vector<uint8_t> bytes);
  static BufferHandle own(FileBytes bytes);

  BufferHandle(BufferHandle&& other) noexcept;
  BufferHandle& operator=(BufferHandle&& other) noexcept;
  BufferHandle(const BufferHandle&) = delete;
  BufferHandle& operator=(const BufferHandle&) = delete;
  ~BufferHandle();

  std::span<const uint8_t> bytes() const;
  bool borrowed() const { return reference_ != nullptr; }

  // A new Buffer over the bytes, without a copy where Node-API allows external buffers.
  // Leaves the handle empty.
  ModuleResult<napi_value> toJs(napi_env env);

  // Drops the handle now, by the release rule for a borrowed one.
  void reset();

 private:
  std::shared_ptr<EnvContext> context_;
  napi_env env_ = nullptr;
  napi_ref reference_ = nullptr;
  const uint8_t* data_ = nullptr;
  size_t length_ = 0;
  std::shared_ptr<const void> memory_;
  // Owned bytes are in one of these.
  std::vector<uint8_t> owned_;
  FileBytes ownedFile_;
};

}  // namespace tagsmith
