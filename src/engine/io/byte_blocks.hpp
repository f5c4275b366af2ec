#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Large byte blocks kept for reuse. The pictures a read returns outlive the read by far: they
// are handed to the caller and freed only once the caller lets them go, by then in batches. Fresh
// memory for the next picture costs more to fault in than the copy into it, and freeing a batch
// makes the allocator give memory back to the system (a TLB flush on every CPU the process runs
// on), so the blocks of pictures let go are kept, up to a bound, for the pictures of later reads.
// Blocks kept unused go back once they have gone unused for a while (idle_release).
namespace tagsmith::byte_blocks {

// Blocks below this size are not worth keeping.
inline constexpr size_t kSmallestKept = size_t(16) << 10;
// Nor are blocks above this size, which come and go far more seldom than covers.
inline constexpr size_t kLargestKept = size_t(16) << 20;
// At most this much capacity is kept in all.
inline constexpr size_t kMostKept = size_t(64) << 20;

// A copy of the bytes, in a kept block when one fits.
std::vector<uint8_t> copyOf(std::span<const uint8_t> bytes);
// `size` zero bytes, in a kept block when one fits.
std::vector<uint8_t> zeros(size_t size);
// `size` bytes that the caller overwrites whole before anything reads them, in a kept block when
// one fits: a kept block still holds its last bytes, and only what lies past them is zeroed, so
// a picture read into it is not written twice. The block must be dropped, never handed on, when
// it cannot be filled.
std::vector<uint8_t> forOverwrite(size_t size);
// Keeps the block for reuse and leaves `block` empty; false, with `block` unchanged, when it is
// too small or enough is kept already. Any thread.
bool keep(std::vector<uint8_t>& block);
// The capacity kept now.
size_t keptBytes();

}  // namespace tagsmith::byte_blocks
