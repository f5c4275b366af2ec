#include "boundary/external_bytes.hpp"

#include <mutex>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "boundary/module_state.hpp"

namespace tagsmith {

namespace {

struct Lent {
  napi_env env;
  std::unique_ptr<std::vector<uint8_t>> bytes;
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
// proportion to its pages (and every CPU a TLB flush); so any block of a cover's size or more is
// freed on the worker runtime, ahead of its queued work.
constexpr size_t kFreeOnWorkerFrom = size_t{16} << 10;

class FreeBytes final : public runtime::Job {
 public:
  explicit FreeBytes(std::unique_ptr<std::vector<uint8_t>> bytes) : bytes_(std::move(bytes)) {}
  void run(std::unique_ptr<runtime::Job>) override { bytes_.reset(); }

 private:
  std::unique_ptr<std::vector<uint8_t>> bytes_;
};

void release(std::unique_ptr<std::vector<uint8_t>> bytes) {
  if (bytes == nullptr || bytes->size() < kFreeOnWorkerFrom) return;
  try {
    // Handed back, and freed here, when the runtime is gone.
    std::ignore = runtimeSlot().submit(std::make_unique<FreeBytes>(std::move(bytes)),
                                       runtime::WorkerPool::Order::First);
  } catch (...) {
  }
}

}  // namespace

void* ExternalBytes::lend(napi_env env, std::unique_ptr<std::vector<uint8_t>> bytes) {
  auto& shared = registry();
  std::lock_guard lock(shared.mutex);
  const uintptr_t key = shared.nextKey++;
  shared.lent.emplace(key, Lent{env, std::move(bytes)});
  // A number carried as the hint, never dereferenced.
  return reinterpret_cast<void*>(key);  // NOLINT(performance-no-int-to-ptr)
}

std::unique_ptr<std::vector<uint8_t>> ExternalBytes::takeBack(void* key) {
  auto& shared = registry();
  std::lock_guard lock(shared.mutex);
  const auto found = shared.lent.find(reinterpret_cast<uintptr_t>(key));
  if (found == shared.lent.end()) return nullptr;
  auto bytes = std::move(found->second.bytes);
  shared.lent.erase(found);
  return bytes;
}

void ExternalBytes::finalize(napi_env, void*, void* hint) {
  release(takeBack(hint));
}

void ExternalBytes::reclaim(napi_env env) {
  std::vector<std::unique_ptr<std::vector<uint8_t>>> reclaimed;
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

}  // namespace tagsmith
