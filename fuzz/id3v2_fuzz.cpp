#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "engine/engine.hpp"
#include "engine/id3v2/id3v2.hpp"
#include "engine/io/stream.hpp"
#include "fuzz_check.hpp"

using namespace tagsmith;

namespace {

using Value = std::tuple<bool, int, std::string, int, std::string, std::vector<uint8_t>>;

bool isNumberPairItem(const TagItem& item) {
  return item.key.is(ItemId::TrackNumber) || item.key.is(ItemId::TrackTotal) ||
         item.key.is(ItemId::DiscNumber) || item.key.is(ItemId::DiscTotal) ||
         item.key.custom == "TRCK" || item.key.custom == "TPOS";
}

// What a round trip must keep of a tag's items: every non-empty value under its key, in any order
// (values of one frame id are gathered into one frame). Number pairs are checked on their own.
std::vector<Value> values(const GenericTag& tag) {
  std::vector<Value> out;
  for (const TagItem& item : tag.items()) {
    if ((item.isText() && item.text.empty()) || isNumberPairItem(item)) continue;
    out.emplace_back(item.key.id.has_value(), item.key.id ? int(*item.key.id) : -1, item.key.custom,
                     int(item.kind), item.text, item.binary);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::string> firstText(const GenericTag& tag, ItemId id) {
  const TagItem* item = tag.find(id);
  if (item == nullptr) return std::nullopt;
  return item->text;
}

// One TRCK (TPOS) frame carries the first number and the first total; a total without a number
// may be written with the number 0.
void checkNumberPair(const GenericTag& before, const GenericTag& after, ItemId number,
                     ItemId total) {
  auto numberBefore = firstText(before, number);
  auto numberAfter = firstText(after, number);
  fuzz::check(numberAfter == numberBefore || (!numberBefore && numberAfter == "0"),
              "a round trip keeps the number");
  fuzz::check(firstText(after, total) == firstText(before, total), "a round trip keeps the total");
}

}  // namespace

// Decodes the input as a complete ID3v2 tag, from its bytes and from a stream. A tag that decodes
// must encode into a 2.4 tag whose header states its own length, and which decodes again with
// every non-empty value and picture; further round trips settle instead of changing the bytes on
// every save.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  if (size >= id3v2::kHeaderSize) (void)id3v2::parseHeader(bytes);

  auto tag = id3v2::decode(bytes);
  // Read from a stream, where a large picture is read straight into place, it decodes the same.
  SpanStream stream(bytes);
  auto read = id3v2::readTag(stream, 0, size);
  fuzz::check(read.ok() == tag.ok(), "a tag read from a stream decodes as its bytes do");
  if (read && tag) {
    fuzz::check(values(*read) == values(*tag) && read->pictures() == tag->pictures(),
                "a tag read from a stream has what its bytes have");
  }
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
  fuzz::check(again->pictures() == tag->pictures(), "a round trip keeps the pictures");
  checkNumberPair(*tag, *again, ItemId::TrackNumber, ItemId::TrackTotal);
  checkNumberPair(*tag, *again, ItemId::DiscNumber, ItemId::DiscTotal);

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
