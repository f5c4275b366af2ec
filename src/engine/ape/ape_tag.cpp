#include "engine/ape/ape_tag.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/ape/messages.hpp"
#include "engine/base/ascii.hpp"
#include "engine/base/byte_reader.hpp"
#include "engine/base/endian.hpp"
#include "engine/io/byte_blocks.hpp"
#include "engine/model/item_keys.hpp"
#include "engine/model/number_pair.hpp"
#include "engine/model/text_encoding.hpp"

namespace tagsmith::ape {
namespace {

constexpr std::string_view kPreamble = "APETAGEX";
constexpr uint32_t kVersion1 = 1000;
constexpr uint32_t kVersion2 = 2000;
constexpr uint32_t kHasHeaderFlag = 0x80000000u;
constexpr uint32_t kIsHeaderFlag = 0x20000000u;
constexpr uint32_t kItemTypeMask = 0x00000006u;
constexpr unsigned kItemTypeShift = 1;
constexpr size_t kReservedSize = 8;
constexpr size_t kMinKeyLength = 2;
constexpr size_t kMaxKeyLength = 255;

// The item type sits in bits 1 and 2 of an item's flags.
enum class ItemType : uint32_t { Text = 0, Binary = 1, Locator = 2, Reserved = 3 };

// Keys that would make the tag look like another tag format's magic to a careless reader.
constexpr std::array<std::string_view, 4> kIllegalKeys = {"ID3", "TAG", "OggS", "MP+"};

// "Track" and "Disc" each hold a number and an optional total as "n/t".
struct PairItems {
  ItemId number;
  ItemId total;
};

constexpr std::array<PairItems, 2> kNumberPairs = {{
    {ItemId::TrackNumber, ItemId::TrackTotal},
    {ItemId::DiscNumber, ItemId::DiscTotal},
}};

std::string_view pairKey(const PairItems& pair) {
  return storageKeyOf(pair.number, TagFormat::Ape).value_or(std::string_view());
}

std::optional<size_t> pairIndexOfKey(std::string_view key) {
  for (size_t i = 0; i < kNumberPairs.size(); ++i) {
    if (equalsIgnoreAsciiCase(pairKey(kNumberPairs[i]), key)) return i;
  }
  return std::nullopt;
}

std::optional<size_t> pairIndexOfId(ItemId id) {
  for (size_t i = 0; i < kNumberPairs.size(); ++i) {
    if (kNumberPairs[i].number == id || kNumberPairs[i].total == id) return i;
  }
  return std::nullopt;
}

// The first rule of an APE key that the key breaks, if any.
std::optional<std::string_view> keyProblem(std::string_view key) {
  if (key.size() < kMinKeyLength || key.size() > kMaxKeyLength) return message::kKeyLength;
  if (!validateUtf8(asBytes(key))) return message::kKeyNotUtf8;
  if (std::any_of(key.begin(), key.end(), [](char c) { return c < 0x20 || c > 0x7E; })) {
    return message::kKeyCharacters;
  }
  for (std::string_view illegal : kIllegalKeys) {
    if (equalsIgnoreAsciiCase(illegal, key)) return message::kIllegalKey;
  }
  return std::nullopt;
}

// The flags an item keeps besides its type (the read-only bit and any others), as little-endian
// bytes; none when there are none, so items read without flags compare equal to created ones.
std::vector<uint8_t> keptFlags(uint32_t flags) {
  flags &= ~kItemTypeMask;
  if (flags == 0) return {};
  std::vector<uint8_t> out;
  appendLe32(out, flags);
  return out;
}

uint32_t flagsToWrite(const TagItem& item) {
  uint32_t flags = 0;
  if (item.formatData.size() == 4) {
    flags = loadLe32(std::span<const uint8_t, 4>(item.formatData.data(), 4)) & ~kItemTypeMask;
  }
  ItemType type = item.kind == ValueKind::Binary    ? ItemType::Binary
                  : item.kind == ValueKind::Locator ? ItemType::Locator
                                                    : ItemType::Text;
  return flags | (uint32_t(type) << kItemTypeShift);
}

TagItem makeItem(ItemKey key, std::string_view text, const std::vector<uint8_t>& flags) {
  TagItem item = TagItem::makeText(std::move(key), std::string(text));
  item.formatData = flags;
  return item;
}

// "3/12" gives a number item and a total item. A number half that is not a decimal number gives
// no number item; when nothing at all comes of the text it is kept under its key as read, so a
// save writes it back instead of dropping it.
void addPairItems(GenericTag& out, const PairItems& items, std::string_view key,
                  std::string_view text, const std::vector<uint8_t>& flags) {
  NumberPair pair = splitNumberPair(text);
  if (!pair.number.empty()) out.push(makeItem(ItemKey::known(items.number), pair.number, flags));
  if (!pair.total.empty()) out.push(makeItem(ItemKey::known(items.total), pair.total, flags));
  if (pair.number.empty() && pair.total.empty()) {
    out.push(makeItem(ItemKey::customKey(std::string(key)), text, flags));
  }
}

// A text value holds one or more values separated by NUL; each gives one item.
void addTextItems(GenericTag& out, std::string_view key, std::string_view value,
                  const std::vector<uint8_t>& flags) {
  std::optional<size_t> pair = pairIndexOfKey(key);
  size_t start = 0;
  while (true) {
    size_t end = value.find('\0', start);
    std::string_view piece = value.substr(start, end == std::string_view::npos ? end : end - start);
    if (pair) {
      addPairItems(out, kNumberPairs[*pair], key, piece, flags);
    } else {
      out.push(makeItem(itemIdOf(TagFormat::Ape, key), piece, flags));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

EngineResult<void> decodeItem(ByteReader& reader, bool textOnly, GenericTag& out) {
  uint32_t valueSize = reader.u32le();
  uint32_t flags = reader.u32le();
  if (!reader.ok()) return fail(EngineError::fileDecoding(std::nullopt, message::kIncompleteTag));

  std::span<const uint8_t> rest = reader.data().subspan(reader.position());
  auto terminator = std::find(rest.begin(), rest.end(), uint8_t(0));
  if (terminator == rest.end()) {
    return fail(EngineError::fileDecoding(std::nullopt, message::kIncompleteTag));
  }
  std::string_view key = reader.text(size_t(terminator - rest.begin()));
  reader.skip(1);
  if (auto problem = keyProblem(key)) {
    return fail(EngineError::fileDecoding(std::nullopt, *problem));
  }

  // APEv1 knows only text items; its flags are reserved.
  auto type = textOnly ? ItemType::Text : ItemType((flags & kItemTypeMask) >> kItemTypeShift);
  if (type == ItemType::Reserved) {
    return fail(EngineError::fileDecoding(std::nullopt, message::kInvalidItemType));
  }
  if (valueSize > reader.remaining()) return fail(EngineError::sizeMismatch());
  std::span<const uint8_t> value = reader.bytes(valueSize);
  std::vector<uint8_t> kept = textOnly ? std::vector<uint8_t>() : keptFlags(flags);

  switch (type) {
    case ItemType::Text:
      if (!validateUtf8(value)) {
        return fail(EngineError::fileDecoding(std::nullopt, message::kTextNotUtf8));
      }
      addTextItems(out, key, asText(value), kept);
      break;
    case ItemType::Locator: {
      if (!validateUtf8(value)) {
        return fail(EngineError::fileDecoding(std::nullopt, message::kLocatorNotUtf8));
      }
      TagItem item = makeItem(ItemKey::customKey(std::string(key)), asText(value), kept);
      item.kind = ValueKind::Locator;
      out.push(std::move(item));
      break;
    }
    case ItemType::Binary: {
      // Binary items (cover art among them) are carried through as they are, never as pictures.
      TagItem item;
      item.key = ItemKey::customKey(std::string(key));
      item.kind = ValueKind::Binary;
      item.binary = byte_blocks::copyOf(value);
      item.formatData = std::move(kept);
      out.push(std::move(item));
      break;
    }
    case ItemType::Reserved:
      break;
  }
  return {};
}

struct EncodedItem {
  std::string key;
  ValueKind kind;
  std::vector<uint8_t> value;
  uint32_t flags;
};

// Keys are unique in an APE tag (ASCII case ignored): a further text or locator value of a key
// joins the first item, separated by NUL. A binary value cannot be joined; the first one wins.
// The index by folded key keeps a tag of many items from being encoded in quadratic time.
class EncodedItems {
 public:
  EngineResult<void> add(std::string_view key, ValueKind kind, std::span<const uint8_t> value,
                         uint32_t flags) {
    if (auto problem = keyProblem(key)) {
      return fail(EngineError::fileEncoding(std::nullopt, *problem));
    }
    if (kind != ValueKind::Binary && !validateUtf8(value)) {
      return fail(EngineError::fileEncoding(std::nullopt, kind == ValueKind::Text
                                                              ? message::kTextNotUtf8
                                                              : message::kLocatorNotUtf8));
    }
    auto [it, added] = index_.try_emplace(toAsciiLower(key), items_.size());
    if (added) {
      items_.push_back({std::string(key), kind, {value.begin(), value.end()}, flags});
      return {};
    }
    EncodedItem& existing = items_[it->second];
    if (existing.kind == kind && kind != ValueKind::Binary) {
      existing.value.push_back(0);
      existing.value.insert(existing.value.end(), value.begin(), value.end());
    }
    return {};
  }
  const std::vector<EncodedItem>& items() const { return items_; }

 private:
  std::vector<EncodedItem> items_;
  std::map<std::string, size_t> index_;
};

std::span<const uint8_t> valueOf(const TagItem& item) {
  return item.kind == ValueKind::Binary ? std::span<const uint8_t>(item.binary)
                                        : asBytes(item.text);
}

std::optional<std::string> pairText(const GenericTag& tag, const PairItems& pair) {
  auto textOf = [&tag](ItemId id) {
    const TagItem* item = tag.find(id);
    return item != nullptr && item->isText() ? std::string_view(item->text) : std::string_view();
  };
  return joinNumberPair(textOf(pair.number), textOf(pair.total));
}

void appendFooterFields(std::vector<uint8_t>& out, uint32_t size, uint32_t itemCount,
                        uint32_t flags) {
  out.insert(out.end(), kPreamble.begin(), kPreamble.end());
  appendLe32(out, kVersion2);
  appendLe32(out, size);
  appendLe32(out, itemCount);
  appendLe32(out, flags);
  out.insert(out.end(), kReservedSize, 0);
}

}  // namespace

EngineResult<Footer> parseFooter(std::span<const uint8_t> bytes) {
  ByteReader reader(bytes);
  if (!reader.consumeIf(kPreamble)) return fail(EngineError::fakeTag());
  Footer footer;
  footer.version = reader.u32le();
  if (!reader.ok()) return fail(EngineError::fileDecoding(std::nullopt, message::kNoVersion));
  footer.size = reader.u32le();
  footer.itemCount = reader.u32le();
  footer.flags = reader.u32le();
  reader.skip(kReservedSize);
  if (!reader.ok()) return fail(EngineError::fileDecoding(std::nullopt, message::kPartialTag));
  if (footer.version == kVersion1) footer.flags = 0;
  if (footer.size < kFooterSize) {
    return fail(EngineError::fileDecoding(std::nullopt, message::kSizeTooSmall));
  }
  return footer;
}

EngineResult<GenericTag> decode(std::span<const uint8_t> tag) {
  if (tag.size() < kFooterSize) {
    return fail(EngineError::fileDecoding(std::nullopt, message::kPartialTag));
  }
  TRY_ASSIGN(Footer footer, parseFooter(tag.last(kFooterSize)));
  if (footer.size > tag.size()) {
    return fail(EngineError::fileDecoding(std::nullopt, message::kPartialTag));
  }

  // The items end at the footer and start footer.size bytes before its end; a header, if any,
  // only repeats the footer.
  ByteReader reader(tag.subspan(tag.size() - footer.size, footer.size - kFooterSize));
  bool textOnly = footer.version == kVersion1;
  GenericTag out(TagFormat::Ape);
  // Every item takes at least eleven bytes, so a hostile count ends at the first item that does
  // not fit.
  for (uint32_t i = 0; i < footer.itemCount; ++i) {
    if (reader.atEnd()) {
      return fail(EngineError::fileDecoding(std::nullopt, message::kIncompleteTag));
    }
    TRY(decodeItem(reader, textOnly, out));
  }
  return out;
}

EngineResult<std::vector<uint8_t>> encode(const GenericTag& tag) {
  std::array<std::optional<std::string>, kNumberPairs.size()> pairTexts;
  for (size_t i = 0; i < kNumberPairs.size(); ++i) pairTexts[i] = pairText(tag, kNumberPairs[i]);
  std::array<bool, kNumberPairs.size()> pairWritten{};

  // Identifiers the tag holds items of: such items replace a non-text item kept under their key.
  std::array<bool, kItemIdCount> held{};
  for (const TagItem& item : tag.items()) {
    if (item.key.id) held[size_t(*item.key.id)] = true;
  }

  EncodedItems encoded;
  for (const TagItem& item : tag.items()) {
    if (!item.key.id) {
      // A number pair made from the identifiers replaces an item kept under its key.
      auto pair = pairIndexOfKey(item.key.custom);
      if (pair && pairTexts[*pair]) continue;
      if (item.kind != ValueKind::Text) {
        ItemKey named = itemIdOf(TagFormat::Ape, item.key.custom);
        if (named.id && held[size_t(*named.id)]) continue;
      }
      TRY(encoded.add(item.key.custom, item.kind, valueOf(item), flagsToWrite(item)));
      continue;
    }
    if (auto pair = pairIndexOfId(*item.key.id)) {
      if (pairWritten[*pair] || !pairTexts[*pair]) continue;
      pairWritten[*pair] = true;
      TRY(encoded.add(pairKey(kNumberPairs[*pair]), ValueKind::Text, asBytes(*pairTexts[*pair]),
                      flagsToWrite(item)));
      continue;
    }
    auto key = storageKeyOf(*item.key.id, TagFormat::Ape);
    if (!key) continue;
    TRY(encoded.add(*key, item.kind, valueOf(item), flagsToWrite(item)));
  }
  const std::vector<EncodedItem>& items = encoded.items();
  if (items.empty()) return std::vector<uint8_t>();

  constexpr uint64_t kLimit = std::numeric_limits<uint32_t>::max();
  uint64_t size = kFooterSize;
  for (const EncodedItem& item : items) {
    if (item.value.size() > kLimit) return fail(EngineError::tooMuchData());
    size += 8 + uint64_t(item.key.size()) + 1 + item.value.size();
  }
  if (size > kLimit) return fail(EngineError::tooMuchData());

  std::vector<uint8_t> out;
  out.reserve(size_t(size + kFooterSize));
  uint32_t count = uint32_t(items.size());
  appendFooterFields(out, uint32_t(size), count, kHasHeaderFlag | kIsHeaderFlag);
  for (const EncodedItem& item : items) {
    appendLe32(out, uint32_t(item.value.size()));
    appendLe32(out, item.flags);
    out.insert(out.end(), item.key.begin(), item.key.end());
    out.push_back(0);
    out.insert(out.end(), item.value.begin(), item.value.end());
  }
  appendFooterFields(out, uint32_t(size), count, kHasHeaderFlag);
  return out;
}

}  // namespace tagsmith::ape
