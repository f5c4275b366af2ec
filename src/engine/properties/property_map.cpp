/*
 * Shows a tag of any format as a map from keys to values and applies changes to such a map back to
 * the tag. What a key means in a format is left to a set of rules picked by the tag's format; the
 * helpers here are shared by those rules. A change is applied key by key: the rules list the tag's
 * entries, the items behind the key are taken out, and the items the rules build go in where the
 * first of them stood. If a key fails, the whole tag is put back.
 */
#include "engine/properties/property_map.hpp"

#include <algorithm>
#include <iterator>

#include "engine/model/item_keys.hpp"
#include "engine/properties/format_rules.hpp"
#include "engine/properties/key_places.hpp"

namespace tagsmith {
namespace properties {

const FormatRules& rulesOf(TagFormat format) {
  switch (format) {
    case TagFormat::Id3v2:
      return kId3v2Rules;
    case TagFormat::Mp4Ilst:
      return kMp4Rules;
    case TagFormat::Ape:
      return kApeRules;
    case TagFormat::VorbisComments:
      return kVorbisRules;
    case TagFormat::RiffInfo:
      return kRiffInfoRules;
    case TagFormat::AiffText:
      return kAiffTextRules;
    case TagFormat::Id3v1:
      return kId3v1Rules;
  }
  // Reached only by a value outside the enumerators; without it the function would end with no
  // return value.
  return kVorbisRules;
}

std::optional<std::string_view> pairKeyOf(ItemId id) {
  switch (id) {
    case ItemId::TrackNumber:
      return "TRACKNUMBER";
    case ItemId::TrackTotal:
      return "TRACKTOTAL";
    case ItemId::DiscNumber:
      return "DISCNUMBER";
    case ItemId::DiscTotal:
      return "DISCTOTAL";
    default:
      return std::nullopt;
  }
}

// Asks pairKeyOf for each name so that the two directions cannot drift apart. The comparison heeds
// case, so the key must be upper-cased already.
std::optional<ItemId> pairItemOf(std::string_view key) {
  for (ItemId id :
       {ItemId::TrackNumber, ItemId::TrackTotal, ItemId::DiscNumber, ItemId::DiscTotal}) {
    if (pairKeyOf(id) == key) return id;
  }
  return std::nullopt;
}

// True for "0" and "00", false for "10" and for an empty value. Totals are not tested, so a total
// of 0 is still shown.
bool isNoNumber(std::string_view key, std::string_view value) {
  if (key != "TRACKNUMBER" && key != "DISCNUMBER") return false;
  return !value.empty() && value.find_first_not_of('0') == std::string_view::npos;
}

std::optional<std::string> keyOfKnown(TagFormat format, ItemId id) {
  // The pair identifiers are answered first, since a format may store number and total in one
  // place.
  if (auto pair = pairKeyOf(id)) return std::string(*pair);
  std::optional<std::string_view> stored = storageKeyOf(id, format);
  if (!stored) return std::nullopt;
  if (const KeyPlaces* row = keyOfPlace(format, *stored)) return std::string(row->key);
  return std::nullopt;
}

// Takes the first replaced item with a custom key; items with a known identifier carry no spelling
// to keep.
std::optional<std::string> replacedSpelling(const KeyChange& change) {
  for (const TagItem& item : change.replaced) {
    if (!item.key.id) return item.key.custom;
  }
  return std::nullopt;
}

EngineError noPlaceFor(std::string_view key) {
  std::string text = "The tag has no place for the key ";
  text.append(key);
  return EngineError::fileEncoding(std::nullopt, text);
}

}  // namespace properties

PropertyMap propertiesOf(const GenericTag& tag) {
  properties::Entries entries;
  properties::rulesOf(tag.format()).entries(tag, entries);
  PropertyMap map;
  for (properties::Entry& entry : entries) {
    if (entry.key.empty()) continue;
    // This creates the key even if its value is then skipped, which is why empty lists are erased
    // after the loop.
    auto& values = map[entry.key];
    // An empty value says nothing (Vorbis comments and APE items may hold one), and neither does
    // a number 0 ("0/12" is how a total is stored without its number).
    if (!entry.value || entry.value->empty() || properties::isNoNumber(entry.key, *entry.value)) {
      continue;
    }
    values.push_back(std::move(*entry.value));
  }
  // A key whose items hold no value (an involved-people role without names) is not shown.
  std::erase_if(map, [](const auto& pair) { return pair.second.empty(); });
  return map;
}

namespace {

EngineResult<void> applyEach(GenericTag& tag, const PropertyChange& change) {
  const properties::FormatRules& rules = properties::rulesOf(tag.format());
  for (const auto& [spelling, given] : change) {
    // Entries are compared with this upper-case form, while the caller's spelling goes along for
    // formats that store the name itself.
    std::string key = properties::upperKey(spelling);
    std::vector<std::string> values;
    // A list of nothing but empty strings ends up empty and so removes the key.
    std::copy_if(given.begin(), given.end(), std::back_inserter(values),
                 [](const std::string& value) { return !value.empty(); });

    // The entries are read again for each key, because the step before may have moved items and
    // entries refer to them by index.
    properties::Entries entries;
    rules.entries(tag, entries);
    std::vector<bool> held(tag.items().size(), false);
    for (const properties::Entry& entry : entries) {
      if (entry.key == key) held[entry.item] = true;
    }
    std::vector<TagItem> replaced;
    std::vector<TagItem> kept;
    // If no item holds the key, this stays at the old item count, which is then also the size of
    // kept, and the new items go to the end.
    size_t at = tag.items().size();
    for (size_t i = 0; i < tag.items().size(); ++i) {
      if (held[i]) {
        // Only the first held item sets the position, as kept never shrinks. With A, T1, B, T2 and
        // both T held, it is 1, so the new items go between A and B.
        at = std::min(at, kept.size());
        replaced.push_back(std::move(tag.items()[i]));
      } else {
        kept.push_back(std::move(tag.items()[i]));
      }
    }
    at = std::min(at, kept.size());
    tag.items() = std::move(kept);
    // The key's items are already gone, so a removal ends here, and the rules can rely on at least
    // one value.
    if (values.empty()) continue;
    TRY_ASSIGN(std::vector<TagItem> added,
               rules.itemsFor(properties::KeyChange{key, spelling, values, replaced}));
    auto& items = tag.items();
    items.insert(items.begin() + ptrdiff_t(at), std::make_move_iterator(added.begin()),
                 std::make_move_iterator(added.end()));
  }
  return {};
}

}  // namespace

EngineResult<void> applyProperties(GenericTag& tag, const PropertyChange& change) {
  // A change that fails leaves the tag as it was.
  std::vector<TagItem> before = tag.items();
  auto applied = applyEach(tag, change);
  // By the time of a failure earlier keys may be changed and the failing key's items taken out, so
  // the full copy goes back.
  if (!applied) tag.items() = std::move(before);
  return applied;
}

}  // namespace tagsmith
