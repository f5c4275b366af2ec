#include "boundary/young_collection.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <tuple>
#include <utility>

#include "boundary/buffer_memory.hpp"

namespace tagsmith::young_collection {

namespace {

std::atomic<size_t> freedInAll{0};

// The large ArrayBuffer of the last collection asked for. V8 counts its bytes towards its external
// memory until it has freed it and ended the sweep that did (on this thread, when it next makes an
// ArrayBuffer after the sweep is done); a collection is asked for only after that, so that the
// count never holds two of them at a time: the count growing by their size twice over since the
// last full collection starts another, one after another for as long as the reads go on.
struct Ballast {
  std::atomic<bool> released{false};
};

void releaseBallast(void*, size_t, void* data) {
  const std::unique_ptr<std::shared_ptr<Ballast>> held(
      static_cast<std::shared_ptr<Ballast>*>(data));
  (*held)->released.store(true, std::memory_order_release);
}

// One JavaScript thread runs one environment at a time, and every environment on it shares its
// isolate's young generation. The bytes freed are counted for all threads together: with several
// threads reading, a thread may count what another's collection freed and ask more often.
struct Pace {
  size_t lentSinceAsked = 0;
  size_t freedWhenAsked = 0;
  size_t between = kLentBetween;
  bool keptMostBefore = false;
  // Collections asked for in a row that V8 did not run; asking stops at kMostMissed.
  unsigned missed = 0;
  // The last large ArrayBuffer until V8 has freed it and made a Buffer since.
  std::shared_ptr<Ballast> ballast;
  bool releaseSeen = false;
};
thread_local Pace pace;

// Whether the last large ArrayBuffer is off V8's count: freed, and a Buffer made since that was
// seen.
bool ballastGone() {
  if (pace.ballast == nullptr) return true;
  if (!pace.ballast->released.load(std::memory_order_acquire)) return false;
  if (!std::exchange(pace.releaseSeen, true)) return false;
  pace.ballast.reset();
  pace.releaseSeen = false;
  return true;
}

enum class Asked { Collected, NotCollected, Unavailable };

// The large ArrayBuffer lies over the mapping newUntouchedArrayBuffer has.
static_assert(kBallast <= kUntouchedMost);

Asked askForCollection(napi_env env) {
  std::shared_ptr<Ballast> ballast;
  std::unique_ptr<std::shared_ptr<Ballast>> held;
  try {
    ballast = std::make_shared<Ballast>();
    held = std::make_unique<std::shared_ptr<Ballast>>(ballast);
  } catch (const std::bad_alloc&) {
    return Asked::Collected;  // asked again after as many bytes
  }
  napi_handle_scope scope = nullptr;
  napi_value arrayBuffer = nullptr;
  if (napi_open_handle_scope(env, &scope) == napi_ok) {
    arrayBuffer = newUntouchedArrayBuffer(kBallast, releaseBallast, held.get());
  }
  if (arrayBuffer == nullptr) {
    if (scope != nullptr) std::ignore = napi_close_handle_scope(env, scope);
    return Asked::Unavailable;
  }
  std::ignore = held.release();  // the release callback's now
  pace.ballast = std::move(ballast);
  napi_ref watch = nullptr;
  const bool watched = napi_create_reference(env, arrayBuffer, 0, &watch) == napi_ok;
  // Unreachable once its scope is closed, so that the collection frees it.
  std::ignore = napi_close_handle_scope(env, scope);
  void* data = nullptr;
  napi_value poke = nullptr;
  bool collected = napi_create_arraybuffer(env, 1, &data, &poke) == napi_ok;
  if (watched) {
    napi_value left = nullptr;
    collected =
        collected && napi_get_reference_value(env, watch, &left) == napi_ok && left == nullptr;
    std::ignore = napi_delete_reference(env, watch);
  }
  return collected ? Asked::Collected : Asked::NotCollected;
}

}  // namespace

void lent(napi_env env, size_t size) {
  if (pace.missed >= kMostMissed) return;
  pace.lentSinceAsked += size;
  const bool gone = ballastGone();
  if (pace.lentSinceAsked < pace.between || !gone) return;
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
  switch (askForCollection(env)) {
    case Asked::Collected:
      pace.missed = 0;
      break;
    case Asked::NotCollected:
      ++pace.missed;
      break;
    case Asked::Unavailable:
      pace.missed = kMostMissed;
      break;
  }
}

void freed(size_t size) {
  freedInAll.fetch_add(size, std::memory_order_relaxed);
}

}  // namespace tagsmith::young_collection
