#pragma once

namespace tagsmith::runtime {

// Tells the CPU that the thread is busy-waiting, so it yields to its sibling hyperthread and
// saves power while it spins.
inline void spinHint() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace tagsmith::runtime
