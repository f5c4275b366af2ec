#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/base/byte_reader.hpp"
#include "engine/id3v2/comment_frame.hpp"
#include "engine/id3v2/frame_ids.hpp"
#include "engine/id3v2/frame_text.hpp"
#include "engine/id3v2/item_storage.hpp"
#include "engine/id3v2/number_pairs.hpp"
#include "engine/model/item_keys.hpp"
#include "engine/model/text_encoding.hpp"
#include "engine/properties/format_rules.hpp"
#include "engine/properties/key_places.hpp"

// ID3v2 keeps most keys in frames of their own, some in TXXX frames under a description, the
// involved people in TIPL and TMCL pairs, and lyrics, URLs and the MusicBrainz track id in frames
// the tag model carries as their bodies.
namespace tagsmith::properties {
namespace {

using id3v2::Storage;
using id3v2::TextEncoding;

constexpr std::string_view kInvolvedPeople = "TIPL";
constexpr std::string_view kMusicians = "TMCL";
constexpr std::string_view kPerformerPrefix = "PERFORMER:";
constexpr std::string_view kUserText = "TXXX:";
constexpr std::string_view kUniqueId = "UFID:";
constexpr std::string_view kRole = "TIPL:";
constexpr uint8_t kUtf8Encoding = 3;

// Keys whose frame has a description: KEY for no description (or one that says KEY), KEY:DESC.
struct DescribedFrame {
  std::string_view key;
  std::string_view id;
};
constexpr std::array<DescribedFrame, 3> kDescribedFrames = {{
    {"COMMENT", "COMM"},
    {"LYRICS", "USLT"},
    {"URL", "WXXX"},
}};

bool isRawFrame(const TagItem& item) {
  auto stored = id3v2::storedAs(item.formatData);
  return item.kind == ValueKind::Binary && stored && stored->storage == Storage::RawFrame;
}

bool isUserText(const TagItem& item) {
  auto stored = id3v2::storedAs(item.formatData);
  return item.isText() && stored && stored->storage == Storage::UserText;
}

std::string describedKey(std::string_view key, std::string_view description) {
  if (description.empty() || equalsIgnoreAsciiCase(description, key)) return std::string(key);
  std::string out(key);
  out.append(":").append(upperKey(description));
  return out;
}

std::string userTextKey(std::string_view description) {
  std::string place(kUserText);
  place.append(description);
  if (const KeyPlaces* row = keyOfPlace(TagFormat::Id3v2, place)) return std::string(row->key);
  return upperKey(description);
}

// A URL ends at its first NUL.
std::string urlText(std::span<const uint8_t> bytes) {
  size_t end = 0;
  while (end < bytes.size() && bytes[end] != 0) ++end;
  return latin1ToUtf8(bytes.first(end));
}

// The values of a frame the model carries as its body, under their key; nothing for a frame the
// map has no key for, or one that does not decode.
std::optional<std::pair<std::string, std::vector<std::string>>> rawFrameValues(
    std::string_view id, std::span<const uint8_t> body) {
  using Values = std::pair<std::string, std::vector<std::string>>;
  ByteReader reader(body);
  std::optional<ByteOrder> order;
  if (id == "USLT") {
    auto encoding = id3v2::readEncoding(reader);
    reader.skip(3);  // language
    if (!encoding || !reader.ok()) return std::nullopt;
    auto description = id3v2::readTerminated(reader, *encoding, order);
    if (!description) return std::nullopt;
    // The text ends at a terminator where a writer put one.
    auto text = id3v2::decodeValues(reader.rest(), *encoding, order);
    if (!text) return std::nullopt;
    return Values{describedKey("LYRICS", *description), {std::move(text->front())}};
  }
  if (id == "WXXX") {
    auto encoding = id3v2::readEncoding(reader);
    if (!encoding) return std::nullopt;
    auto description = id3v2::readTerminated(reader, *encoding, order);
    if (!description) return std::nullopt;
    return Values{describedKey("URL", *description), {urlText(reader.rest())}};
  }
  if (id == "UFID") {
    auto owner = id3v2::readTerminated(reader, TextEncoding::Latin1, order);
    if (!owner) return std::nullopt;
    std::string place(kUniqueId);
    place.append(*owner);
    const KeyPlaces* row = keyOfPlace(TagFormat::Id3v2, place, true);
    if (row == nullptr) return std::nullopt;
    return Values{std::string(row->key), {latin1ToUtf8(reader.rest())}};
  }
  const KeyPlaces* row = keyOfPlace(TagFormat::Id3v2, id, true);
  if (row == nullptr) return std::nullopt;
  // iTunes writes WFED as a text frame, with an encoding byte no URL starts with.
  bool textLayout = id == "WFED" && !body.empty() && body[0] <= kUtf8Encoding;
  if (id.starts_with('W') && !textLayout) return Values{std::string(row->key), {urlText(body)}};
  // GRP1, MVNM and MVIN are text frames outside the T range.
  auto encoding = id3v2::readEncoding(reader);
  if (!encoding) return std::nullopt;
  auto values = id3v2::decodeValues(reader.rest(), *encoding, order);
  if (!values) return std::nullopt;
  return Values{std::string(row->key), std::move(*values)};
}

// The names of an involved-people pair are separated by commas.
void addNames(Entries& out, const std::string& key, std::string_view names, size_t item) {
  size_t start = 0;
  while (true) {
    size_t comma = names.find(',', start);
    out.push_back({key, std::string(names.substr(start, comma - start)), item});
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
}

std::optional<std::string> pairKey(std::string_view frame, std::string_view role) {
  if (frame == kMusicians) {
    std::string key(kPerformerPrefix);
    key.append(upperKey(role));
    return key;
  }
  for (const KeyPlaces& row : keyPlaces()) {
    if (row.id3v2.starts_with(kRole) &&
        equalsIgnoreAsciiCase(row.id3v2.substr(kRole.size()), role)) {
      return std::string(row.key);
    }
  }
  return std::nullopt;
}

// A recording time shows with a space between the date and the time ("2020-05-06 12:30"); the
// frame holds the "T" of a timestamp there.
constexpr size_t kTimeAt = 10;
bool isTimeSeparator(std::string_view text, char separator) {
  return text.size() > kTimeAt && text[kTimeAt] == separator && text[4] == '-' && text[7] == '-';
}

void knownEntry(const TagItem& item, size_t i, Entries& out) {
  ItemId id = *item.key.id;
  if (id == ItemId::Comment) {
    out.push_back({describedKey("COMMENT", item.description), item.text, i});
    return;
  }
  if (id == ItemId::RecordingDate) {
    std::string date = item.text;
    if (isTimeSeparator(date, 'T')) date[kTimeAt] = ' ';
    out.push_back({"DATE", std::move(date), i});
    return;
  }
  if (auto pair = pairKeyOf(id)) {
    out.push_back({std::string(*pair), item.text, i});
    return;
  }
  std::optional<std::string_view> stored = storageKeyOf(id, TagFormat::Id3v2);
  if (!stored) return;
  if (id3v2::isFrameId(*stored)) {
    if (const KeyPlaces* row = keyOfPlace(TagFormat::Id3v2, *stored, true)) {
      out.push_back({std::string(row->key), item.text, i});
    }
    return;
  }
  out.push_back({userTextKey(*stored), item.text, i});
}

void id3v2Entries(const GenericTag& tag, Entries& out) {
  const auto& items = tag.items();
  // The item of the role whose names come next, in TIPL and in TMCL.
  constexpr size_t kNoRole = SIZE_MAX;
  size_t peopleRole = kNoRole;
  size_t musicianRole = kNoRole;
  for (size_t i = 0; i < items.size(); ++i) {
    const TagItem& item = items[i];
    if (item.key.id) {
      if (item.isText()) knownEntry(item, i, out);
      continue;
    }
    const std::string& id = item.key.custom;
    if (isUserText(item)) {
      // A user text without a description has no key to show.
      if (!id.empty()) out.push_back({userTextKey(id), item.text, i});
      continue;
    }
    if (isRawFrame(item)) {
      if (auto values = rawFrameValues(id, item.binary)) {
        for (std::string& value : values->second) out.push_back({values->first, value, i});
      }
      continue;
    }
    if (!item.isText() || !item.formatData.empty()) continue;
    if (id == kInvolvedPeople || id == kMusicians) {
      // Roles and names alternate through every item of the frame id, as a save writes them into
      // one frame; a pair of a role the map has no key for is not shown.
      size_t& role = id == kInvolvedPeople ? peopleRole : musicianRole;
      if (role == kNoRole) {
        role = i;
        continue;
      }
      if (auto key = pairKey(id, items[role].text)) {
        out.push_back({*key, std::nullopt, role});
        addNames(out, *key, item.text, i);
      }
      role = kNoRole;
      continue;
    }
    if (const KeyPlaces* row = keyOfPlace(TagFormat::Id3v2, id, true)) {
      out.push_back({std::string(row->key), item.text, i});
    }
  }
}

TagItem rawFrame(std::string_view id, std::vector<uint8_t> body) {
  TagItem item;
  item.key = ItemKey::customKey(std::string(id));
  item.kind = ValueKind::Binary;
  item.binary = std::move(body);
  item.formatData = id3v2::frameStorage(std::nullopt);
  return item;
}

void appendText(std::vector<uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

EngineResult<std::vector<uint8_t>> latin1Of(std::string_view text) {
  auto bytes = utf8ToLatin1(text);
  if (!bytes) return fail(EngineError::fileEncoding(std::nullopt, "ID3v2 URL frames must be Latin-1"));
  return std::move(*bytes);
}

std::vector<TagItem> userTextItems(std::string_view description,
                                   const std::vector<std::string>& values) {
  ItemKey key = itemIdOf(TagFormat::Id3v2, description);
  std::optional<std::string_view> stored;
  if (key.id) stored = storageKeyOf(*key.id, TagFormat::Id3v2);
  bool known = stored && !id3v2::isFrameId(*stored);
  std::vector<TagItem> items;
  for (const std::string& value : values) {
    if (known) {
      items.push_back(TagItem::makeText(key, value));
    } else {
      TagItem item = TagItem::makeText(ItemKey::customKey(std::string(description)), value);
      item.formatData = id3v2::userTextStorage();
      items.push_back(std::move(item));
    }
  }
  return items;
}

// The description a replaced item of the key had, so that a frame keeps its spelling.
std::optional<std::string> replacedDescription(const KeyChange& change) {
  for (const TagItem& item : change.replaced) {
    if (isUserText(item)) return item.key.custom;
  }
  return std::nullopt;
}

EngineResult<std::vector<TagItem>> commentItems(const KeyChange& change,
                                                std::string_view description) {
  std::vector<TagItem> items;
  const TagItem* old = nullptr;
  for (const TagItem& item : change.replaced) {
    if (item.key.is(ItemId::Comment)) {
      old = &item;
      break;
    }
  }
  for (const std::string& value : change.values) {
    TagItem item = TagItem::makeText(ItemKey::known(ItemId::Comment), value);
    item.description = old ? old->description : std::string(description);
    if (old) item.language = old->language;
    items.push_back(std::move(item));
  }
  return items;
}

EngineResult<std::vector<TagItem>> describedItems(const KeyChange& change, std::string_view id,
                                                  std::string_view description) {
  const std::string& value = change.values.front();
  std::vector<uint8_t> body = {kUtf8Encoding};
  if (id == "USLT") {
    appendText(body, "XXX");
    appendText(body, description);
    body.push_back(0);
    appendText(body, value);
  } else {
    appendText(body, description);
    body.push_back(0);
    TRY_ASSIGN(std::vector<uint8_t> url, latin1Of(value));
    body.insert(body.end(), url.begin(), url.end());
  }
  std::vector<TagItem> items;
  items.push_back(rawFrame(id, std::move(body)));
  return items;
}

EngineResult<std::vector<TagItem>> pairItems(const KeyChange& change, std::string_view frame,
                                             std::string_view role) {
  std::string spelled(role);
  for (size_t i = 0; i + 1 < change.replaced.size(); ++i) {
    if (change.replaced[i].key.custom == frame) {
      spelled = change.replaced[i].text;
      break;
    }
  }
  std::vector<TagItem> items;
  for (const std::string& value : change.values) {
    items.push_back(TagItem::makeText(ItemKey::customKey(std::string(frame)), spelled));
    items.push_back(TagItem::makeText(ItemKey::customKey(std::string(frame)), value));
  }
  return items;
}

EngineResult<std::vector<TagItem>> frameItems(const KeyChange& change, std::string_view place) {
  std::vector<TagItem> items;
  if (place.starts_with('T')) {
    ItemKey key = itemIdOf(TagFormat::Id3v2, place);
    if (auto pair = pairItemOf(change.key)) key = ItemKey::known(*pair);
    if (!key.id) key = ItemKey::customKey(std::string(place));
    for (const std::string& value : change.values) {
      items.push_back(TagItem::makeText(key, value));
      if (place == "TDRC" && isTimeSeparator(value, ' ')) items.back().text[kTimeAt] = 'T';
    }
    return items;
  }
  if (place.starts_with('W')) {
    TRY_ASSIGN(std::vector<uint8_t> url, latin1Of(change.values.front()));
    items.push_back(rawFrame(place, std::move(url)));
    return items;
  }
  std::vector<uint8_t> body = {kUtf8Encoding};
  for (size_t i = 0; i < change.values.size(); ++i) {
    if (i > 0) body.push_back(0);
    appendText(body, change.values[i]);
  }
  items.push_back(rawFrame(place, std::move(body)));
  return items;
}

// URLs and unique file ids are Latin-1 bytes, a URL ends at a zero byte, and an id holds at most
// 64 bytes; a value that does not fit goes to a TXXX frame of the key instead.
bool fitsLatin1Frame(const std::vector<std::string>& values, size_t maxBytes = SIZE_MAX) {
  if (values.size() != 1) return false;
  auto bytes = utf8ToLatin1(values.front());
  return bytes && bytes->size() <= maxBytes &&
         std::find(bytes->begin(), bytes->end(), uint8_t(0)) == bytes->end();
}

constexpr size_t kMaxUniqueId = 64;

EngineResult<std::vector<TagItem>> id3v2Items(const KeyChange& change) {
  const std::string& key = change.key;
  const bool single = change.values.size() == 1;
  std::string_view spelling = change.spelling;
  if (key.starts_with(kPerformerPrefix) && key.size() > kPerformerPrefix.size()) {
    return pairItems(change, kMusicians, spelling.substr(kPerformerPrefix.size()));
  }
  for (const DescribedFrame& frame : kDescribedFrames) {
    bool plain = key == frame.key;
    bool described = key.size() > frame.key.size() + 1 && key.starts_with(frame.key) &&
                     key[frame.key.size()] == ':';
    if (!plain && !described) continue;
    std::string_view description = plain ? std::string_view() : spelling.substr(frame.key.size() + 1);
    if (frame.id == "COMM") return commentItems(change, description);
    // Such a frame holds one value; more go to a TXXX frame of the key.
    bool fits = frame.id == "WXXX" ? fitsLatin1Frame(change.values) : single;
    if (fits) return describedItems(change, frame.id, description);
    return userTextItems(replacedDescription(change).value_or(std::string(spelling)), change.values);
  }
  const KeyPlaces* row = placesOfKey(key);
  std::string_view place = row ? row->id3v2 : std::string_view();
  if (place.starts_with(kRole)) return pairItems(change, kInvolvedPeople, upperKey(place.substr(kRole.size())));
  if (place.starts_with(kUniqueId) && fitsLatin1Frame(change.values, kMaxUniqueId)) {
    std::vector<uint8_t> body;
    appendText(body, place.substr(kUniqueId.size()));
    body.push_back(0);
    std::vector<uint8_t> id = *utf8ToLatin1(change.values.front());
    body.insert(body.end(), id.begin(), id.end());
    std::vector<TagItem> items;
    items.push_back(rawFrame("UFID", std::move(body)));
    return items;
  }
  // A key of the vocabulary takes the description Picard and mutagen look for, whatever the
  // frame it replaces was called.
  if (place.starts_with(kUserText)) return userTextItems(place.substr(kUserText.size()), change.values);
  if (id3v2::isFrameId(place) && (place.starts_with('W') ? fitsLatin1Frame(change.values) : true)) {
    return frameItems(change, place);
  }
  return userTextItems(replacedDescription(change).value_or(std::string(spelling)), change.values);
}

}  // namespace

const FormatRules kId3v2Rules = {id3v2Entries, id3v2Items};

}  // namespace tagsmith::properties
