#include "engine/mp4/ilst.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>

#include "engine/byte_reader.hpp"
#include "engine/endian.hpp"
#include "engine/genres.hpp"
#include "engine/item_keys.hpp"
#include "engine/mp4/atom.hpp"
#include "engine/text_encoding.hpp"

namespace tagsmith::mp4 {
namespace {

constexpr std::string_view kFreeformPrefix = "----:";
constexpr std::string_view kCoverKey = "covr";
// A data atom: header, a type-set byte, a 24-bit type code, a 32-bit locale, the payload.
constexpr uint64_t kDataPrefixSize = 8;
constexpr uint32_t kImplicitType = 0;
constexpr uint32_t kUtf8Type = 1;
constexpr uint32_t kUtf16Type = 2;
constexpr uint32_t kMaxTypeCode = 0xFFFFFF;

struct CoverType {
  uint32_t code;
  MimeKind mime;
};
constexpr std::array<CoverType, 5> kCoverTypes = {{
    {13, MimeKind::Jpeg},
    {14, MimeKind::Png},
    {27, MimeKind::Bmp},
    {12, MimeKind::Gif},
    {kImplicitType, MimeKind::None},
}};

std::optional<MimeKind> coverMime(uint32_t code) {
  for (const CoverType& type : kCoverTypes) {
    if (type.code == code) return type.mime;
  }
  return std::nullopt;
}

struct DataValue {
  uint32_t type = 0;
  std::span<const uint8_t> payload;
};

// What one item atom gives the model.
struct Decoded {
  std::vector<TagItem> items;
  std::vector<Picture> pictures;
};

EngineError noAtomName() {
  return EngineError::badAtom(
      "Attempted to store an item identifier that has no freeform or four-character atom name");
}

EngineResult<DataValue> readData(std::span<const uint8_t> raw, const Atom& data) {
  if (!data.is("data")) return fail(EngineError::badAtom("Expected atom \"data\" to follow name"));
  if (data.contentSize() < kDataPrefixSize) {
    return fail(EngineError::badAtom("Data atom is too small"));
  }
  ByteReader reader(raw.subspan(size_t(data.contentOffset()), size_t(data.contentSize())));
  uint8_t typeSet = reader.u8();
  DataValue value;
  value.type = reader.u24be();
  reader.skip(4);  // locale
  value.payload = reader.rest();
  if (typeSet != 0) return fail(EngineError::badAtom("Unknown type set in data atom"));
  return value;
}

// The leading data values of a "covr" atom; anything after them that is no data atom (junk
// written by some taggers) ends the list, and is kept with the atom's bytes.
std::vector<DataValue> coverValues(std::span<const uint8_t> raw, const Atom& cover) {
  std::vector<DataValue> values;
  uint64_t position = cover.contentOffset();
  while (cover.end() - position >= kHeaderSize + kDataPrefixSize) {
    ByteReader reader(raw.subspan(size_t(position), size_t(cover.end() - position)));
    Atom data;
    data.offset = position;
    data.size = reader.u32be();
    auto name = reader.bytes(4);
    std::copy(name.begin(), name.end(), data.name.begin());
    if (data.size < kHeaderSize + kDataPrefixSize || data.size > cover.end() - position) break;
    auto value = readData(raw, data);
    if (!value) break;
    values.push_back(*value);
    position = data.end();
  }
  return values;
}

EngineResult<std::string> freeformPart(std::span<const uint8_t> raw, const Atom& part) {
  if (part.contentSize() < 4) {
    return fail(EngineError::badAtom("Found an incomplete freeform identifier chunk"));
  }
  auto text = raw.subspan(size_t(part.contentOffset() + 4), size_t(part.contentSize() - 4));
  auto decoded = utf8FromBytes(text);
  if (!decoded) {
    return fail(EngineError::badAtom("Found a non UTF-8 string while reading freeform identifier"));
  }
  return std::move(*decoded);
}

TagItem valueItem(const ItemKey& key, const DataValue& value) {
  if (value.type == kUtf8Type && validateUtf8(value.payload)) {
    return TagItem::makeText(key, std::string(asText(value.payload)));
  }
  if (value.type == kUtf16Type) {
    if (auto text = utf16ToUtf8(value.payload, ByteOrder::Big)) {
      return TagItem::makeText(key, std::move(*text));
    }
  }
  TagItem item;
  item.key = key;
  item.kind = ValueKind::Binary;
  item.binary.assign(value.payload.begin(), value.payload.end());
  return item;
}

// A number pair of "trkn" or "disk": two zero bytes, the number, the total (16 bits each).
void decodePair(const std::vector<DataValue>& values, ItemId numberId, ItemId totalId,
                Decoded& out) {
  if (values.empty() || values[0].payload.size() < 6) return;
  ByteReader reader(values[0].payload);
  reader.skip(2);
  uint16_t number = reader.u16be();
  uint16_t total = reader.u16be();
  if (number != 0)
    out.items.push_back(TagItem::makeText(ItemKey::known(numberId), std::to_string(number)));
  if (total != 0)
    out.items.push_back(TagItem::makeText(ItemKey::known(totalId), std::to_string(total)));
}

// "gnre" counts from 1 in its low byte; the high byte is not examined.
void decodeGenre(const std::vector<DataValue>& values, Decoded& out) {
  if (values.empty() || values[0].payload.size() < 2) return;
  auto genres = id3v1Genres();
  uint8_t number = values[0].payload[1];
  if (number >= 1 && number <= genres.size()) {
    out.items.push_back(
        TagItem::makeText(ItemKey::known(ItemId::Genre), std::string(genres[number - 1])));
  }
}

// raw holds exactly the item atom, its header at offset 0.
EngineResult<Decoded> decodeAtom(std::span<const uint8_t> raw, const Atom& atom) {
  Decoded out;
  if (atom.is(kCoverKey)) {
    std::vector<DataValue> values = coverValues(raw, atom);
    // One value of a type covr does not name makes the whole atom unreadable as pictures.
    bool known = std::all_of(values.begin(), values.end(), [](const DataValue& value) {
      return coverMime(value.type).has_value();
    });
    for (const DataValue& value : known ? values : std::vector<DataValue>()) {
      Picture picture;
      picture.mime = MimeType::known(*coverMime(value.type));
      picture.data.assign(value.payload.begin(), value.payload.end());
      out.pictures.push_back(std::move(picture));
    }
    // The atom itself stays in the item list, so that unchanged pictures keep its bytes.
    TagItem marker;
    marker.key = ItemKey::customKey(std::string(kCoverKey));
    marker.kind = ValueKind::Binary;
    marker.formatData.assign(raw.begin(), raw.end());
    out.items.push_back(std::move(marker));
    return out;
  }

  std::string key = latin1ToUtf8(atom.name);
  TRY_ASSIGN(Children children, childrenOf(raw, atom, Names::Unchecked));
  size_t first = 0;
  if (atom.is("----")) {
    if (atom.contentSize() < kHeaderSize) {
      return fail(EngineError::badAtom("Found an incomplete freeform identifier"));
    }
    const Atom* mean = nullptr;
    const Atom* name = nullptr;
    for (; first < children.atoms.size(); ++first) {
      const Atom& child = children.atoms[first];
      if (child.is("mean") && mean == nullptr) {
        mean = &child;
      } else if (child.is("name") && name == nullptr) {
        name = &child;
      } else {
        break;
      }
    }
    if (mean == nullptr || name == nullptr) {
      return fail(EngineError::badAtom(
          "Found freeform identifier \"----\" with no trailing \"mean\" or \"name\" atoms"));
    }
    TRY_ASSIGN(std::string meanText, freeformPart(raw, *mean));
    TRY_ASSIGN(std::string nameText, freeformPart(raw, *name));
    key = std::string(kFreeformPrefix) + meanText + ":" + nameText;
  }
  std::vector<DataValue> values;
  for (size_t i = first; i < children.atoms.size(); ++i) {
    TRY_ASSIGN(DataValue value, readData(raw, children.atoms[i]));
    values.push_back(value);
  }

  if (atom.is("trkn")) {
    decodePair(values, ItemId::TrackNumber, ItemId::TrackTotal, out);
  } else if (atom.is("disk")) {
    decodePair(values, ItemId::DiscNumber, ItemId::DiscTotal, out);
  } else if (atom.is("gnre")) {
    decodeGenre(values, out);
  } else {
    ItemKey itemKey = itemIdOf(TagFormat::Mp4Ilst, key);
    for (const DataValue& value : values) out.items.push_back(valueItem(itemKey, value));
  }
  for (TagItem& item : out.items) item.formatData.assign(raw.begin(), raw.end());
  return out;
}

EngineResult<Decoded> decodeRaw(std::span<const uint8_t> raw) {
  TRY_ASSIGN(Children atoms, walkChildren(raw, 0, raw.size(), Names::Unchecked));
  if (atoms.atoms.size() != 1 || atoms.atoms[0].size != raw.size()) {
    return fail(EngineError::sizeMismatch());
  }
  return decodeAtom(raw, atoms.atoms[0]);
}

bool sameValue(const TagItem& a, const TagItem& b) {
  return a.key == b.key && a.kind == b.kind && a.text == b.text && a.binary == b.binary;
}

bool isCoverMarker(const TagItem& item) {
  return !item.key.id && item.key.custom == kCoverKey && item.kind == ValueKind::Binary &&
         item.binary.empty() && !item.formatData.empty();
}

enum class Pair : uint8_t { None, Track, Disc };

Pair pairOf(const TagItem& item) {
  if (item.key.is(ItemId::TrackNumber) || item.key.is(ItemId::TrackTotal)) return Pair::Track;
  if (item.key.is(ItemId::DiscNumber) || item.key.is(ItemId::DiscTotal)) return Pair::Disc;
  return Pair::None;
}

std::optional<uint16_t> pairNumber(const TagItem* item) {
  if (item == nullptr || !item->isText()) return std::nullopt;
  std::string_view text = item->text;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 0xFFFF) {
    return std::nullopt;
  }
  return uint16_t(value);
}

EngineResult<void> appendData(std::vector<uint8_t>& out, uint32_t type,
                              std::span<const uint8_t> payload) {
  std::vector<uint8_t> content;
  content.reserve(kDataPrefixSize + payload.size());
  appendBe32(content, type & kMaxTypeCode);
  appendBe32(content, 0);
  content.insert(content.end(), payload.begin(), payload.end());
  return appendAtom(out, "data", content);
}

EngineResult<void> appendFreeformPart(std::vector<uint8_t>& out, std::string_view fourcc,
                                      std::string_view text) {
  std::vector<uint8_t> content(4, 0);
  content.insert(content.end(), text.begin(), text.end());
  return appendAtom(out, fourcc, content);
}

// An item atom named by a key: "----:mean:name" gives a freeform atom, any other key must be four
// Latin-1 characters ("©nam").
EngineResult<void> appendItemAtom(std::vector<uint8_t>& out, std::string_view key,
                                  const std::vector<uint8_t>& dataAtoms) {
  std::vector<uint8_t> content;
  std::string fourcc;
  if (key.substr(0, kFreeformPrefix.size()) == kFreeformPrefix) {
    std::string_view rest = key.substr(kFreeformPrefix.size());
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return fail(noAtomName());
    TRY(appendFreeformPart(content, "mean", rest.substr(0, colon)));
    TRY(appendFreeformPart(content, "name", rest.substr(colon + 1)));
    fourcc = "----";
  } else {
    auto latin1 = utf8ToLatin1(key);
    if (!latin1 || latin1->size() != 4) return fail(noAtomName());
    fourcc.assign(latin1->begin(), latin1->end());
  }
  content.insert(content.end(), dataAtoms.begin(), dataAtoms.end());
  return appendAtom(out, fourcc, content);
}

EngineResult<std::string> atomKey(const TagItem& item) {
  if (!item.key.id) return item.key.custom;
  std::optional<std::string_view> key = storageKeyOf(*item.key.id, TagFormat::Mp4Ilst);
  if (!key) return fail(noAtomName());
  return std::string(*key);
}

EngineResult<void> appendCover(std::vector<uint8_t>& out, const std::vector<Picture>& pictures) {
  std::vector<uint8_t> values;
  for (const Picture& picture : pictures) {
    auto type = std::find_if(kCoverTypes.begin(), kCoverTypes.end(),
                             [&](const CoverType& t) { return t.mime == picture.mime.kind; });
    if (type == kCoverTypes.end()) {
      return fail(EngineError::fileEncoding(AudioFileType::Mp4,
                                            "Attempted to write an unsupported picture format"));
    }
    TRY(appendData(values, type->code, picture.data));
  }
  return appendAtom(out, kCoverKey, values);
}

class IlstWriter {
 public:
  explicit IlstWriter(const GenericTag& tag)
      : tag_(tag), items_(tag.items()), consumed_(items_.size(), false) {}

  EngineResult<std::vector<uint8_t>> write() {
    TRY(checkPictures());
    for (size_t i = 0; i < items_.size(); ++i) {
      if (consumed_[i]) continue;
      const TagItem& item = items_[i];
      if (isCoverMarker(item)) {
        TRY(writeCover(item));
      } else if (pairOf(item) != Pair::None) {
        TRY(writePair(pairOf(item)));
      } else {
        TRY_ASSIGN(bool kept, keepRaw(i));
        if (!kept) TRY(writeFresh(i));
      }
    }
    if (!coverWritten_ && !tag_.pictures().empty()) TRY(appendCover(content_, tag_.pictures()));
    std::vector<uint8_t> ilst;
    TRY(appendAtom(ilst, "ilst", content_));
    return ilst;
  }

 private:
  // The covr atoms read keep their bytes while the tag still holds exactly their pictures.
  EngineResult<void> checkPictures() {
    std::vector<Picture> read;
    bool anyMarker = false;
    for (const TagItem& item : items_) {
      if (!isCoverMarker(item)) continue;
      anyMarker = true;
      TRY_ASSIGN(Decoded decoded, decodeRaw(item.formatData));
      std::move(decoded.pictures.begin(), decoded.pictures.end(), std::back_inserter(read));
    }
    coversUnchanged_ = anyMarker && read == tag_.pictures();
    return {};
  }

  EngineResult<void> writeCover(const TagItem& marker) {
    if (coversUnchanged_) {
      content_.insert(content_.end(), marker.formatData.begin(), marker.formatData.end());
    } else if (!coverWritten_ && !tag_.pictures().empty()) {
      TRY(appendCover(content_, tag_.pictures()));
    }
    coverWritten_ = true;
    return {};
  }

  // Whether the items from i on are exactly what one atom read gave; its bytes are then copied.
  EngineResult<bool> keepRaw(size_t i) {
    const TagItem& item = items_[i];
    if (item.formatData.empty()) return false;
    auto decoded = decodeRaw(item.formatData);
    if (!decoded || decoded->items.empty() || i + decoded->items.size() > items_.size()) {
      return false;
    }
    for (size_t k = 0; k < decoded->items.size(); ++k) {
      const TagItem& held = items_[i + k];
      if (consumed_[i + k] || held.formatData != item.formatData ||
          !sameValue(held, decoded->items[k])) {
        return false;
      }
    }
    for (size_t k = 0; k < decoded->items.size(); ++k) consumed_[i + k] = true;
    content_.insert(content_.end(), item.formatData.begin(), item.formatData.end());
    return true;
  }

  // One atom for every item of the key, at the place of the first.
  EngineResult<void> writeFresh(size_t i) {
    TRY_ASSIGN(std::string key, atomKey(items_[i]));
    std::vector<uint8_t> values;
    for (size_t j = i; j < items_.size(); ++j) {
      if (consumed_[j] || isCoverMarker(items_[j]) || pairOf(items_[j]) != Pair::None) continue;
      if (j != i) {
        auto other = atomKey(items_[j]);
        if (!other || *other != key) continue;
      }
      const TagItem& item = items_[j];
      if (item.kind == ValueKind::Binary) {
        TRY(appendData(values, kImplicitType, item.binary));
      } else {
        TRY(appendData(values, kUtf8Type, asBytes(item.text)));
      }
      consumed_[j] = true;
    }
    return appendItemAtom(content_, key, values);
  }

  // One "trkn" or "disk" atom from the first number and first total item of the pair.
  EngineResult<void> writePair(Pair pair) {
    bool track = pair == Pair::Track;
    const TagItem* number = tag_.find(track ? ItemId::TrackNumber : ItemId::DiscNumber);
    const TagItem* total = tag_.find(track ? ItemId::TrackTotal : ItemId::DiscTotal);
    for (size_t j = 0; j < items_.size(); ++j) {
      if (pairOf(items_[j]) == pair) consumed_[j] = true;
    }

    const TagItem* source = number != nullptr ? number : total;
    bool sameSource =
        number == nullptr || total == nullptr || number->formatData == total->formatData;
    if (sameSource && !source->formatData.empty()) {
      auto decoded = decodeRaw(source->formatData);
      std::vector<const TagItem*> held;
      if (number != nullptr) held.push_back(number);
      if (total != nullptr) held.push_back(total);
      if (decoded && decoded->items.size() == held.size() &&
          std::equal(held.begin(), held.end(), decoded->items.begin(),
                     [](const TagItem* a, const TagItem& b) { return sameValue(*a, b); })) {
        content_.insert(content_.end(), source->formatData.begin(), source->formatData.end());
        return {};
      }
    }

    std::optional<uint16_t> numberValue = pairNumber(number);
    std::optional<uint16_t> totalValue = pairNumber(total);
    if (!numberValue && !totalValue) return {};
    std::vector<uint8_t> payload;
    appendBe16(payload, 0);
    appendBe16(payload, numberValue.value_or(0));
    appendBe16(payload, totalValue.value_or(0));
    appendBe16(payload, 0);
    std::vector<uint8_t> values;
    TRY(appendData(values, kImplicitType, payload));
    return appendItemAtom(content_, track ? "trkn" : "disk", values);
  }

  const GenericTag& tag_;
  const std::vector<TagItem>& items_;
  std::vector<bool> consumed_;
  std::vector<uint8_t> content_;
  bool coversUnchanged_ = false;
  bool coverWritten_ = false;
};

}  // namespace

EngineResult<GenericTag> decodeItems(std::span<const uint8_t> ilstContent) {
  GenericTag tag(TagFormat::Mp4Ilst);
  TRY_ASSIGN(Children atoms, walkChildren(ilstContent, 0, ilstContent.size(), Names::Unchecked));
  for (const Atom& atom : atoms.atoms) {
    auto raw = ilstContent.subspan(size_t(atom.offset), size_t(atom.size));
    Atom local = atom;
    local.offset = 0;
    TRY_ASSIGN(Decoded decoded, decodeAtom(raw, local));
    for (TagItem& item : decoded.items) tag.push(std::move(item));
    std::move(decoded.pictures.begin(), decoded.pictures.end(), std::back_inserter(tag.pictures()));
  }
  return tag;
}

EngineResult<std::vector<uint8_t>> encodeItems(const GenericTag& tag) {
  return IlstWriter(tag).write();
}

}  // namespace tagsmith::mp4
