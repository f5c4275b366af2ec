#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <vector>

#include "engine/engine.hpp"
#include "engine/id3v2/id3v2.hpp"
#include "fuzz_check.hpp"

using namespace tagsmith;

namespace {

// What a round trip must keep of a tag's items: every non-empty value under its key, in any order
// (values of one frame id are gathered into one frame).
std::vector<std::tuple<bool, int, std::string, int, std::string, std::vector<uint8_t>>> values(
    const GenericTag& tag) {
  std::vector<std::tuple<bool, int, std::string, int, std::string, std::vector<uint8_t>>> out;
  for (const TagItem& item : tag.items()) {
    if (item.isText() && item.text.empty()) continue;
    out.emplace_back(item.key.id.has_value(), item.key.id ? int(*item.key.id) : -1, item.key.custom,
                     int(item.kind), item.text, item.binary);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// Decodes the input as a complete ID3v2 tag. A tag that decodes must encode into a 2.4 tag whose
// header states its own length, and which decodes again with every non-empty value and picture;
// further round trips settle instead of changing the bytes on every save.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  if (size >= id3v2::kHeaderSize) (void)id3v2::parseHeader(bytes);

  auto tag = id3v2::decode(bytes);
  if (!tag) return 0;
  auto encoded = id3v2::encode(*tag, WriteSettings{});
  if (!encoded || encoded->empty()) return 0;

  auto header = id3v2::parseHeader(*encoded);
  fuzz::check(header.ok() && header->has_value(), "an encoded tag starts with a valid header");
  fuzz::check((*header)->major == 4, "tags are written as version 2.4");
  fuzz::check((*header)->totalSize() == encoded->size(), "the header states the tag's length");

  auto again = id3v2::decode(*encoded);
  fuzz::check(again.ok(), "an encoded tag decodes", again.ok() ? "" : again.error().text());
  fuzz::check(values(*again) == values(*tag), "a round trip keeps every value");
  fuzz::check(again->pictures().size() == tag->pictures().size(), "a round trip keeps the pictures");

  constexpr int kMaxRounds = 4;
  for (int round = 0;; ++round) {
    auto reencoded = id3v2::encode(*again, WriteSettings{});
    fuzz::check(reencoded.ok(), "a decoded tag encodes again");
    if (*reencoded == *encoded) break;
    fuzz::check(round < kMaxRounds, "round trips settle");
    encoded = std::move(*reencoded);
    again = id3v2::decode(*encoded);
    fuzz::check(again.ok(), "an encoded tag decodes", again.ok() ? "" : again.error().text());
  }
  return 0;
}
