/*
 * Checks the ID3v1 encoder and decoder down to single bytes. Expected trailers are laid out by
 * hand, which lets each direction be tested without relying on the other, and a few tests chain
 * both for a round trip. Text fields start at offsets 3, 33, 63, 93 and 97, the track marker and
 * track are bytes 125 and 126, and the genre is byte 127.
 */
#include "engine/id3v1/id3v1.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tagsmith::id3v1 {
namespace {

// The defaults describe an empty tag, with 255 for no genre, so a test names only the fields it
// cares about. Designated initializers must follow the order of declaration.
struct Fields {
  std::string title = {};
  std::string artist = {};
  std::string album = {};
  std::string year = {};
  std::string comment = {};
  std::string trackArea = {};  // the comment's last two bytes when set (ID3v1.1 marker and track)
  uint8_t genre = 255;
};

// A trailer laid out field by field, independently of the encoder.
std::vector<uint8_t> trailer(const Fields& f) {
  // The parts add up to 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128 bytes.
  std::vector<uint8_t> out = {'T', 'A', 'G'};
  // Cuts the text to the field and fills the rest with zeros, so each field has a fixed width and
  // the next one starts at its proper offset.
  auto put = [&out](const std::string& text, size_t length) {
    std::string padded = text.substr(0, length);
    padded.resize(length, '\0');
    out.insert(out.end(), padded.begin(), padded.end());
  };
  put(f.title, 30);
  put(f.artist, 30);
  put(f.album, 30);
  put(f.year, 4);
  if (f.trackArea.empty()) {
    put(f.comment, 30);
  } else {
    // 28 bytes of comment and a two-byte trackArea fill the same 30 bytes. Any other length of
    // trackArea would shift the genre.
    put(f.comment, 28);
    out.insert(out.end(), f.trackArea.begin(), f.trackArea.end());
  }
  out.push_back(f.genre);
  return out;
}

// Reads key.id without a check, so it suits only tags whose items all have known identifiers, as
// decoded ID3v1 tags do here.
std::vector<std::pair<ItemId, std::string>> itemsOf(const GenericTag& tag) {
  std::vector<std::pair<ItemId, std::string>> out;
  for (const TagItem& item : tag.items()) out.emplace_back(*item.key.id, item.text);
  return out;
}

// Pushes the items in the given order and keeps repeated identifiers, which the test for the first
// item of each relies on.
GenericTag tagWith(std::vector<std::pair<ItemId, std::string>> items) {
  GenericTag tag(TagFormat::Id3v1);
  for (auto& [id, text] : items) tag.push(TagItem::makeText(ItemKey::known(id), text));
  return tag;
}

TEST(Id3v1, EncodesAKnownTagAsExactly128BytesOfId3v11) {
  GenericTag tag = tagWith({{ItemId::Title, "Title"},
                            {ItemId::Artist, "Artist"},
                            {ItemId::Album, "Album"},
                            {ItemId::Year, "2004"},
                            {ItemId::Comment, "Nice"},
                            {ItemId::TrackNumber, "7"},
                            {ItemId::Genre, "Rock"}});
  auto bytes = encode(tag);
  std::vector<uint8_t> want =
      trailer({"Title", "Artist", "Album", "2004", "Nice", std::string("\0\x07", 2), 17});
  ASSERT_EQ(want.size(), kTagSize);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), want);
}

TEST(Id3v1, AnEmptyTagEncodesAsZerosWithoutGenre) {
  auto bytes = encode(GenericTag(TagFormat::Id3v1));
  std::vector<uint8_t> want = trailer({});
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), want);
  // The magic alone makes it a tag: decoding succeeds and simply finds no items.
  EXPECT_TRUE(decode(bytes)->items().empty());
}

TEST(Id3v1, TakesTheFirstItemOfEachIdentifier) {
  GenericTag tag = tagWith({{ItemId::Artist, "First"}, {ItemId::Artist, "Second"}});
  auto decoded = decode(encode(tag));
  EXPECT_EQ(itemsOf(*decoded),
            (std::vector<std::pair<ItemId, std::string>>{{ItemId::Artist, "First"}}));
}

TEST(Id3v1, DecodesEveryFieldInOrder) {
  // Byte 0x0C must come out as the decimal text "12", and genre 0 is a real entry, "Blues", not a
  // missing value.
  auto tag = decode(trailer({"T", "A", "L", "1999", "C", std::string("\0\x0C", 2), 0}));
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->format(), TagFormat::Id3v1);
  EXPECT_EQ(itemsOf(*tag), (std::vector<std::pair<ItemId, std::string>>{{ItemId::Title, "T"},
                                                                        {ItemId::Artist, "A"},
                                                                        {ItemId::Album, "L"},
                                                                        {ItemId::Year, "1999"},
                                                                        {ItemId::Comment, "C"},
                                                                        {ItemId::TrackNumber, "12"},
                                                                        {ItemId::Genre, "Blues"}}));
}

// A track exists only if byte 125 is zero and byte 126 is not. "Hello" with 00 05 gives track 5.
// With 'x' 05 the marker is not zero, so all 30 bytes are comment, and 00 00 gives no track.
TEST(Id3v1, TellsVersion1FromVersion11ByTheCommentsLastTwoBytes) {
  struct Case {
    const char* name;
    std::string comment;
    std::string trackArea;
    std::string wantComment;
    std::optional<std::string> wantTrack;
  };
  const std::string full30(30, 'c');
  const std::vector<Case> cases = {
      {"v1.1 track", "Hello", std::string("\0\x05", 2), "Hello", "5"},
      {"v1.1 track 255", "", std::string("\0\xFF", 2), "", "255"},
      {"v1.1 full 28-byte comment", std::string(28, 'c'), std::string("\0\x01", 2),
       std::string(28, 'c'), "1"},
      {"v1 comment of 30 characters", full30, "", full30, std::nullopt},
      {"no zero marker: the last two bytes are comment", std::string(28, 'c'),
       std::string("x\x05", 2), std::string(28, 'c') + "x\x05", std::nullopt},
      {"zero track byte is no track", "Hi", std::string("\0\0", 2), "Hi", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tag = decode(trailer({.comment = c.comment, .trackArea = c.trackArea}));
    ASSERT_TRUE(tag);
    const TagItem* comment = tag->find(ItemId::Comment);
    // A missing comment item and an empty text count as the same here.
    EXPECT_EQ(comment ? comment->text : "", c.wantComment);
    const TagItem* track = tag->find(ItemId::TrackNumber);
    EXPECT_EQ(track ? std::optional(track->text) : std::nullopt, c.wantTrack);
  }
}

TEST(Id3v1, DecodesTheGenreByteByTheList) {
  // The list ends at index 191, so 192 is the first byte without a name. Such bytes give no genre
  // item instead of an error.
  const std::vector<std::pair<uint8_t, std::optional<std::string>>> cases = {
      {0, "Blues"},        {17, "Rock"},        {78, "Rock \u2019n\u2019 Roll"},
      {191, "Psybient"},   {192, std::nullopt}, {254, std::nullopt},
      {255, std::nullopt},
  };
  for (const auto& [byte, want] : cases) {
    SCOPED_TRACE(int(byte));
    auto tag = decode(trailer({.title = "x", .genre = byte}));
    const TagItem* genre = tag->find(ItemId::Genre);
    EXPECT_EQ(genre ? std::optional(genre->text) : std::nullopt, want);
  }
}

TEST(Id3v1, EncodesTheGenreAsItsIndexInTheList) {
  // Matching ignores case but does not trim, so "Rock " with its trailing space is unknown and
  // becomes 255 like a missing genre.
  const std::vector<std::pair<std::optional<std::string>, uint8_t>> cases = {
      {"Rock", 17},      {"rOCK", 17},   {"classic ROCK", 1},   {"Rock \u2019n\u2019 Roll", 78},
      {"Psybient", 191}, {"Rock ", 255}, {"Shoegaze-ish", 255}, {std::nullopt, 255},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text.value_or("<none>"));
    GenericTag tag(TagFormat::Id3v1);
    if (text) tag.push(TagItem::makeText(ItemKey::known(ItemId::Genre), *text));
    EXPECT_EQ(encode(tag)[127], want);
  }
}

TEST(Id3v1, EncodesTheTrackByteOnlyForOneTo255) {
  // The whole text must be a number from 1 to 255. "007" gives 7, but "3/12" is not cut down to 3,
  // 256 does not wrap, and the twenty nines, too large even for 64 bits, give 0.
  const std::vector<std::pair<std::optional<std::string>, uint8_t>> cases = {
      {"7", 7},  {"007", 7},  {"255", 255}, {"256", 0}, {"99999999999999999999", 0}, {"0", 0},
      {"-1", 0}, {"3/12", 0}, {"abc", 0},   {"", 0},    {std::nullopt, 0},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text.value_or("<none>"));
    GenericTag tag(TagFormat::Id3v1);
    if (text) tag.push(TagItem::makeText(ItemKey::known(ItemId::TrackNumber), *text));
    auto bytes = encode(tag);
    // The marker byte is zero with or without a track, so an unusable number leaves 00 00, which
    // decodes as no track.
    EXPECT_EQ(bytes[125], 0);
    EXPECT_EQ(bytes[126], want);
  }
}

TEST(Id3v1, DecodesTextAsLatin1UnlessItIsMultiByteUtf8) {
  struct Case {
    std::string bytes;
    std::string want;  // UTF-8
  };
  // The choice is made for the field as a whole: one malformed sequence makes all its bytes
  // Latin-1. Text ends at the first NUL, and trailing but not leading spaces are dropped.
  const std::vector<Case> cases = {
      {"Caf\xE9", "Caf\u00E9"},                      // Latin-1
      {"Caf\xC3\xA9", "Caf\u00E9"},                  // UTF-8
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\u65E5\u672C"},  // UTF-8, three bytes a character
      {"\xC3\x28", "\u00C3("},                       // not UTF-8: Latin-1
      {"\xE6\x97", "\u00E6\u0097"},                  // a cut UTF-8 sequence is Latin-1
      {"\xC0\xAF", "\u00C0\u00AF"},                  // overlong form is not UTF-8
      {"Plain  ", "Plain"},                          // trailing spaces are padding
      {"  Lead", "  Lead"},
      {std::string("Old\0garbage", 11), "Old"},  // text ends at the first NUL
      {"   ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    auto tag = decode(trailer({.title = c.bytes}));
    const TagItem* title = tag->find(ItemId::Title);
    EXPECT_EQ(title ? title->text : "", c.want);
    // A field of nothing but padding yields no item at all, not an item with empty text.
    if (c.want.empty()) {
      EXPECT_EQ(title, nullptr);
    }
  }
}

TEST(Id3v1, EncodesTextAsLatin1CutAtTheFieldWithoutPartialCharacters) {
  struct Case {
    std::string text;  // UTF-8
    std::string want;  // the field's bytes before the padding
  };
  std::string thirtyFiveE;
  for (int i = 0; i < 35; ++i) thirtyFiveE += "\u00E9";
  // Each character outside Latin-1 becomes a single '?', however many UTF-8 bytes it takes, and so
  // does an invalid byte. The cut comes after the conversion: 35 accented letters are 70 bytes in
  // UTF-8 but 35 in Latin-1, of which 30 remain.
  const std::vector<Case> cases = {
      {"Caf\u00E9", "Caf\xE9"},
      {"\u65E5\u672C\u8A9E", "???"},
      {"a\U0001F600b", "a?b"},
      {thirtyFiveE, std::string(30, '\xE9')},
      {std::string(29, 'x') + "\u65E5\u672C", std::string(29, 'x') + "?"},
      {std::string(40, 'y'), std::string(30, 'y')},
      {"bad \xFF byte", "bad ? byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    GenericTag tag(TagFormat::Id3v1);
    tag.push(TagItem::makeText(ItemKey::known(ItemId::Title), c.text));
    auto bytes = encode(tag);
    // The title occupies bytes 3 to 32. Byte 33 is the artist's first and must stay zero because
    // the tag has no artist.
    std::string field(bytes.begin() + 3, bytes.begin() + 33);
    EXPECT_EQ(field, c.want + std::string(30 - c.want.size(), '\0'));
    EXPECT_EQ(bytes[33], 0) << "the title never spills into the artist";
  }
}

TEST(Id3v1, KeepsTheCommentTo28BytesBeforeTheTrack) {
  GenericTag tag = tagWith({{ItemId::Comment, std::string(40, 'c')}, {ItemId::TrackNumber, "9"}});
  auto decoded = decode(encode(tag));
  // Of the 40 characters 28 fit, since the last two bytes of the comment area hold the zero marker
  // and the track.
  EXPECT_EQ(decoded->find(ItemId::Comment)->text, std::string(28, 'c'));
  EXPECT_EQ(decoded->find(ItemId::TrackNumber)->text, "9");
}

TEST(Id3v1, RoundTripsLatin1Text) {
  // The items are listed in the order in which decode returns them, as the comparison is ordered.
  // The genre has to use the list's own spelling, because only its index is stored.
  GenericTag tag = tagWith({{ItemId::Title, "Fa\u00E7ade"},
                            {ItemId::Artist, "Bj\u00F6rk"},
                            {ItemId::Album, "\u00BFQu\u00E9?"},
                            {ItemId::Year, "1997"},
                            {ItemId::Comment, "ok"},
                            {ItemId::TrackNumber, "3"},
                            {ItemId::Genre, "Trip-Hop"}});
  EXPECT_EQ(itemsOf(*decode(encode(tag))), itemsOf(tag));
}

// decode wants exactly 128 bytes and the upper-case magic. One byte less or more is refused, so a
// caller must pass the trailer alone and not a longer tail of the file.
TEST(Id3v1, IsNoTagWithoutTheMagicOrAt128Bytes) {
  auto good = trailer({.title = "x"});
  auto lowerMagic = good;
  lowerMagic[0] = 't';
  EXPECT_FALSE(decode(lowerMagic));
  EXPECT_FALSE(decode(std::span(good).first(127)));
  auto longer = good;
  longer.push_back(0);
  EXPECT_FALSE(decode(longer));
  EXPECT_FALSE(decode({}));
}

}  // namespace
}  // namespace tagsmith::id3v1
