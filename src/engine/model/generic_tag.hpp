#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/formats.hpp"

namespace tagsmith {

// The format-neutral item identifiers the engine names. Items it cannot name keep their key text.
enum class ItemId : uint8_t {
  Title,
  Artist,
  Artists,
  Album,
  AlbumArtist,
  Year,
  RecordingDate,
  Genre,
  Comment,
  TrackNumber,
  TrackTotal,
  DiscNumber,
  DiscTotal,
  // The encoder software (Vorbis comments keep it under "ENCODER" and as the vendor string).
  EncoderSoftware,
};

inline constexpr size_t kItemIdCount = size_t(ItemId::EncoderSoftware) + 1;

std::string_view itemIdName(ItemId id);

// An item's key: a known identifier, or the key text it was read under (frame id, APE key,
// Vorbis field name, atom name, TXXX description).
struct ItemKey {
  std::optional<ItemId> id;
  std::string custom;

  static ItemKey known(ItemId id) { return ItemKey{id, {}}; }
  static ItemKey customKey(std::string text) { return ItemKey{std::nullopt, std::move(text)}; }
  bool is(ItemId other) const { return id == other; }
  bool operator==(const ItemKey&) const = default;
};

enum class ValueKind : uint8_t { Text, Locator, Binary };

struct TagItem {
  ItemKey key;
  ValueKind kind = ValueKind::Text;
  std::string text;              // Text and Locator values (UTF-8)
  std::vector<uint8_t> binary;   // Binary values
  std::string language = "XXX";  // three ASCII letters
  std::string description;
  // A format's own bytes needed to write the item back exactly as read (for example the flags of
  // an ID3v2 frame the model does not interpret); empty for items the module creates.
  std::vector<uint8_t> formatData;

  static TagItem makeText(ItemKey key, std::string text) {
    TagItem item;
    item.key = std::move(key);
    item.text = std::move(text);
    return item;
  }
  bool isText() const { return kind == ValueKind::Text; }
};

enum class MimeKind : uint8_t { None, Png, Jpeg, Tiff, Bmp, Gif, Other };

// A picture's MIME type: absent, one of five known image types, or other text kept verbatim.
struct MimeType {
  MimeKind kind = MimeKind::None;
  std::string otherText;  // only for Other

  static MimeType none() { return {}; }
  static MimeType known(MimeKind kind) { return MimeType{kind, {}}; }
  static MimeType other(std::string text) { return MimeType{MimeKind::Other, std::move(text)}; }
  // Known types by ASCII case-insensitive name ("image/jpg" is JPEG); anything else is other text.
  static MimeType fromText(std::string_view text);

  bool present() const { return kind != MimeKind::None; }
  // The canonical text of a known type, the other text, or "" when absent.
  std::string_view text() const;
  bool operator==(const MimeType&) const = default;
};

// The ID3v2 attached-picture code of a front cover.
inline constexpr uint8_t kFrontCoverCode = 3;

struct Picture {
  uint8_t picType = 0;  // the ID3v2 attached-picture code
  MimeType mime;
  std::optional<std::string> description;
  std::vector<uint8_t> data;
  bool operator==(const Picture&) const = default;
};

// One tag in the format-neutral model: its format, ordered items and ordered pictures.
class GenericTag {
 public:
  explicit GenericTag(TagFormat format) : format_(format) {}

  TagFormat format() const { return format_; }
  std::vector<TagItem>& items() { return items_; }
  const std::vector<TagItem>& items() const { return items_; }
  std::vector<Picture>& pictures() { return pictures_; }
  const std::vector<Picture>& pictures() const { return pictures_; }
  bool empty() const { return items_.empty() && pictures_.empty(); }

  // The first item with this identifier, or null.
  const TagItem* find(ItemId id) const;
  // Removes every item with this identifier; the others keep their order.
  void removeItems(ItemId id);
  // When the format has a place for the identifier: removes its items and appends one text item.
  // Returns whether the tag changed.
  bool setItemText(ItemId id, std::string text);
  // When the format has a place for the identifier: appends one text item.
  bool addItemText(ItemId id, std::string text);
  // Appends an item as read, without the storage check (readers use it).
  void push(TagItem item) { items_.push_back(std::move(item)); }

 private:
  TagFormat format_;
  std::vector<TagItem> items_;
  std::vector<Picture> pictures_;
};

}  // namespace tagsmith
