#include "boundary/external_bytes.hpp"

#include <memory>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "boundary/module_state.hpp"
#include "boundary/young_collection.hpp"
#include "engine/io/byte_blocks.hpp"

namespace tagsmith {

namespace {

struct Lent {
  napi_env env;
  ExternalBytes::Bytes bytes;
};

// Keyed by a number, never by an address that could be freed and reused, so a finalizer that
// comes after the cleanup finds nothing.
struct Registry {
  std::mutex mutex;
  uintptr_t nextKey = 1;
  std::unordered_map<uintptr_t, Lent> lent;
};

Registry& registry() {
  static auto* instance = new Registry();
  return *instance;
}

// Collected Buffers are finalized in runs on the JavaScript thread, and freeing their bytes there
// costs it the allocator lock of the pool thread that made them and, for a large block, time in
// proportion to its pages (and every CPU a TLB flush); so any block of a cover's size or more goes
// to the worker runtime, ahead of its queued work, which keeps it for the picture of a later read
// or frees it. The JavaScript thread does not keep blocks itself: the pool threads hold the
// keeper's lock while they look for a block, and waiting for a lock can cost a sleep. A file's
// bytes go there too: the large blocks keep only so much, and unmapping the rest costs the same.
constexpr size_t kFreeOnWorkerFrom = size_t{16} << 10;

size_t sizeOf(const ExternalBytes::Bytes& bytes) {
  return std::visit([](const auto& owned) { return owned == nullptr ? 0 : owned->size(); }, bytes);
}

// Blocks waiting to be kept or freed, and whether a job for them is queued: the Buffers of one
// collection are finalized together, and one job takes all of them.
struct Freeing {
  std::mutex mutex;
  std::vector<ExternalBytes::Bytes> blocks;
  bool queued = false;
};

Freeing& freeing() {
  static auto* instance = new Freeing();
  return *instance;
}

class FreeBytes final : public runtime::Job {
 public:
  void run(std::unique_ptr<runtime::Job>) override {
    std::vector<ExternalBytes::Bytes> blocks;
    {
      std::lock_guard lock(freeing().mutex);
      blocks.swap(freeing().blocks);
      freeing().queued = false;
    }
    for (auto& block : blocks) {
      if (auto* bytes = std::get_if<std::unique_ptr<std::vector<uint8_t>>>(&block)) {
        byte_blocks::keep(**bytes);
      }
    }
  }
};

void release(ExternalBytes::Bytes bytes) {
  const size_t size = sizeOf(bytes);
  young_collection::freed(size);
  if (size < kFreeOnWorkerFrom) return;
  auto& pending = freeing();
  {
    std::lock_guard lock(pending.mutex);
    try {
      pending.blocks.push_back(std::move(bytes));
    } catch (...) {
      return;  // freed here
    }
    if (pending.queued) return;
    pending.queued = true;
  }
  try {
    auto job = std::make_unique<FreeBytes>();
    if (runtimeSlot().submit(std::move(job), runtime::WorkerPool::Order::First) == nullptr) return;
  } catch (...) {
  }
  // The runtime is gone, or the job could not be queued: the blocks are freed here.
  FreeBytes().run(nullptr);
}

}  // namespace

void* ExternalBytes::lend(napi_env env, Bytes bytes) {
  auto& shared = registry();
  std::lock_guard lock(shared.mutex);
  const uintptr_t key = shared.nextKey++;
  shared.lent.emplace(key, Lent{env, std::move(bytes)});
  // A number carried as the hint, never dereferenced.
  return reinterpret_cast<void*>(key);  // NOLINT(performance-no-int-to-ptr)
}

ExternalBytes::Bytes ExternalBytes::takeBack(void* key) {
  auto& shared = registry();
  std::lock_guard lock(shared.mutex);
  const auto found = shared.lent.find(reinterpret_cast<uintptr_t>(key));
  if (found == shared.lent.end()) return {};
  auto bytes = std::move(found->second.bytes);
  shared.lent.erase(found);
  return bytes;
}

void ExternalBytes::finalize(napi_env, void*, void* hint) {
  release(takeBack(hint));
}

void ExternalBytes::reclaim(napi_env env) {
  std::vector<Bytes> reclaimed;
  {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    for (auto entry = shared.lent.begin(); entry != shared.lent.end();) {
      if (entry->second.env == env) {
        reclaimed.push_back(std::move(entry->second.bytes));
        entry = shared.lent.erase(entry);
      } else {
        ++entry;
      }
    }
  }
  for (auto& bytes : reclaimed) release(std::move(bytes));
}

BufferOverBytes ExternalBytes::bufferOver(Bytes& bytes) {
  return std::visit(
      [&](auto& held) {
        using Held = typename std::decay_t<decltype(held)>::element_type;
        // The deleter of the Buffer, with the block for `block`: any thread.
        const BytesDeleter drop = [](void*, size_t, void* block) {
          release(std::unique_ptr<Held>(static_cast<Held*>(block)));
        };
        const BufferOverBytes over =
            newBufferOverBytes(held->data(), held->size(), drop, held.get());
        if (over.taken) std::ignore = held.release();
        return over;
      },
      bytes);
}

}  // namespace tagsmith
