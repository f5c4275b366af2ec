/*
 * Checks the mapping between item identifiers and the keys each tag format stores them under.
 * storageKeyOf() goes from identifier to key and may have no answer, while itemIdOf() goes back
 * and falls back to a custom key. A round trip over the formats ties the two directions together,
 * and equalsIgnoreAsciiCase() is tested on its own for the folding rule.
 */
#include "engine/model/item_keys.hpp"

#include <gtest/gtest.h>

namespace tagsmith {
namespace {

// One expected mapping; an empty key means the format has no place for that identifier.
struct StorageCase {
  ItemId id;
  TagFormat format;
  std::optional<std::string_view> key;
};

TEST(StorageKeyOf, NamesEachFormatsPlaceOrNone) {
  // A number and its total can share one key: TrackTotal in Id3v2 is expected under "TRCK", the
  // same key that the reading test below turns into TrackNumber.
  const StorageCase cases[] = {
      {ItemId::Title, TagFormat::Id3v2, "TIT2"},
      {ItemId::Artists, TagFormat::Id3v2, "ARTISTS"},
      {ItemId::Year, TagFormat::Id3v2, std::nullopt},
      {ItemId::RecordingDate, TagFormat::Id3v2, "TDRC"},
      {ItemId::TrackTotal, TagFormat::Id3v2, "TRCK"},
      {ItemId::AlbumArtist, TagFormat::Ape, "Album Artist"},
      {ItemId::RecordingDate, TagFormat::Ape, std::nullopt},
      {ItemId::DiscTotal, TagFormat::Ape, "Disc"},
      {ItemId::Year, TagFormat::VorbisComments, "YEAR"},
      {ItemId::RecordingDate, TagFormat::VorbisComments, "DATE"},
      {ItemId::EncoderSoftware, TagFormat::VorbisComments, "ENCODER"},
      {ItemId::Title, TagFormat::Mp4Ilst, "\u00A9nam"},
      {ItemId::Artists, TagFormat::Mp4Ilst, "----:com.apple.iTunes:ARTISTS"},
      {ItemId::DiscNumber, TagFormat::Mp4Ilst, "disk"},
      {ItemId::Year, TagFormat::Mp4Ilst, std::nullopt},
      {ItemId::TrackTotal, TagFormat::RiffInfo, "IFRM"},
      {ItemId::Artists, TagFormat::RiffInfo, std::nullopt},
      {ItemId::AlbumArtist, TagFormat::RiffInfo, std::nullopt},
      {ItemId::Comment, TagFormat::AiffText, "ANNO"},
      {ItemId::Album, TagFormat::AiffText, std::nullopt},
      {ItemId::Artists, TagFormat::AiffText, std::nullopt},
      {ItemId::TrackNumber, TagFormat::Id3v1, "track"},
      {ItemId::TrackTotal, TagFormat::Id3v1, std::nullopt},
      {ItemId::AlbumArtist, TagFormat::Id3v1, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(storageKeyOf(c.id, c.format), c.key)
        << itemIdName(c.id) << " in " << tagFormatName(c.format);
  }
}

TEST(ItemIdOf, FoldsAsciiCaseAndKeepsUnknownKeysVerbatim) {
  struct Case {
    TagFormat format;
    std::string_view key;
    ItemKey want;
  };
  // Reading accepts more keys than writing produces. In AiffText a Comment is stored as "ANNO",
  // yet "COMT" is read as Comment too. An unmatched key must come back with its exact spelling, so
  // "My Key" keeps its capitals.
  const Case cases[] = {
      {TagFormat::VorbisComments, "title", ItemKey::known(ItemId::Title)},
      {TagFormat::VorbisComments, "AlbumArtist", ItemKey::known(ItemId::AlbumArtist)},
      {TagFormat::VorbisComments, "TotalTracks", ItemKey::known(ItemId::TrackTotal)},
      {TagFormat::VorbisComments, "TOTALDISCS", ItemKey::known(ItemId::DiscTotal)},
      {TagFormat::VorbisComments, "encoder", ItemKey::known(ItemId::EncoderSoftware)},
      {TagFormat::Id3v2, "tit2", ItemKey::known(ItemId::Title)},
      {TagFormat::Id3v2, "artists", ItemKey::known(ItemId::Artists)},
      {TagFormat::Id3v2, "TRCK", ItemKey::known(ItemId::TrackNumber)},
      {TagFormat::Ape, "ALBUM ARTIST", ItemKey::known(ItemId::AlbumArtist)},
      {TagFormat::Ape, "disc", ItemKey::known(ItemId::DiscNumber)},
      {TagFormat::Mp4Ilst, "\u00A9NAM", ItemKey::known(ItemId::Title)},
      {TagFormat::Mp4Ilst, "----:com.apple.itunes:artists", ItemKey::known(ItemId::Artists)},
      {TagFormat::AiffText, "COMT", ItemKey::known(ItemId::Comment)},
      {TagFormat::RiffInfo, "iprt", ItemKey::known(ItemId::TrackNumber)},
      // Aliases and keys belong to their own format only.
      {TagFormat::Ape, "TOTALTRACKS", ItemKey::customKey("TOTALTRACKS")},
      {TagFormat::Id3v2, "TITLE", ItemKey::customKey("TITLE")},
      {TagFormat::VorbisComments, "My Key", ItemKey::customKey("My Key")},
      // Only ASCII letters fold: a non-ASCII near-match stays custom.
      {TagFormat::VorbisComments, "TITL\u00C9", ItemKey::customKey("TITL\u00C9")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(itemIdOf(c.format, c.key), c.want) << c.key << " in " << tagFormatName(c.format);
  }
}

// Keys are compared after the round trip, not identifiers, because shared keys lose the
// difference. TrackTotal in Id3v2 gives "TRCK", which reads back as TrackNumber, and the key of
// that is "TRCK" again.
TEST(ItemIdOf, EveryStorageKeyMapsBackToAnIdentifier) {
  constexpr TagFormat kFormats[] = {
      TagFormat::Ape,     TagFormat::Id3v1,          TagFormat::Id3v2,
      TagFormat::Mp4Ilst, TagFormat::VorbisComments, TagFormat::RiffInfo,
      TagFormat::AiffText};
  for (TagFormat format : kFormats) {
    // The bound relies on EncoderSoftware having the highest value and on the values running from
    // 0 without gaps. An identifier added after it is not covered until this bound moves.
    for (uint8_t raw = 0; raw <= uint8_t(ItemId::EncoderSoftware); ++raw) {
      auto id = ItemId(raw);
      auto key = storageKeyOf(id, format);
      if (!key) continue;
      ItemKey back = itemIdOf(format, *key);
      // This has to be an ASSERT, since the next check dereferences back.id.
      ASSERT_TRUE(back.id.has_value()) << *key;
      // Shared pair keys come back as the pair's first identifier.
      EXPECT_EQ(storageKeyOf(*back.id, format), key) << *key;
    }
  }
}

TEST(EqualsIgnoreAsciiCase, ComparesLengthAndFoldsOnlyAscii) {
  EXPECT_TRUE(equalsIgnoreAsciiCase("Album Artist", "aLBUM aRTIST"));
  // A matching prefix is not enough; the lengths must agree.
  EXPECT_FALSE(equalsIgnoreAsciiCase("Album", "Albums"));
  EXPECT_FALSE(equalsIgnoreAsciiCase("[", "{"));  // 0x5B and 0x7B differ by 0x20 but are no letters
  // In UTF-8 these are C3 A9 and C3 89. The last bytes differ by 0x20 just as ASCII letter cases
  // do, but they must not be folded.
  EXPECT_FALSE(equalsIgnoreAsciiCase("\u00E9", "\u00C9"));
}

}  // namespace
}  // namespace tagsmith
