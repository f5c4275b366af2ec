#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

// Memory for large byte arrays (the output of a save to a buffer, a copy of a caller's buffer, the
// pages a save rewrites a megabyte at a time), mapped from the system and kept here for reuse
// rather than taken from the C library's allocator. That allocator gives each thread an arena of
// its own and keeps the freed space at the top of an arena for that thread as long as it is below
// its trim threshold, which it raises to twice the largest block it has freed: every pool thread
// that once held a few saved files would keep that much memory for good. A block let go here is
// kept for the next array of its size class instead, up to a bound, and given back to the system
// once it has gone unused for a while (idle_release).
namespace tagsmith::large_blocks {

// Arrays from this size on are large blocks.
inline constexpr size_t kSmallestLarge = size_t(256) << 10;
// At most this much memory is kept unused.
inline constexpr size_t kMostKept = size_t(256) << 20;

// The memory a block of `size` bytes is given: one of four size classes per power of two, in
// whole pages.
size_t mappedSize(size_t size);
// Memory for `size` bytes, a kept block of its class when there is one; std::bad_alloc when
// the system has none.
void* take(size_t size);
// Keeps a block from take(size) for reuse, or gives it back to the system. Any thread.
void give(void* block, size_t size) noexcept;
// The memory kept unused now.
size_t keptBytes();
// Gives every kept block back to the system now.
void releaseKept();

}  // namespace tagsmith::large_blocks

namespace tagsmith {

// The allocator of such arrays; smaller ones come from operator new as usual.
template <class T>
class LargeBlockAllocator {
 public:
  using value_type = T;

  LargeBlockAllocator() = default;
  template <class U>
  LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {
  }  // NOLINT(google-explicit-constructor)

  T* allocate(size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    const size_t bytes = count * sizeof(T);
    if (bytes < large_blocks::kSmallestLarge) return static_cast<T*>(::operator new(bytes));
    return static_cast<T*>(large_blocks::take(bytes));
  }
  void deallocate(T* block, size_t count) noexcept {
    const size_t bytes = count * sizeof(T);
    if (bytes < large_blocks::kSmallestLarge) {
      ::operator delete(block);
    } else {
      large_blocks::give(block, bytes);
    }
  }

  friend bool operator==(const LargeBlockAllocator&, const LargeBlockAllocator&) { return true; }
};

// The bytes of a whole file.
using FileBytes = std::vector<uint8_t, LargeBlockAllocator<uint8_t>>;

}  // namespace tagsmith
