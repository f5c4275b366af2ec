#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/vorbis/vorbis_comments.hpp"
#include "fuzz_check.hpp"

using namespace tagsmith;

// The Vorbis comment codec Ogg and FLAC share: a body that decodes encodes (with its pictures)
// into one that decodes, and a second round trip changes no byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto tag = vorbis::decode(std::span<const uint8_t>(data, size));
  if (!tag) return 0;
  auto encoded = vorbis::encode(*tag, vorbis::PictureFields::Write);
  fuzz::check(encoded.ok(), "a decoded comment encodes");
  auto again = vorbis::decode(*encoded);
  fuzz::check(again.ok(), "an encoded comment decodes", again.ok() ? "" : again.error().text());
  fuzz::check(again->items().size() <= tag->items().size(), "a round trip adds no item");
  fuzz::check(again->pictures().size() == tag->pictures().size(),
              "a round trip keeps the pictures");
  auto reencoded = vorbis::encode(*again, vorbis::PictureFields::Write);
  fuzz::check(reencoded.ok() && *reencoded == *encoded, "a second round trip changes nothing");
  return 0;
}
