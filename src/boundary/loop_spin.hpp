#pragma once

#include <node_api.h>

#include <memory>

namespace tagsmith {

// Keeps the event loop of one JavaScript thread from going to sleep for a short while after a
// call starts or results come in, while calls are in flight. A result that arrives then is taken
// on the loop's next turn instead of after the thread has been woken up again, which costs more
// than most reads take. The loop goes on turning (timers, I/O and every other callback run as
// usual); it only polls for events instead of waiting for them, and stops doing so once no
// result has come for a moment or no call is in flight. The spin never keeps the process alive.
// JavaScript thread only.
class LoopSpin {
 public:
  // A spin for the loop of `env`; one that does nothing when the loop cannot be had.
  explicit LoopSpin(napi_env env);

  // Keep polling for a while from now.
  void extend();
  // No call is in flight any more.
  void stop();

  struct Idle;

 private:
  // Shared with the environment's cleanup, which closes the handle.
  std::shared_ptr<Idle> idle_;
};

}  // namespace tagsmith
