#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/ape/ape_tag.hpp"
#include "fuzz_check.hpp"

using namespace tagsmith;

// Decodes the input as a complete APE tag (its last 32 bytes also as a footer). A tag that decodes
// must encode into one that decodes again, and a second round trip changes no byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  if (size >= ape::kFooterSize) (void)ape::parseFooter(bytes.last(ape::kFooterSize));

  auto tag = ape::decode(bytes);
  if (!tag) return 0;
  auto encoded = ape::encode(*tag);
  if (!encoded || encoded->empty()) return 0;

  fuzz::check(encoded->size() >= 2 * ape::kFooterSize, "an encoded tag has a header and a footer");
  auto footer = ape::parseFooter(std::span<const uint8_t>(*encoded).last(ape::kFooterSize));
  fuzz::check(footer.ok() && footer->totalSize() == encoded->size(),
              "the footer states the tag's length");
  auto again = ape::decode(*encoded);
  fuzz::check(again.ok(), "an encoded tag decodes", again.ok() ? "" : again.error().text());
  auto reencoded = ape::encode(*again);
  fuzz::check(reencoded.ok() && *reencoded == *encoded, "a second round trip changes nothing");
  return 0;
}
