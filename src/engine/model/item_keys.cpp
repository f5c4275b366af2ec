#include "engine/model/item_keys.hpp"

#include <array>

namespace tagsmith {
namespace {

// One row per identifier; the columns follow TagFormat's order (Ape, Id3v1, Id3v2, Mp4Ilst,
// VorbisComments, RiffInfo, AiffText). An empty key means the format has no place for the
// identifier. MP4 keys are UTF-8 ("©nam"); freeform atoms are "----:mean:name".
struct StorageRow {
  ItemId id;
  std::array<std::string_view, kTagFormatCount> keys;
};

constexpr std::array<StorageRow, kItemIdCount> kStorage = {{
    {ItemId::Title, {"Title", "title", "TIT2", "\u00A9nam", "TITLE", "INAM", "NAME"}},
    {ItemId::Artist, {"Artist", "artist", "TPE1", "\u00A9ART", "ARTIST", "IART", "AUTH"}},
    {ItemId::Artists,
     {"Artists", "", "ARTISTS", "----:com.apple.iTunes:ARTISTS", "ARTISTS", "", ""}},
    {ItemId::Album, {"Album", "album", "TALB", "\u00A9alb", "ALBUM", "IPRD", ""}},
    {ItemId::AlbumArtist, {"Album Artist", "", "TPE2", "aART", "ALBUMARTIST", "", ""}},
    {ItemId::Year, {"Year", "year", "", "", "YEAR", "", ""}},
    {ItemId::RecordingDate, {"", "", "TDRC", "\u00A9day", "DATE", "ICRD", ""}},
    {ItemId::Genre, {"Genre", "genre", "TCON", "\u00A9gen", "GENRE", "IGNR", ""}},
    {ItemId::Comment, {"Comment", "comment", "COMM", "\u00A9cmt", "COMMENT", "ICMT", "ANNO"}},
    {ItemId::TrackNumber, {"Track", "track", "TRCK", "trkn", "TRACKNUMBER", "IPRT", ""}},
    {ItemId::TrackTotal, {"Track", "", "TRCK", "trkn", "TRACKTOTAL", "IFRM", ""}},
    {ItemId::DiscNumber, {"Disc", "", "TPOS", "disk", "DISCNUMBER", "", ""}},
    {ItemId::DiscTotal, {"Disc", "", "TPOS", "disk", "DISCTOTAL", "", ""}},
    {ItemId::EncoderSoftware, {"", "", "", "", "ENCODER", "", ""}},
}};

constexpr bool rowsFollowTheItemIds() {
  for (size_t i = 0; i < kStorage.size(); ++i) {
    if (static_cast<size_t>(kStorage[i].id) != i) return false;
  }
  return true;
}
static_assert(rowsFollowTheItemIds(), "the storage table has one row per ItemId, in order");

// Keys that are recognised when reading but never written.
struct ReadAlias {
  TagFormat format;
  std::string_view key;
  ItemId id;
};

constexpr std::array<ReadAlias, 3> kReadAliases = {{
    {TagFormat::VorbisComments, "TOTALTRACKS", ItemId::TrackTotal},
    {TagFormat::VorbisComments, "TOTALDISCS", ItemId::DiscTotal},
    {TagFormat::AiffText, "COMT", ItemId::Comment},
}};

}  // namespace

std::optional<std::string_view> storageKeyOf(ItemId id, TagFormat format) {
  for (const StorageRow& row : kStorage) {
    if (row.id != id) continue;
    std::string_view key = row.keys[static_cast<size_t>(format)];
    if (key.empty()) return std::nullopt;
    return key;
  }
  return std::nullopt;
}

ItemKey itemIdOf(TagFormat format, std::string_view key) {
  // The first row wins, so a shared key ("TRCK", "Track", "trkn") names the number identifier;
  // the codecs split the pair themselves.
  for (const StorageRow& row : kStorage) {
    std::string_view stored = row.keys[static_cast<size_t>(format)];
    if (!stored.empty() && equalsIgnoreAsciiCase(stored, key)) return ItemKey::known(row.id);
  }
  for (const ReadAlias& alias : kReadAliases) {
    if (alias.format == format && equalsIgnoreAsciiCase(alias.key, key)) {
      return ItemKey::known(alias.id);
    }
  }
  return ItemKey::customKey(std::string(key));
}

}  // namespace tagsmith
