/*
 * Carries bytes across the JavaScript boundary in one handle that either borrows a Buffer's memory
 * or owns native bytes. A non-null reference marks the borrowed state, and the reading, moving and
 * releasing code all branch on it. Bytes enter by borrowing on the JavaScript thread or by taking
 * over a native container, and leave through a conversion that tries the copy-free routes before
 * it copies.
 */
#include "boundary/buffer_handle.hpp"

#include <memory>
#include <utility>
#include <variant>

#include "boundary/buffer_memory.hpp"
#include "boundary/external_bytes.hpp"
#include "boundary/young_collection.hpp"

namespace tagsmith {

// The reference is stored in the handle and tracked by the context before anything else can fail,
// so an early return releases it through the destructor.
ModuleResult<BufferHandle> BufferHandle::borrow(napi_env env, std::shared_ptr<EnvContext> context,
                                                napi_value value) {
  BufferHandle handle;
  handle.env_ = env;
  handle.context_ = std::move(context);
  NAPI_TRY(napi_create_reference(env, value, 1, &handle.reference_),
           "Failed to create reference from Buffer");
  handle.context_->trackReference(handle.reference_);
  void* data = nullptr;
  size_t length = 0;
  NAPI_TRY(napi_get_buffer_info(env, value, &data, &length),
           "Failed to get Buffer pointer and length");
  // An empty Buffer stays borrowed with a null pointer and length 0, so there is no memory to
  // hold.
  if (length == 0) return handle;
  const auto* const bytes = static_cast<const uint8_t*>(data);
  handle.memory_ = holdBufferMemory(env, value, bytes, length);
  if (handle.memory_ == nullptr) {
    FileBytes copy(bytes, bytes + length);
    // The copy comes first because this drops the reference that keeps the source alive. For a
    // 5-byte Buffer the handle ends with 5 owned bytes and borrowed() false.
    handle.reset();
    handle.ownedFile_ = std::move(copy);
    return handle;
  }
  handle.data_ = bytes;
  handle.length_ = length;
  return handle;
}

// No environment or context is set, so such a handle can be made and destroyed on a worker.
BufferHandle BufferHandle::own(std::vector<uint8_t> bytes) {
  BufferHandle handle;
  handle.owned_ = std::move(bytes);
  return handle;
}

BufferHandle BufferHandle::own(FileBytes bytes) {
  BufferHandle handle;
  handle.ownedFile_ = std::move(bytes);
  return handle;
}

// The source's reference becomes null, so exactly one handle releases it.
BufferHandle::BufferHandle(BufferHandle&& other) noexcept
    : context_(std::move(other.context_)),
      env_(std::exchange(other.env_, nullptr)),
      reference_(std::exchange(other.reference_, nullptr)),
      data_(std::exchange(other.data_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      memory_(std::move(other.memory_)),
      owned_(std::move(other.owned_)),
      ownedFile_(std::move(other.ownedFile_)) {}

BufferHandle& BufferHandle::operator=(BufferHandle&& other) noexcept {
  // Without this test a self-move would reset the handle and lose its bytes.
  if (this != &other) {
    reset();
    context_ = std::move(other.context_);
    env_ = std::exchange(other.env_, nullptr);
    reference_ = std::exchange(other.reference_, nullptr);
    data_ = std::exchange(other.data_, nullptr);
    length_ = std::exchange(other.length_, 0);
    memory_ = std::move(other.memory_);
    owned_ = std::move(other.owned_);
    ownedFile_ = std::move(other.ownedFile_);
  }
  return *this;
}

BufferHandle::~BufferHandle() {
  reset();
}

void BufferHandle::reset() {
  // Must precede the reset of context_, which performs the release: at once on the JavaScript
  // thread, through its inbox from a worker. Clearing reference_ makes a second reset harmless.
  if (reference_ != nullptr && context_) context_->releaseReference(env_, reference_);
  reference_ = nullptr;
  context_.reset();
  env_ = nullptr;
  data_ = nullptr;
  length_ = 0;
  memory_.reset();
  owned_ = {};
  ownedFile_ = FileBytes();
}

// The span is valid only until the handle is reset, moved from or converted. An empty handle falls
// through to the empty vector.
std::span<const uint8_t> BufferHandle::bytes() const {
  if (borrowed()) return {data_, length_};
  if (!ownedFile_.empty()) return ownedFile_;
  return owned_;
}

ModuleResult<napi_value> BufferHandle::toJs(napi_env env) {
  if (borrowed()) {
    FileBytes copy(data_, data_ + length_);
    reset();
    ownedFile_ = std::move(copy);
  }
  napi_value result = nullptr;
  // A borrowed empty Buffer also arrives here, since its copy has no bytes.
  if (owned_.empty() && ownedFile_.empty()) {
    NAPI_TRY(napi_create_buffer(env, 0, nullptr, &result), "Failed to create napi buffer");
    return result;
  }
  ExternalBytes::Bytes bytes;
  if (!ownedFile_.empty()) {
    bytes = std::make_unique<FileBytes>(std::move(ownedFile_));
    ownedFile_ = FileBytes();
  } else {
    bytes = std::make_unique<std::vector<uint8_t>>(std::move(owned_));
    owned_ = {};
  }
  // Read after the move into the heap holder: later moves of `bytes` pass on only the pointer to
  // it, so `data` stays valid.
  const auto [data, size] = std::visit(
      [](auto& held) { return std::pair<uint8_t*, size_t>(held->data(), held->size()); }, bytes);
  const BufferOverBytes over = ExternalBytes::bufferOver(bytes);
  if (over.buffer != nullptr) {
    young_collection::lent(env, size);
    return over.buffer;
  }
  // The bytes already went to V8 and its deleter, so falling through to the Node-API route could
  // use freed memory.
  if (over.taken) {
    return fail(ModuleError{ErrorStatus::GenericFailure, "Failed to create napi buffer"});
  }
  // Lent before the call because the finalizer receives this key.
  void* const key = ExternalBytes::lend(env, std::move(bytes));
  auto external =
      napiCheck(napi_create_external_buffer(env, size, data, ExternalBytes::finalize, key, &result),
                "Failed to create napi buffer");
  if (external) {  // the Buffer's finalizer, or the environment's cleanup, frees them
    young_collection::lent(env, size);
    return result;
  }
  if (external.error().status == ErrorStatus::NoExternalBuffersAllowed) {
    // Held until the copy is made.
    const auto bytes = ExternalBytes::takeBack(key);
    NAPI_TRY(napi_create_buffer_copy(env, size, data, nullptr, &result),
             "Failed to create napi buffer");
    return result;
  }
  // Past its argument checks Node-API may already have handed the bytes to the finalizer; they
  // stay lent, for the finalizer or the environment's cleanup to free.
  return fail(std::move(external).error());
}

}  // namespace tagsmith
