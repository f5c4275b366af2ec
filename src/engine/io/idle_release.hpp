#pragma once

#include <cstdint>

// Memory kept for reuse is given back once it has gone unused for a while, by a thread of its own
// that counts rounds while anything is kept: a store tags what it keeps with the round it was
// let go in, and at the end of each round gives back what was let go before that round began,
// so a block goes after one to two rounds unused. The thread sleeps while nothing is kept.
namespace tagsmith::idle_release {

inline constexpr unsigned kRoundMilliseconds = 200;

// Called on that thread at the end of a round with the round that ended: gives back what was
// kept before it, and says whether anything is still kept.
using Releaser = bool (*)(uint64_t endedRound);

// The round now.
uint64_t currentRound();
// A store that had kept nothing has kept something: `releaser` is called at the end of each
// round from now on until it says nothing is kept. Call it without holding the store's lock.
// False when no thread can run; the store should then keep nothing.
bool wake(Releaser releaser);

}  // namespace tagsmith::idle_release
