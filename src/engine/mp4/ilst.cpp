/*
 * Turns the content of an ilst atom into a GenericTag. decodeItems cuts out each item atom and
 * passes it to decodeAtom, which chooses the decoding by atom name and returns items and pictures;
 * decodeItems then attaches the atom's bytes to each item. decodeItemAtom runs the same decoding
 * on a single stored atom, so its result can be compared with the items a tag holds now. Most
 * structural errors fail the whole decode, but junk after cover values ends their list, and short
 * number or genre values just give no item.
 */
#include "engine/mp4/ilst.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "engine/base/byte_reader.hpp"
#include "engine/io/byte_blocks.hpp"
#include "engine/model/genres.hpp"
#include "engine/model/item_keys.hpp"
#include "engine/model/text_encoding.hpp"
#include "engine/mp4/atom.hpp"
#include "engine/mp4/item_atom.hpp"
#include "engine/mp4/messages.hpp"

namespace tagsmith::mp4 {
namespace {

// An empty result marks a type code outside kCoverTypes; decodeAtom then gives no pictures for the
// whole atom.
std::optional<MimeKind> coverMime(uint32_t code) {
  for (const CoverType& type : kCoverTypes) {
    if (type.code == code) return type.mime;
  }
  return std::nullopt;
}

// The payload is a view into the atom's bytes, not a copy, so it must not outlive the buffer it
// was read from.
struct DataValue {
  uint32_t type = 0;
  std::span<const uint8_t> payload;
};

// A data atom's content starts with one byte of type set, three of type code and four of locale;
// the rest is the value, which may be empty.
EngineResult<DataValue> readData(std::span<const uint8_t> raw, const Atom& data) {
  if (!data.is("data")) return fail(EngineError::badAtom(message::kNoDataAtom));
  if (data.contentSize() < kDataPrefixSize) {
    return fail(EngineError::badAtom(message::kShortDataAtom));
  }
  ByteReader reader(raw.subspan(size_t(data.contentOffset()), size_t(data.contentSize())));
  uint8_t typeSet = reader.u8();
  DataValue value;
  value.type = reader.u24be();
  reader.skip(4);  // locale
  value.payload = reader.rest();
  if (typeSet != 0) return fail(EngineError::badAtom(message::kUnknownTypeSet));
  return value;
}

// The leading data values of a "covr" atom; anything after them that is no data atom (junk
// written by some taggers) ends the list, and is kept with the atom's bytes.
std::vector<DataValue> coverValues(std::span<const uint8_t> raw, const Atom& cover) {
  std::vector<DataValue> values;
  uint64_t position = cover.contentOffset();
  // The subtraction cannot wrap, because a value is accepted only if it fits in what remains, so
  // position never passes the end.
  while (cover.end() - position >= kHeaderSize + kDataPrefixSize) {
    ByteReader reader(raw.subspan(size_t(position), size_t(cover.end() - position)));
    // The header is read by hand because walkChildren would fail on the trailing junk tolerated
    // here. The header size keeps its default of 8, so a size of 1, the mark of a 64-bit length,
    // is below the minimum and ends the list.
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

// Four bytes of version and flags come before the text, so content of exactly four bytes holds an
// empty text.
EngineResult<std::string> freeformPart(std::span<const uint8_t> raw, const Atom& part) {
  if (part.contentSize() < 4) {
    return fail(EngineError::badAtom(message::kIncompleteFreeformChunk));
  }
  auto text = raw.subspan(size_t(part.contentOffset() + 4), size_t(part.contentSize() - 4));
  auto decoded = utf8FromBytes(text);
  if (!decoded) {
    return fail(EngineError::badAtom(message::kFreeformNotUtf8));
  }
  return std::move(*decoded);
}

// A payload that does not decode as its declared text type falls through to a binary item, so its
// bytes are kept instead of being refused. The type code is not stored in the item; it survives
// only in the atom's bytes.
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
                DecodedAtom& out) {
  // Only the first value counts, and six bytes are enough: whatever follows the total is ignored.
  if (values.empty() || values[0].payload.size() < 6) return;
  ByteReader reader(values[0].payload);
  reader.skip(2);
  uint16_t number = reader.u16be();
  uint16_t total = reader.u16be();
  // Zero stands for "not given". The bytes 00 00 00 03 00 0C give the items "3" and "12", while 00
  // 00 00 03 00 00 give only the number.
  if (number != 0)
    out.items.push_back(TagItem::makeText(ItemKey::known(numberId), std::to_string(number)));
  if (total != 0)
    out.items.push_back(TagItem::makeText(ItemKey::known(totalId), std::to_string(total)));
}

// "gnre" counts from 1 in its low byte; the high byte is not examined.
void decodeGenre(const std::vector<DataValue>& values, DecodedAtom& out) {
  if (values.empty() || values[0].payload.size() < 2) return;
  auto genres = id3v1Genres();
  uint8_t number = values[0].payload[1];
  // The payload 00 01 selects genres[0]; a low byte of 0, or one past the end of the list, gives
  // no item.
  if (number >= 1 && number <= genres.size()) {
    out.items.push_back(
        TagItem::makeText(ItemKey::known(ItemId::Genre), std::string(genres[number - 1])));
  }
}

// raw holds exactly the item atom, its header at offset 0.
EngineResult<DecodedAtom> decodeAtom(std::span<const uint8_t> raw, const Atom& atom) {
  DecodedAtom out;
  if (atom.is(kCoverKey)) {
    std::vector<DataValue> values = coverValues(raw, atom);
    // One value of a type covr does not name makes the whole atom unreadable as pictures.
    bool known = std::all_of(values.begin(), values.end(), [](const DataValue& value) {
      return coverMime(value.type).has_value();
    });
    for (const DataValue& value : known ? values : std::vector<DataValue>()) {
      out.pictures.push_back({*coverMime(value.type), value.payload});
    }
    // The atom itself stays in the item list (decodeItems gives it the atom's bytes), so that
    // unchanged pictures keep its bytes.
    TagItem marker;
    // The marker's binary value stays empty, which isCoverMarker checks to tell it from a real
    // binary item under the same key.
    marker.key = ItemKey::customKey(std::string(kCoverKey));
    marker.kind = ValueKind::Binary;
    out.items.push_back(std::move(marker));
    return out;
  }

  // Atom names are Latin-1, so the byte 0xA9 becomes the two-byte UTF-8 form of "©" in the key.
  std::string key = latin1ToUtf8(atom.name);
  TRY_ASSIGN(Children children, childrenOf(raw, atom, Names::Unchecked));
  size_t first = 0;
  if (atom.is("----")) {
    if (atom.contentSize() < kHeaderSize) {
      return fail(EngineError::badAtom(message::kIncompleteFreeform));
    }
    const Atom* mean = nullptr;
    const Atom* name = nullptr;
    // "mean" and "name" may come in either order, once each. The loop stops at any other child, a
    // repeated "mean" included, and leaves first at the start of the values.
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
      return fail(EngineError::badAtom(message::kFreeformWithoutParts));
    }
    TRY_ASSIGN(std::string meanText, freeformPart(raw, *mean));
    TRY_ASSIGN(std::string nameText, freeformPart(raw, *name));
    // A mean of "a" and a name of "b" give the key "----:a:b", the form that appendItemAtom splits
    // again when writing.
    key = std::string(kFreeformPrefix) + meanText + ":" + nameText;
  }
  std::vector<DataValue> values;
  for (size_t i = first; i < children.atoms.size(); ++i) {
    // Past the freeform parts every child must be a data atom; a single other child fails the
    // atom.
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
    // Three values give three neighbouring items with the same key, in file order. The writer's
    // keepRaw relies on that order to recognise an unchanged atom.
    for (const DataValue& value : values) out.items.push_back(valueItem(itemKey, value));
  }
  return out;
}

}  // namespace

EngineResult<DecodedAtom> decodeItemAtom(std::span<const uint8_t> raw) {
  TRY_ASSIGN(Children atoms, walkChildren(raw, 0, raw.size(), Names::Unchecked));
  // The walk accepts closing zero bytes after an atom, so the size is compared too: raw must be
  // one atom and nothing else.
  if (atoms.atoms.size() != 1 || atoms.atoms[0].size != raw.size()) {
    return fail(EngineError::sizeMismatch());
  }
  return decodeAtom(raw, atoms.atoms[0]);
}

bool isCoverMarker(const TagItem& item) {
  return !item.key.id && item.key.custom == kCoverKey && item.kind == ValueKind::Binary &&
         item.binary.empty() && !item.formatData.empty();
}

EngineResult<GenericTag> decodeItems(std::span<const uint8_t> ilstContent) {
  GenericTag tag(TagFormat::Mp4Ilst);
  TRY_ASSIGN(Children atoms, walkChildren(ilstContent, 0, ilstContent.size(), Names::Unchecked));
  for (const Atom& atom : atoms.atoms) {
    auto raw = ilstContent.subspan(size_t(atom.offset), size_t(atom.size));
    Atom local = atom;
    // decodeAtom indexes into the slice, so the offset must be made relative to it; the sizes stay
    // valid.
    local.offset = 0;
    TRY_ASSIGN(DecodedAtom decoded, decodeAtom(raw, local));
    for (TagItem& item : decoded.items) {
      // Each item of an atom gets the full bytes, and equal bytes are how the writer later tells
      // which items were read together.
      item.formatData.assign(raw.begin(), raw.end());
      tag.push(std::move(item));
    }
    for (const CoverValue& value : decoded.pictures) {
      // covr holds no picture type; what a file keeps there is its cover.
      Picture picture;
      picture.picType = kFrontCoverCode;
      picture.mime = MimeType::known(value.mime);
      picture.data = byte_blocks::copyOf(value.data);
      tag.pictures().push_back(std::move(picture));
    }
  }
  return tag;
}

}  // namespace tagsmith::mp4
