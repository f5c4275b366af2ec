#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/id3v1/id3v1.hpp"
#include "fuzz_check.hpp"

using namespace tagsmith;

// Decodes the last 128 bytes of the input (zero-filled when shorter) as an ID3v1 trailer. A tag
// must encode into a trailer that decodes as a tag again. Round trips need not be exact at once:
// Latin-1 bytes that happen to form multi-byte UTF-8 (C3 A9 for "Ã©") are read back as UTF-8, one
// level of such nesting per round; but they must settle instead of changing on every save.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::array<uint8_t, id3v1::kTagSize> trailer{};
  size_t used = std::min(size, trailer.size());
  std::copy(data + size - used, data + size, trailer.begin());

  auto tag = id3v1::decode(trailer);
  if (!tag) return 0;
  auto encoded = id3v1::encode(*tag);
  constexpr int kMaxRounds = 16;
  for (int round = 0;; ++round) {
    auto again = id3v1::decode(encoded);
    fuzz::check(again.has_value(), "an encoded trailer decodes");
    auto reencoded = id3v1::encode(*again);
    if (reencoded == encoded) break;
    fuzz::check(round < kMaxRounds, "round trips settle");
    encoded = reencoded;
  }
  return 0;
}
