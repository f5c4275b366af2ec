/*
 * Translates between a tag's items and the API record, and counts what a record would hold before
 * one is built. On reading, tagToRecord collects the text fields through small lookups that parse
 * numbers, years and comma-separated lists, then hands the pictures to readPictures. On writing,
 * applyRecordToTag replaces the items of the fields that are present and leaves the pictures to
 * writePictures. The two directions depend on each other: lists are joined with commas because
 * reading splits at commas, and recordLimitError has to count exactly as the list readers do.
 */
#include "operations/record_mapping.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "engine/base/ascii.hpp"
#include "operations/pictures.hpp"
#include "operations/unicode_text.hpp"

namespace tagsmith {
namespace {

// The first item with the identifier decides: a non-text value there hides any later text.
std::optional<std::string_view> firstText(const GenericTag& tag, ItemId id) {
  const TagItem* item = tag.find(id);
  if (item == nullptr || !item->isText()) return std::nullopt;
  return std::string_view(item->text);
}

// Comments with a description belong to other programs (iTunes keeps loudness and gapless data
// in ID3v2 comments described iTunNORM and iTunSMPB): the comment is the first one without, and
// only a tag that has none gives its first comment of any description.
bool isPlainComment(const TagItem& item) {
  return item.key.is(ItemId::Comment) && item.description.empty();
}

std::optional<std::string_view> commentOf(const GenericTag& tag) {
  const auto& items = tag.items();
  auto plain = std::find_if(items.begin(), items.end(), isPlainComment);
  if (plain == items.end()) return firstText(tag, ItemId::Comment);
  // A plain comment whose value is not text gives no comment at all; the search does not go on to
  // a described one.
  if (!plain->isText()) return std::nullopt;
  return std::string_view(plain->text);
}

// Accepts one optional leading plus and then digits only: "+7" gives 7, while "3/12", "-1" and "+"
// give none. The limit is tested after each digit, so the 64-bit value cannot overflow however
// long the text is, and 4294967296 is refused.
std::optional<uint32_t> parseUnsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (!isAsciiDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

std::optional<uint32_t> numberOf(const GenericTag& tag, ItemId id) {
  auto text = firstText(tag, id);
  return text ? parseUnsigned(*text) : std::nullopt;
}

// Either half may be missing: a tag with a track number but no total gives a position with only no
// set. The position is absent only when neither parses.
std::optional<ApiPosition> positionOf(const GenericTag& tag, ItemId number, ItemId total) {
  ApiPosition position{numberOf(tag, number), numberOf(tag, total)};
  if (!position.no && !position.of) return std::nullopt;
  return position;
}

// Four ASCII digits after any leading white space; whatever follows them is ignored.
std::optional<uint32_t> yearOf(std::string_view text) {
  text = trimLeadingUnicodeWhiteSpace(text);
  // "2021-05-03" gives 2021, while "99" is too short and gives none.
  if (text.size() < 4) return std::nullopt;
  uint32_t year = 0;
  for (char c : text.substr(0, 4)) {
    if (!isAsciiDigit(c)) return std::nullopt;
    year = year * 10 + static_cast<uint32_t>(c - '0');
  }
  return year;
}

// Gathers the names of all items with the identifier, split at commas and trimmed. Empty pieces
// are kept, so "A, B,,C" gives "A", "B", "" and "C", and an item that is not text adds one empty
// name. listLength relies on both rules.
std::vector<std::string> listOf(const GenericTag& tag, ItemId id) {
  std::vector<std::string> list;
  for (const TagItem& item : tag.items()) {
    if (!item.key.is(id)) continue;
    const std::string_view text = item.isText() ? std::string_view(item.text) : std::string_view();
    size_t start = 0;
    while (true) {
      const size_t comma = text.find(',', start);
      const std::string_view piece = text.substr(
          start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
      list.emplace_back(trimUnicodeWhiteSpace(piece));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  return list;
}

// How many names listOf gives, without making them.
size_t listLength(const GenericTag& tag, ItemId id) {
  size_t length = 0;
  for (const TagItem& item : tag.items()) {
    if (!item.key.is(id)) continue;
    // An item gives one name more than it has commas: "A, B,,C" has three commas and counts as 4.
    length += 1;
    if (item.isText()) length += std::count(item.text.begin(), item.text.end(), ',');
  }
  return length;
}

// Makes the same choice as artistsOf: split Artists items if there are any, otherwise one name per
// Artist item. The two must change together, or the limit check would count a different list from
// the one built.
size_t artistsLength(const GenericTag& tag) {
  if (tag.find(ItemId::Artists) != nullptr) return listLength(tag, ItemId::Artists);
  return static_cast<size_t>(
      std::count_if(tag.items().begin(), tag.items().end(),
                    [](const TagItem& item) { return item.key.is(ItemId::Artist); }));
}

std::string overLimit(size_t count, std::string_view what, size_t limit) {
  return std::to_string(count) + " " + std::string(what) + " are more than a tag record holds (" +
         std::to_string(limit) + ")";
}

// Most taggers write performers only to the single-artist field, one name per item; a band name
// may hold commas ("Crosby, Stills, Nash & Young"), so these items are trimmed but never split.
std::vector<std::string> artistsOf(const GenericTag& tag) {
  if (tag.find(ItemId::Artists) != nullptr) return listOf(tag, ItemId::Artists);
  std::vector<std::string> list;
  for (const TagItem& item : tag.items()) {
    if (!item.key.is(ItemId::Artist)) continue;
    list.emplace_back(item.isText() ? trimUnicodeWhiteSpace(item.text) : std::string_view());
  }
  return list;
}

// The separator suits listOf, which splits at the comma and trims the space away again.
std::string joined(const std::vector<std::string>& elements) {
  std::string out;
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += ", ";
    out += elements[i];
  }
  return out;
}

std::optional<std::string> optionalText(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

void replaceText(GenericTag& tag, ItemId id, const std::string& text) {
  tag.removeItems(id);
  tag.setItemText(id, text);
}

// Each half is patched on its own, so a position with only no set leaves the stored total as it
// was.
void applyPosition(const ApiPosition& position, GenericTag& tag, ItemId number, ItemId total) {
  if (position.no) replaceText(tag, number, std::to_string(*position.no));
  if (position.of) replaceText(tag, total, std::to_string(*position.of));
}

ApiAudioTags textFieldsOf(const GenericTag& tag) {
  ApiAudioTags record;
  record.title = optionalText(firstText(tag, ItemId::Title));
  record.artists = artistsOf(tag);
  record.album = optionalText(firstText(tag, ItemId::Album));
  // RecordingDate stands in only when there is no Year text at all, not when it gives no year.
  auto yearText = firstText(tag, ItemId::Year);
  if (!yearText) yearText = firstText(tag, ItemId::RecordingDate);
  if (yearText) record.year = yearOf(*yearText);
  record.genre = optionalText(firstText(tag, ItemId::Genre));
  record.track = positionOf(tag, ItemId::TrackNumber, ItemId::TrackTotal);
  record.albumArtists = listOf(tag, ItemId::AlbumArtist);
  record.comment = optionalText(commentOf(tag));
  record.disc = positionOf(tag, ItemId::DiscNumber, ItemId::DiscTotal);
  return record;
}

}  // namespace

ApiAudioTags tagToRecord(const GenericTag& tag) {
  ApiAudioTags record = textFieldsOf(tag);
  readPictures(tag.pictures(), record);
  return record;
}

// The pictures are moved out, so the caller must not count on the tag's pictures afterwards.
ApiAudioTags tagToRecord(GenericTag&& tag) {
  ApiAudioTags record = textFieldsOf(tag);
  readPictures(std::move(tag.pictures()), record);
  return record;
}

// Reports the first limit exceeded, in the order artists, album artists, pictures. A count equal
// to the limit passes: 200000 artists are accepted and 200001 are refused.
std::optional<std::string> recordLimitError(const GenericTag& tag) {
  if (const size_t artists = artistsLength(tag); artists > kMaxRecordNames)
    return overLimit(artists, "artists", kMaxRecordNames);
  if (const size_t albumArtists = listLength(tag, ItemId::AlbumArtist);
      albumArtists > kMaxRecordNames)
    return overLimit(albumArtists, "album artists", kMaxRecordNames);
  if (const size_t pictures = tag.pictures().size(); pictures > kMaxRecordPictures)
    return overLimit(pictures, "pictures", kMaxRecordPictures);
  return std::nullopt;
}

void applyRecordToTag(const ApiAudioTags& record, GenericTag& tag) {
  if (record.title) replaceText(tag, ItemId::Title, *record.title);
  // An empty list counts as absent here, as it does for albumArtists below, so it leaves the
  // stored names alone. An empty string in title, album, genre or comment does replace the old
  // text.
  if (record.artists && !record.artists->empty()) {
    tag.removeItems(ItemId::Artist);
    tag.removeItems(ItemId::Artists);
    // Artist carries the first name alone and Artists the whole list: "A" and "B" are stored as
    // "A" and as "A, B". Both old fields are removed first because reading prefers Artists, and a
    // stale one would hide the new names.
    tag.addItemText(ItemId::Artist, record.artists->front());
    tag.addItemText(ItemId::Artists, joined(*record.artists));
  }
  if (record.album) replaceText(tag, ItemId::Album, *record.album);
  if (record.year) {
    const std::string year = std::to_string(*record.year);
    // Both date fields are replaced together so that they cannot disagree. An earlier
    // RecordingDate of "2021-05-03" thereby loses its month and day and holds just the new year.
    tag.removeItems(ItemId::Year);
    tag.removeItems(ItemId::RecordingDate);
    tag.setItemText(ItemId::Year, year);
    tag.setItemText(ItemId::RecordingDate, year);
  }
  if (record.genre) replaceText(tag, ItemId::Genre, *record.genre);
  if (record.track) applyPosition(*record.track, tag, ItemId::TrackNumber, ItemId::TrackTotal);
  if (record.disc) applyPosition(*record.disc, tag, ItemId::DiscNumber, ItemId::DiscTotal);
  if (record.albumArtists && !record.albumArtists->empty()) {
    tag.removeItems(ItemId::AlbumArtist);
    tag.addItemText(ItemId::AlbumArtist, joined(*record.albumArtists));
  }
  if (record.comment) {
    // Comments with a description stay in the tag; those without one go, whether or not their
    // value is text.
    std::erase_if(tag.items(), isPlainComment);
    tag.addItemText(ItemId::Comment, *record.comment);
  }
  // The flag matters only when the record has image but no allImages: it decides whether the old
  // front covers or just the first picture gives way.
  writePictures(record, tag.pictures(), storesPictureTypes(tag.format()));
}

}  // namespace tagsmith
