/*
 * Searches and edits a tag's items by id, and gives the text for ids and MIME kinds. Both setters
 * first ask storageKeyOf whether the tag's format can hold the id; when it cannot, they return
 * false and the items stay as they were.
 */
#include "engine/model/generic_tag.hpp"

#include <algorithm>
#include <array>

#include "engine/model/item_keys.hpp"

namespace tagsmith {
namespace {

// Indexed by the ItemId value, so the order must follow the enum; the assertion below checks the
// count alone.
constexpr auto kItemIdNames = std::to_array<std::string_view>({
    "Title",
    "Artist",
    "Artists",
    "Album",
    "AlbumArtist",
    "Year",
    "RecordingDate",
    "Genre",
    "Comment",
    "TrackNumber",
    "TrackTotal",
    "DiscNumber",
    "DiscTotal",
    "EncoderSoftware",
});
static_assert(kItemIdNames.size() == kItemIdCount, "one name per ItemId");

struct KnownMime {
  std::string_view text;
  MimeKind kind;
};

// The first entry of a kind is its canonical text.
constexpr std::array<KnownMime, 6> kKnownMimes = {{
    {"image/png", MimeKind::Png},
    {"image/jpeg", MimeKind::Jpeg},
    {"image/jpg", MimeKind::Jpeg},
    {"image/tiff", MimeKind::Tiff},
    {"image/bmp", MimeKind::Bmp},
    {"image/gif", MimeKind::Gif},
}};

}  // namespace

std::string_view itemIdName(ItemId id) {
  return kItemIdNames[static_cast<size_t>(id)];
}

// "image/JPG" matches the third entry and becomes Jpeg, which text() gives back as "image/jpeg".
MimeType MimeType::fromText(std::string_view text) {
  for (const KnownMime& known : kKnownMimes) {
    if (equalsIgnoreAsciiCase(known.text, text)) return MimeType::known(known.kind);
  }
  return MimeType::other(std::string(text));
}

std::string_view MimeType::text() const {
  if (kind == MimeKind::None) return {};
  if (kind == MimeKind::Other) return otherText;
  for (const KnownMime& known : kKnownMimes) {
    if (known.kind == kind) return known.text;
  }
  return {};
}

// The first match wins when an id occurs several times. The pointer leads into items_, so look it
// up again after adding or removing items.
const TagItem* GenericTag::find(ItemId id) const {
  auto it = std::find_if(items_.begin(), items_.end(),
                         [id](const TagItem& item) { return item.key.is(id); });
  return it == items_.end() ? nullptr : &*it;
}

void GenericTag::removeItems(ItemId id) {
  std::erase_if(items_, [id](const TagItem& item) { return item.key.is(id); });
}

// Two Artist items become one, placed at the end and not where the old ones stood.
bool GenericTag::setItemText(ItemId id, std::string text) {
  if (!storageKeyOf(id, format_)) return false;
  removeItems(id);
  items_.push_back(TagItem::makeText(ItemKey::known(id), std::move(text)));
  return true;
}

bool GenericTag::addItemText(ItemId id, std::string text) {
  if (!storageKeyOf(id, format_)) return false;
  items_.push_back(TagItem::makeText(ItemKey::known(id), std::move(text)));
  return true;
}

}  // namespace tagsmith
