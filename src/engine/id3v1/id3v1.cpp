#include "engine/id3v1/id3v1.hpp"

#include <algorithm>
#include <charconv>
#include <string>

#include "engine/base/byte_reader.hpp"
#include "engine/model/genres.hpp"
#include "engine/model/text_encoding.hpp"

namespace tagsmith::id3v1 {
namespace {

constexpr std::string_view kMagic = "TAG";

struct TextField {
  ItemId id;
  size_t offset;
  size_t length;
};

// The comment is listed with its ID3v1.1 length; a plain ID3v1 comment runs two bytes further.
constexpr std::array<TextField, 5> kTextFields = {{
    {ItemId::Title, 3, 30},
    {ItemId::Artist, 33, 30},
    {ItemId::Album, 63, 30},
    {ItemId::Year, 93, 4},
    {ItemId::Comment, 97, 28},
}};

constexpr size_t kCommentV1Length = 30;
constexpr size_t kTrackMarkerOffset = 125;
constexpr size_t kTrackOffset = 126;
constexpr size_t kGenreOffset = 127;
constexpr uint8_t kNoGenre = 255;

// A field ends at its first NUL (the padding after it may hold leftovers of an older value);
// trailing spaces are padding too. The text is UTF-8 when it holds valid multi-byte sequences,
// otherwise Latin-1.
std::string decodeText(std::span<const uint8_t> field) {
  auto end = std::find(field.begin(), field.end(), uint8_t(0));
  field = field.first(size_t(end - field.begin()));
  while (!field.empty() && field.back() == ' ') field = field.first(field.size() - 1);
  bool hasHighBytes = std::any_of(field.begin(), field.end(), [](uint8_t b) { return b >= 0x80; });
  if (hasHighBytes && validateUtf8(field)) return std::string(asText(field));
  return latin1ToUtf8(field);
}

// The width of the UTF-8 sequence a lead byte starts, 0 when it cannot lead one.
// At most maxBytes of Latin-1, one byte per character: a character outside Latin-1, or a byte
// that is not part of valid UTF-8, becomes '?'. The cut falls between characters, so a field
// never holds part of one.
std::vector<uint8_t> encodeLatin1Lossy(std::string_view text, size_t maxBytes) {
  std::span<const uint8_t> bytes = asBytes(text);
  std::vector<uint8_t> out;
  size_t pos = 0;
  while (pos < bytes.size() && out.size() < maxBytes) {
    Utf8Char c = decodeUtf8Char(bytes.subspan(pos));
    if (!c.valid) {
      out.push_back('?');
      ++pos;
      continue;
    }
    out.push_back(c.codePoint <= 0xFF ? uint8_t(c.codePoint) : uint8_t('?'));
    pos += c.length;
  }
  return out;
}

// The track byte holds 1 to 255; anything else (absent, not a number, too large) is 0.
uint8_t trackByte(const TagItem* item) {
  if (item == nullptr || !item->isText()) return 0;
  std::string_view text = item->text;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 255) {
    return 0;
  }
  return uint8_t(value);
}

uint8_t genreByte(const TagItem* item) {
  if (item == nullptr || !item->isText()) return kNoGenre;
  auto index = id3v1GenreIndex(item->text);
  return index ? uint8_t(*index) : kNoGenre;
}

}  // namespace

std::optional<GenericTag> decode(std::span<const uint8_t> trailer) {
  if (trailer.size() != kTagSize) return std::nullopt;
  ByteReader reader(trailer);
  if (!reader.consumeIf(kMagic)) return std::nullopt;

  // ID3v1.1 marks the comment's last byte as a track number with a zero byte before it.
  bool hasTrack = trailer[kTrackMarkerOffset] == 0 && trailer[kTrackOffset] != 0;

  GenericTag tag(TagFormat::Id3v1);
  for (const TextField& field : kTextFields) {
    size_t length = field.id == ItemId::Comment && !hasTrack ? kCommentV1Length : field.length;
    reader.seek(field.offset);
    std::string text = decodeText(reader.bytes(length));
    if (!text.empty()) tag.push(TagItem::makeText(ItemKey::known(field.id), std::move(text)));
  }
  if (hasTrack) {
    tag.push(TagItem::makeText(ItemKey::known(ItemId::TrackNumber),
                               std::to_string(trailer[kTrackOffset])));
  }
  auto genres = id3v1Genres();
  if (uint8_t genre = trailer[kGenreOffset]; genre < genres.size()) {
    tag.push(TagItem::makeText(ItemKey::known(ItemId::Genre), std::string(genres[genre])));
  }
  return tag;
}

std::array<uint8_t, kTagSize> encode(const GenericTag& tag) {
  std::array<uint8_t, kTagSize> out{};
  std::copy(kMagic.begin(), kMagic.end(), out.begin());
  for (const TextField& field : kTextFields) {
    const TagItem* item = tag.find(field.id);
    if (item == nullptr || !item->isText()) continue;
    std::vector<uint8_t> bytes = encodeLatin1Lossy(item->text, field.length);
    std::copy(bytes.begin(), bytes.end(), out.begin() + ptrdiff_t(field.offset));
  }
  out[kTrackOffset] = trackByte(tag.find(ItemId::TrackNumber));
  out[kGenreOffset] = genreByte(tag.find(ItemId::Genre));
  return out;
}

}  // namespace tagsmith::id3v1
