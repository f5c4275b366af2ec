#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.hpp"
#include "engine/model/generic_tag.hpp"

// How each tag format shows its items as property-map entries, and makes items of a key.
namespace tagsmith::properties {

// One value of a key and the item it comes from. An item may give a key without a value (the
// role half of an ID3v2 involved-people pair): removing the key removes that item too.
struct Entry {
  std::string key;
  std::optional<std::string> value;
  size_t item;
};

using Entries = std::vector<Entry>;

// A key to be set: its upper-case form, the caller's spelling (kept where the format stores the
// key as text), its new values, and the items that held it before (for their spelling, language
// or storage).
struct KeyChange {
  std::string key;
  std::string_view spelling;
  const std::vector<std::string>& values;
  const std::vector<TagItem>& replaced;
};

struct FormatRules {
  void (*entries)(const GenericTag& tag, Entries& out);
  EngineResult<std::vector<TagItem>> (*itemsFor)(const KeyChange& change);
};

const FormatRules& rulesOf(TagFormat format);

extern const FormatRules kId3v2Rules;
extern const FormatRules kMp4Rules;
extern const FormatRules kApeRules;
extern const FormatRules kVorbisRules;
extern const FormatRules kRiffInfoRules;
extern const FormatRules kAiffTextRules;
extern const FormatRules kId3v1Rules;

// The key of a number or total item, which every format splits the same way, and the item of
// such a key (where a number and its total share a place, the place names the number).
std::optional<std::string_view> pairKeyOf(ItemId id);
std::optional<ItemId> pairItemOf(std::string_view key);

// A track or disc number of 0, which stands for none.
bool isNoNumber(std::string_view key, std::string_view value);

// The key of a known item stored at a place of a format; none when the table has no row for it.
std::optional<std::string> keyOfKnown(TagFormat format, ItemId id);

// The first replaced item's own key text, if it had one.
std::optional<std::string> replacedSpelling(const KeyChange& change);

// The error for a key the format has no place for.
EngineError noPlaceFor(std::string_view key);

}  // namespace tagsmith::properties
