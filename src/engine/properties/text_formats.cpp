/*
 * Holds the rules for formats that store text under a key or chunk id. Each reader turns the tag's
 * text items into entries that remember their item's index, and each writer picks a place for the
 * key and leaves the building of items to one shared helper. Vorbis comments and APE accept free
 * keys and several values, while the chunk formats share a pair of templates that write one value
 * and refuse keys without a place. The constants at the end pair each reader with its writer.
 */
#include <algorithm>

#include "engine/base/ascii.hpp"
#include "engine/model/item_keys.hpp"
#include "engine/properties/format_rules.hpp"
#include "engine/properties/key_places.hpp"

// The formats whose items are text under a key of their own: Vorbis comments, APE, RIFF INFO,
// AIFF text chunks and ID3v1.
namespace tagsmith::properties {
namespace {

std::vector<TagItem> textItems(TagFormat format, std::string_view key, std::string_view place,
                               const std::vector<std::string>& values) {
  ItemKey itemKey = itemIdOf(format, place);
  // A place can resolve to one known identifier for both number and total, so the key decides
  // which of them the item gets. A place that gives a custom key is left alone.
  if (auto pair = pairItemOf(key); pair && itemKey.id) itemKey = ItemKey::known(*pair);
  std::vector<TagItem> items;
  items.reserve(values.size());
  for (const std::string& value : values) items.push_back(TagItem::makeText(itemKey, value));
  return items;
}

// The vendor string of a Vorbis comment block reads as an encoder item; it is no field.
constexpr uint8_t kVorbisVendorMark = 1;

void vorbisEntries(const GenericTag& tag, Entries& out) {
  const auto& items = tag.items();
  for (size_t i = 0; i < items.size(); ++i) {
    const TagItem& item = items[i];
    if (!item.isText()) continue;
    std::string key;
    if (item.key.id) {
      if (*item.key.id == ItemId::EncoderSoftware && !item.formatData.empty() &&
          item.formatData.front() == kVorbisVendorMark) {
        continue;
      }
      // Number and total keys come from the identifier itself; the other known items go by the
      // name the format stores them under.
      if (auto pair = pairKeyOf(*item.key.id)) {
        key = *pair;
      } else if (auto stored = storageKeyOf(*item.key.id, TagFormat::VorbisComments)) {
        key = upperKey(*stored);
      } else {
        continue;
      }
    } else {
      key = upperKey(item.key.custom);
    }
    out.push_back({std::move(key), item.text, i});
  }
}

EngineResult<std::vector<TagItem>> vorbisItems(const KeyChange& change) {
  // The name of a replaced custom field is kept: setting "mood" over a field named "Mood" writes
  // "Mood" again.
  std::string place = replacedSpelling(change).value_or(std::string(change.spelling));
  std::vector<TagItem> items = textItems(TagFormat::VorbisComments, change.key, place, change.values);
  // An ENCODER field keeps the vendor string its item was read with.
  if (!change.replaced.empty() && !items.empty()) {
    // The data goes to the first new item only, so further values do not repeat it.
    items.front().formatData = change.replaced.front().formatData;
  }
  return items;
}

// The table is searched without regard to case, so "year" and "Year" give the same key; a name it
// lacks is its own key in upper case.
std::string apeKeyOf(std::string_view stored) {
  if (const KeyPlaces* row = keyOfPlace(TagFormat::Ape, stored)) return std::string(row->key);
  return upperKey(stored);
}

// The order of the texts once upper-cased, as APE keys are compared.
bool lessInUpperCase(std::string_view a, std::string_view b) {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return upper(x) < upper(y); });
}

void apeEntries(const GenericTag& tag, Entries& out) {
  const auto& items = tag.items();
  // Entries already in the list before this call stay out of the search and the sort below.
  const size_t first = out.size();
  for (size_t i = 0; i < items.size(); ++i) {
    const TagItem& item = items[i];
    if (!item.isText()) continue;
    std::string key;
    if (item.key.id) {
      if (auto pair = pairKeyOf(*item.key.id)) {
        key = *pair;
      } else if (auto stored = storageKeyOf(*item.key.id, TagFormat::Ape)) {
        key = apeKeyOf(*stored);
      } else {
        continue;
      }
    } else {
      key = apeKeyOf(item.key.custom);
    }
    out.push_back({std::move(key), item.text, i});
  }
  // Where two item keys give one key (YEAR and DATE), the values follow the item keys' order.
  auto itemKeyOf = [&](const Entry& entry) {
    const TagItem& item = items[entry.item];
    // Both branches give a view, so comparing entries copies no text; the tag's items stay in
    // place while the views are used.
    return item.key.id ? storageKeyOf(*item.key.id, TagFormat::Ape).value_or("")
                       : std::string_view(item.key.custom);
  };
  bool merged = false;
  for (size_t i = first; i < out.size() && !merged; ++i) {
    for (size_t j = i + 1; j < out.size() && !merged; ++j) {
      // Several items under one item key, such as two "Artist" items, do not count as merged, and
      // the tag's order then stands.
      merged = out[i].key == out[j].key &&
               !equalsIgnoreAsciiCase(itemKeyOf(out[i]), itemKeyOf(out[j]));
    }
  }
  if (!merged) return;
  // Sorting by key first brings the merged entries together. "Date" then comes before "Year" even
  // if the tag has them the other way round, and the stable sort keeps the order of values under
  // one item key.
  std::stable_sort(out.begin() + ptrdiff_t(first), out.end(),
                   [&](const Entry& a, const Entry& b) {
                     if (a.key != b.key) return a.key < b.key;
                     return lessInUpperCase(itemKeyOf(a), itemKeyOf(b));
                   });
}

EngineResult<std::vector<TagItem>> apeItems(const KeyChange& change) {
  const KeyPlaces* row = placesOfKey(change.key);
  // For APE, placeOf falls back to the key itself when the table has no place, so its result can
  // be used without a check.
  std::string place = row ? std::string(*placeOf(*row, TagFormat::Ape))
                          : replacedSpelling(change).value_or(std::string(change.spelling));
  std::vector<TagItem> items = textItems(TagFormat::Ape, change.key, place, change.values);
  // The item's flags (read-only among them) stay.
  for (const TagItem& old : change.replaced) {
    // The first replaced text item with four bytes of format data supplies the flags for all the
    // new items.
    if (old.isText() && old.formatData.size() == 4) {
      for (TagItem& item : items) item.formatData = old.formatData;
      break;
    }
  }
  return items;
}

// RIFF INFO, AIFF and ID3v1 items carry a known identifier or the chunk id they were read under.
template <TagFormat kFormat>
void chunkEntries(const GenericTag& tag, Entries& out) {
  const auto& items = tag.items();
  for (size_t i = 0; i < items.size(); ++i) {
    const TagItem& item = items[i];
    if (!item.isText()) continue;
    std::optional<std::string> key;
    if (item.key.id) {
      // An identifier without a key in this format gives none, and the item is then left out at
      // the end of the loop.
      key = keyOfKnown(kFormat, *item.key.id);
    } else if (const KeyPlaces* row = keyOfPlace(kFormat, item.key.custom, true)) {
      key = std::string(row->key);
    } else {
      // A chunk id the table lacks is shown as its own key, without a change of case.
      key = item.key.custom;
    }
    if (key) out.push_back({std::move(*key), item.text, i});
  }
}

// Writes the first value only: a list of "A" and "B" gives one item holding "A". The list must not
// be empty, which applyEach sees to.
template <TagFormat kFormat>
EngineResult<std::vector<TagItem>> chunkItems(const KeyChange& change) {
  const KeyPlaces* row = placesOfKey(change.key);
  std::optional<std::string_view> place = row ? placeOf(*row, kFormat) : std::nullopt;
  if (place) return textItems(kFormat, change.key, *place, {change.values.front()});
  // INFO holds any four-character id.
  bool chunkId = kFormat == TagFormat::RiffInfo && row == nullptr && change.spelling.size() == 4;
  // A key the table knows but gives no place in this format fails too, even if it is four
  // characters long, because the free ids are only for keys outside the table.
  if (!chunkId) return fail(noPlaceFor(change.key));
  return textItems(kFormat, change.key, change.spelling, {change.values.front()});
}

}  // namespace

// In each of these constants the reader comes first and the writer second.
const FormatRules kVorbisRules = {vorbisEntries, vorbisItems};
const FormatRules kApeRules = {apeEntries, apeItems};
const FormatRules kRiffInfoRules = {chunkEntries<TagFormat::RiffInfo>,
                                    chunkItems<TagFormat::RiffInfo>};
const FormatRules kAiffTextRules = {chunkEntries<TagFormat::AiffText>,
                                    chunkItems<TagFormat::AiffText>};
const FormatRules kId3v1Rules = {chunkEntries<TagFormat::Id3v1>, chunkItems<TagFormat::Id3v1>};

}  // namespace tagsmith::properties
