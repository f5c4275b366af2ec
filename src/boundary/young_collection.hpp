#pragma once

#include <node_api.h>

#include <cstddef>

// Buffers over the module's own bytes (the pictures of every read) are freed only when V8
// collects them, and no young collection comes of their bytes: V8 counts them only towards its
// external memory, which starts a full collection every 64 MB or so. A run of reads that drops its
// records at once held 100-150 MB of dropped pictures at a time. V8 does start a young collection
// when it allocates an ArrayBuffer while the young ArrayBuffers hold enough bytes (twice its
// largest semi-space), so after every few megabytes lent the module makes one ArrayBuffer that
// large over memory that is never written (newUntouchedArrayBuffer), drops it, and allocates one
// byte: V8 then collects the young generation, with the pictures dropped since and the large one.
// A young collection costs in proportion to what is still alive; where the pictures are kept, so
// that a collection frees little of them, the module asks ever less often.
namespace tagsmith::young_collection {

// Bytes lent between two collections asked for, while collections free the pictures...
inline constexpr size_t kLentBetween = size_t{8} << 20;
// ...and at most this many while they keep finding them alive.
inline constexpr size_t kMostLentBetween = size_t{256} << 20;
// The ArrayBuffer that crosses the mark: twice V8's largest semi-space on 64-bit systems. A
// larger one would not do better: V8 starts a full collection when its count of external memory
// grows by 64 MB. Where V8 does not collect (a V8 whose mark is higher, or a sweep of its own
// still going on), the next one is the same, and after kMostMissed such in a row the module
// stops asking.
inline constexpr size_t kBallast = size_t{32} << 20;
inline constexpr unsigned kMostMissed = 8;

// JavaScript thread: `size` bytes were just lent to a Buffer of `env`'s.
void lent(napi_env env, size_t size);
// Any thread: `size` bytes lent to a Buffer came back.
void freed(size_t size);

}  // namespace tagsmith::young_collection
