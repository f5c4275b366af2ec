#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/ascii.hpp"
#include "engine/engine.hpp"
#include "engine/file_type.hpp"
#include "engine/io/edit_overlay.hpp"
#include "engine/properties/property_map.hpp"
#include "fuzz_check.hpp"
#include "leading_tag_detection.hpp"
#include "overlay_save.hpp"

using namespace tagsmith;

namespace {

// The formats a write through the map goes to, which hold several values of every key.
bool isWritten(TagFormat format) {
  return format == TagFormat::Id3v2 || format == TagFormat::VorbisComments ||
         format == TagFormat::Mp4Ilst || format == TagFormat::Ape;
}

PropertyChange changeOf(const PropertyMap& map) {
  PropertyChange change;
  for (const auto& [key, values] : map) change.emplace_back(key, values);
  return change;
}

std::string describe(const PropertyMap& map) {
  std::string text;
  for (const auto& [key, values] : map) {
    text.append(key).append("=");
    for (const std::string& value : values) text.append("[").append(value).append("]");
    text.append(" ");
  }
  return text;
}

// A track or disc pair holds one number and one total: of several a file held (two TPOS frames),
// a save keeps one, and which one is the writer's choice.
void dropSeveralPairs(const GenericTag& before, PropertyMap& want, PropertyMap& got) {
  struct Pair {
    ItemId number, total;
    const char* numberKey;
    const char* totalKey;
    // The key a number that is no number is kept under (ID3v2, APE).
    std::string_view frame, apeKey;
  };
  for (const Pair& pair :
       {Pair{ItemId::TrackNumber, ItemId::TrackTotal, "TRACKNUMBER", "TRACKTOTAL", "TRCK", "track"},
        Pair{ItemId::DiscNumber, ItemId::DiscTotal, "DISCNUMBER", "DISCTOTAL", "TPOS", "disc"}}) {
    size_t numbers = 0;
    size_t totals = 0;
    for (const TagItem& item : before.items()) {
      bool other = !item.key.id && (item.key.custom == pair.frame ||
                                    equalsIgnoreAsciiCase(item.key.custom, pair.apeKey));
      numbers += item.key.is(pair.number) || other ? 1 : 0;
      totals += item.key.is(pair.total) ? 1 : 0;
    }
    if (numbers > 1 || totals > 1) {
      for (const char* key : {pair.numberKey, pair.totalKey}) {
        want.erase(key);
        got.erase(key);
      }
    }
  }
}

const PropertyChange kChange = {
    {"TITLE", {"Fuzzed title"}},
    {"ARTIST", {"Artist A", "Artist B"}},
    {"TRACKNUMBER", {"3"}},
    {"TRACKTOTAL", {"12"}},
    {"MUSICBRAINZ_ALBUMID", {"a1b2c3d4-0000-0000-0000-000000000001"}},
    {"FUZZ CUSTOM", {"custom"}},
    {"COMMENT", {}},
};

}  // namespace

// Shows every tag of the input as a property map; writes each tag's own map back into it, which
// must leave the map as it was; then writes a change into the primary tag, saves and reads the
// result again: the keys changed read as written, the others as before.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> original(data, data + size);
  auto file = fuzz::readAll(original);
  if (!file) return 0;

  for (const GenericTag& tag : file->tags) {
    PropertyMap map = propertiesOf(tag);
    for (const auto& [key, values] : map) {
      fuzz::check(!key.empty() && !values.empty(), "a shown key has a name and values", key);
    }
    if (!isWritten(tag.format())) continue;
    GenericTag copy = tag;
    auto applied = applyProperties(copy, changeOf(map));
    fuzz::check(applied.ok(), "a tag's own map writes back into it",
                applied.ok() ? "" : applied.error().text());
    PropertyMap again = propertiesOf(copy);
    fuzz::check(again == map, "a tag's own map written back leaves it as it was",
                describe(map) + "| " + describe(again));
  }

  if (fuzz::typeRestsOnLeadingTag(original) || fuzz::typeRestsOnTrailingTags(original)) return 0;
  GenericTag fresh(primaryTagFormat(file->type));
  GenericTag* primary = primaryTag(*file);
  if (primary == nullptr) primary = &fresh;
  const GenericTag before = *primary;
  PropertyMap want = propertiesOf(before);
  if (!applyProperties(*primary, kChange)) return 0;
  for (const auto& [key, values] : kChange) {
    if (values.empty()) {
      want.erase(key);
    } else {
      want[key] = values;
    }
  }

  // Saved as a save of a buffer is: into an overlay over the bytes.
  SpanStream base(original);
  auto overlay = EditOverlay::over(base);
  fuzz::check(overlay.ok(), "an overlay is laid over any bytes");
  auto written = saveTag(*primary, *overlay, WriteSettings{});
  if (!written) {
    fuzz::check(!written.error().text().empty(), "a failed save says why");
    return 0;
  }
  auto saved = overlay->materialize();
  fuzz::check(saved.ok(), "a saved overlay reads out whole");
  MemoryStream reread(std::move(saved).value());
  auto back = fuzz::readAll(reread);
  fuzz::check(back.has_value(), "a saved file reads back");
  const GenericTag* backPrimary = primaryTag(*back);
  fuzz::check(backPrimary != nullptr, "a saved file has its primary tag");
  PropertyMap got = propertiesOf(*backPrimary);
  dropSeveralPairs(before, want, got);
  fuzz::check(got == want, "the keys written read as written, the others as before",
              describe(want) + "| " + describe(got));
  return 0;
}
