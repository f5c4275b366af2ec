/*
 * Translates between the items of an MP4 tag and property-map entries, in both directions. Reading
 * walks the items and records a key, a text and the item's index for those it can show; writing
 * takes one key's change and builds the items that stand in for the old ones. Both resolve names
 * through the key-places table and share one table of number atoms, so an integer read as decimal
 * text goes back as big-endian bytes of that atom's width. The rules constant at the end hands the
 * two entry points to the format-neutral code.
 */
#include <array>
#include <charconv>

#include "engine/base/ascii.hpp"
#include "engine/base/byte_reader.hpp"
#include "engine/base/endian.hpp"
#include "engine/model/item_keys.hpp"
#include "engine/model/text_encoding.hpp"
#include "engine/mp4/item_atom.hpp"
#include "engine/properties/format_rules.hpp"
#include "engine/properties/key_places.hpp"

// MP4 keeps keys in atoms of fixed names, some holding numbers, and the rest in iTunes freeform
// atoms under their names.
namespace tagsmith::properties {
namespace {

constexpr std::string_view kITunesFreeform = "----:com.apple.iTunes:";
constexpr uint32_t kIntegerType = 21;

// Atoms whose data is a big-endian integer of this many bytes; booleans are one byte.
struct NumberAtom {
  std::string_view name;
  // This width is used for writing only; reading accepts one to eight bytes whatever the table
  // says.
  uint8_t bytes;
  bool boolean;
};
constexpr std::array<NumberAtom, 9> kNumberAtoms = {{
    {"tmpo", 2, false},
    {"\u00A9mvi", 2, false},
    {"\u00A9mvc", 2, false},
    {"tvsn", 4, false},
    {"tves", 4, false},
    {"cpil", 1, true},
    {"pgap", 1, true},
    {"pcst", 1, true},
    {"shwm", 1, true},
}};

// The name must match in case too. A null result means that the atom does not hold a number.
const NumberAtom* numberAtomOf(std::string_view name) {
  for (const NumberAtom& atom : kNumberAtoms) {
    if (atom.name == name) return &atom;
  }
  return nullptr;
}

// Folds the bytes from the most significant down, unsigned: 00 78 gives 0 * 256 + 120, so "120".
// More than eight bytes would overflow the accumulator and give no text, as does empty data.
std::optional<std::string> numberText(const NumberAtom& atom, std::span<const uint8_t> data) {
  if (data.empty() || data.size() > 8) return std::nullopt;
  uint64_t value = 0;
  for (uint8_t byte : data) value = (value << 8) | byte;
  if (atom.boolean) return std::string(value != 0 ? "1" : "0");
  return std::to_string(value);
}

// The key of a freeform atom of iTunes: the table's, spelled exactly or else in any case, or the
// name upper-cased.
std::string freeformKey(std::string_view place) {
  // The exact match goes first because two rows may differ only in case, and the looser search
  // could then settle on the wrong one.
  const KeyPlaces* row = keyOfPlace(TagFormat::Mp4Ilst, place, true);
  if (row == nullptr) row = keyOfPlace(TagFormat::Mp4Ilst, place);
  if (row != nullptr) return std::string(row->key);
  // The caller has checked that the text starts with the prefix and goes on after it, so the cut
  // stays in range and the key is not empty.
  return upperKey(place.substr(kITunesFreeform.size()));
}

void mp4Entries(const GenericTag& tag, Entries& out) {
  const auto& items = tag.items();
  for (size_t i = 0; i < items.size(); ++i) {
    const TagItem& item = items[i];
    if (item.key.id) {
      // A known item without text is skipped here, so it never reaches the number atoms below,
      // which are looked up by custom name.
      if (!item.isText()) continue;
      if (auto key = keyOfKnown(TagFormat::Mp4Ilst, *item.key.id)) {
        out.push_back({std::move(*key), item.text, i});
      }
      continue;
    }
    const std::string& name = item.key.custom;
    if (item.kind == ValueKind::Binary) {
      const NumberAtom* atom = numberAtomOf(name);
      if (atom == nullptr) continue;
      auto text = numberText(*atom, item.binary);
      const KeyPlaces* row = keyOfPlace(TagFormat::Mp4Ilst, name, true);
      if (text && row != nullptr) out.push_back({std::string(row->key), std::move(*text), i});
      continue;
    }
    if (!item.isText()) continue;
    if (name.starts_with(kITunesFreeform)) {
      if (name.size() > kITunesFreeform.size()) out.push_back({freeformKey(name), item.text, i});
      continue;
    }
    // Freeform atoms of other programs, and atoms the table does not name, are not shown.
    if (name.starts_with(mp4::kFreeformPrefix)) continue;
    if (const KeyPlaces* row = keyOfPlace(TagFormat::Mp4Ilst, name, true)) {
      out.push_back({std::string(row->key), item.text, i});
    }
  }
}

// The size counts the header's own eight bytes as well, so callers add them before the call.
void appendAtomHeader(std::vector<uint8_t>& out, uint32_t size, std::span<const uint8_t> name) {
  appendBe32(out, size);
  out.insert(out.end(), name.begin(), name.end());
}

// An integer or boolean atom's items, each holding the whole atom so that a save writes it as
// built here, with the integer type iTunes gives these atoms.
EngineResult<std::vector<TagItem>> numberItems(const KeyChange& change, const NumberAtom& atom) {
  // Only the first value is used, since the atom holds a single number. The list is not empty
  // here: applyEach does not call the rules for a key without values.
  std::string_view text = trimAsciiSpace(change.values.front());
  // std::from_chars takes no plus sign, so "+5" would fail without this. A minus sign still fails,
  // as the target is unsigned.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Two bytes give (1 << 16) - 1 = 65535. The case of eight bytes is kept apart because shifting a
  // 64-bit value by 64 is undefined.
  uint64_t limit = atom.bytes >= 8 ? UINT64_MAX : (uint64_t(1) << (8 * atom.bytes)) - 1;
  // Comparing the end pointer rejects trailing characters, as in "120 bpm", which from_chars alone
  // would read as 120.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > limit) {
    std::string message = "The value of ";
    message.append(change.key).append(" must be a whole number");
    return fail(EngineError::fileEncoding(AudioFileType::Mp4, message));
  }
  if (atom.boolean) value = value != 0 ? 1 : 0;
  std::vector<uint8_t> payload;
  // Most significant byte first: 120 in two bytes is shifted by 8 and then by 0, giving 00 78.
  for (int shift = 8 * (atom.bytes - 1); shift >= 0; shift -= 8) {
    payload.push_back(uint8_t(value >> shift));
  }
  auto name = utf8ToLatin1(atom.name);
  // The prefix constant has to agree with the two 32-bit words appended after the "data" header.
  // With 8 for it, a two-byte number gives 8 + 8 + 2 = 18, and 26 for the outer atom.
  const uint32_t dataSize = uint32_t(8 + mp4::kDataPrefixSize + payload.size());
  std::vector<uint8_t> raw;
  appendAtomHeader(raw, 8 + dataSize, *name);
  appendAtomHeader(raw, dataSize, asBytes("data"));
  appendBe32(raw, kIntegerType);
  appendBe32(raw, 0);
  raw.insert(raw.end(), payload.begin(), payload.end());

  TagItem item;
  item.key = ItemKey::customKey(std::string(atom.name));
  item.kind = ValueKind::Binary;
  item.binary = std::move(payload);
  item.formatData = std::move(raw);
  std::vector<TagItem> items;
  items.push_back(std::move(item));
  return items;
}

EngineResult<std::vector<TagItem>> mp4Items(const KeyChange& change) {
  const KeyPlaces* row = placesOfKey(change.key);
  std::optional<std::string_view> fixed = row ? placeOf(*row, TagFormat::Mp4Ilst) : std::nullopt;
  std::string place;
  // The table's place wins, then the name of the freeform atom being replaced, then the caller's
  // spelling. So setting "my key" over an atom named "My Key" keeps the atom's name.
  if (fixed) {
    place = *fixed;
  } else if (auto spelled = replacedSpelling(change);
             spelled && spelled->starts_with(kITunesFreeform)) {
    place = *spelled;
  } else {
    place = std::string(kITunesFreeform).append(change.spelling);
  }
  if (const NumberAtom* atom = numberAtomOf(place)) return numberItems(change, *atom);

  std::vector<TagItem> items;
  // Track and disc keys become items with their own identifiers, as number and total share one
  // atom in MP4 and its name could not tell them apart.
  if (auto pair = pairItemOf(change.key)) {
    items.push_back(TagItem::makeText(ItemKey::known(*pair), change.values.front()));
    return items;
  }
  ItemKey key = itemIdOf(TagFormat::Mp4Ilst, place);
  for (const std::string& value : change.values) items.push_back(TagItem::makeText(key, value));
  return items;
}

}  // namespace

const FormatRules kMp4Rules = {mp4Entries, mp4Items};

}  // namespace tagsmith::properties
