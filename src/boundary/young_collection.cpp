#include "boundary/young_collection.hpp"

#include <algorithm>
#include <atomic>

namespace tagsmith::young_collection {

namespace {

std::atomic<size_t> freedInAll{0};

// One JavaScript thread runs one environment at a time, and every environment on it shares its
// isolate's young generation. The bytes freed are counted for all threads together: with several
// threads reading, a thread may count what another's collection freed and ask more often.
struct Pace {
  size_t lentSinceAsked = 0;
  size_t freedWhenAsked = 0;
  size_t between = kLentBetween;
  bool keptMostBefore = false;
  size_t ballast = kBallast;
};
thread_local Pace pace;

// Whether V8 collected the young generation, freeing the large ArrayBuffer.
bool askForCollection(napi_env env, size_t ballastSize) {
  napi_handle_scope scope = nullptr;
  if (napi_open_handle_scope(env, &scope) != napi_ok) return false;
  napi_value ballast = newUntouchedArrayBuffer(ballastSize);
  napi_ref watch = nullptr;
  const bool made = ballast != nullptr && napi_create_reference(env, ballast, 0, &watch) == napi_ok;
  // Unreachable once its scope is closed, so that the collection frees it.
  napi_close_handle_scope(env, scope);
  if (!made) return false;
  void* data = nullptr;
  napi_value poke = nullptr;
  bool collected = true;
  if (napi_create_arraybuffer(env, 1, &data, &poke) == napi_ok) {
    napi_value left = nullptr;
    collected = napi_get_reference_value(env, watch, &left) == napi_ok && left == nullptr;
  }
  napi_delete_reference(env, watch);
  return collected;
}

}  // namespace

void lent(napi_env env, size_t size) {
  if (pace.ballast > kLargestBallast) return;
  pace.lentSinceAsked += size;
  if (pace.lentSinceAsked < pace.between) return;
  const size_t freedNow = freedInAll.load(std::memory_order_relaxed);
  // Less than a quarter of what was lent since came back: what the caller keeps, unless V8 is
  // still freeing what the last collection found (it frees young ArrayBuffers in the
  // background), so the interval grows only after two such in a row.
  const bool keptMost = freedNow - pace.freedWhenAsked < pace.lentSinceAsked / 4;
  if (!keptMost) {
    pace.between = kLentBetween;
  } else if (pace.keptMostBefore) {
    pace.between = std::min(pace.between * 2, kMostLentBetween);
  }
  pace.keptMostBefore = keptMost;
  pace.lentSinceAsked = 0;
  pace.freedWhenAsked = freedNow;
  if (!askForCollection(env, pace.ballast)) pace.ballast *= 2;
}

void freed(size_t size) {
  freedInAll.fetch_add(size, std::memory_order_relaxed);
}

}  // namespace tagsmith::young_collection
