/*
 * Checks the two mappings between a GenericTag and the flat record: tagToRecord reads a tag,
 * applyRecordToTag patches one. The reading tests settle which of several items supplies a field
 * and how text becomes lists, years and numbers, with parameterised tables for the longer rules.
 * The writing tests mostly compare the full ordered item list, because a written field loses its
 * old items and goes to the end. An absent field and an empty one differ throughout: on writing,
 * an absent field changes nothing, while an empty text is stored.
 */
#include "operations/record_mapping.hpp"

#include <gtest/gtest.h>

#include "tag_builders.hpp"

namespace tagsmith {
namespace {

using testing::binaryItem;
using testing::ItemList;
using testing::itemsOf;
using testing::picture;
using testing::vorbisTag;

TEST(TagToRecord, AnEmptyTagGivesOnlyTheTwoEmptyLists) {
  ApiAudioTags expected;
  // These two lists are present even when the tag has nothing for them, unlike the other fields,
  // which stay absent.
  expected.artists.emplace();
  expected.albumArtists.emplace();
  EXPECT_EQ(tagToRecord(GenericTag(TagFormat::Id3v2)), expected);
}

TEST(TagToRecord, TextFieldsComeFromTheirFirstItem) {
  GenericTag tag = vorbisTag({{ItemId::Title, "T"},
                              {ItemId::Album, ""},
                              {ItemId::Genre, "Rock"},
                              {ItemId::Comment, "first"},
                              {ItemId::Comment, "second"},
                              {ItemId::Title, "later title"}});
  const ApiAudioTags record = tagToRecord(tag);
  EXPECT_EQ(record.title, "T");
  EXPECT_EQ(record.album, "");  // an empty text is present
  EXPECT_EQ(record.genre, "Rock");
  EXPECT_EQ(record.comment, "first");
}

TEST(TagToRecord, AFirstItemWithANonTextValueHidesALaterText) {
  GenericTag tag(TagFormat::Id3v2);
  // The lookup settles on the first item with the key and checks its kind afterwards; it does not
  // search on for a text.
  tag.push(binaryItem(ItemId::Title));
  tag.push(TagItem::makeText(ItemKey::known(ItemId::Title), "hidden"));
  tag.push(binaryItem(ItemId::TrackNumber));
  tag.push(TagItem::makeText(ItemKey::known(ItemId::TrackNumber), "4"));
  const ApiAudioTags record = tagToRecord(tag);
  EXPECT_FALSE(record.title);
  EXPECT_FALSE(record.track);
}

TagItem comment(std::string text, std::string description, std::string language = "eng") {
  TagItem item = TagItem::makeText(ItemKey::known(ItemId::Comment), std::move(text));
  item.description = std::move(description);
  item.language = std::move(language);
  return item;
}

TEST(TagToRecord, TheCommentIsTheFirstWithoutADescriptionElseTheFirstOfAny) {
  // This item has no description, so it is the one chosen, and being binary it then gives no
  // comment, even with a plain text one behind it.
  TagItem binary = comment("", "");
  binary.kind = ValueKind::Binary;
  struct Case {
    const char* name;
    std::vector<TagItem> items;
    std::optional<std::string> want;
  };
  // The description decides and the language plays no part: an undescribed comment wins over an
  // earlier described one in any language.
  const Case cases[] = {
      {"described ones in front are passed over",
       {comment("0000 1111", "iTunNORM"), comment("x", "iTunSMPB"), comment("plain", ""),
        comment("later", "")},
       "plain"},
      {"in any language", {comment("d", "zzz", "deu"), comment("two", "", "XXX")}, "two"},
      {"none without a description: the first of any",
       {comment("one", "zzz", "deu"), comment("two", "b")},
       "one"},
      {"a first plain one that is no text hides the rest", {binary, comment("t", "")}, std::nullopt},
      {"no comment at all", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    GenericTag tag(TagFormat::Id3v2);
    for (const TagItem& item : c.items) tag.push(item);
    EXPECT_EQ(tagToRecord(tag).comment, c.want) << c.name;
  }
}

struct ListCase {
  std::vector<std::string> stored;
  std::vector<std::string> expected;
};

class ListSplitting : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListSplitting, ArtistsAndAlbumArtistsSplitAtCommasAndTrimUnicodeWhiteSpace) {
  // Both item kinds get the same texts, because artists and album artists follow one splitting
  // rule.
  ItemList artists;
  ItemList albumArtists;
  for (const std::string& text : GetParam().stored) {
    artists.emplace_back(ItemId::Artists, text);
    albumArtists.emplace_back(ItemId::AlbumArtist, text);
  }
  EXPECT_EQ(tagToRecord(vorbisTag(artists)).artists, GetParam().expected);
  EXPECT_EQ(tagToRecord(vorbisTag(albumArtists)).albumArtists, GetParam().expected);
}

// Only a comma splits; a semicolon, slash or ampersand does not. Each piece loses the white space
// at its ends, while inner spaces and empty pieces stay: "A,,B" gives three entries, "A," gives
// two, and an empty text gives one empty entry. Pieces from several items follow one another in
// item order. The explicit length 3 is needed to carry a NUL inside the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListSplitting,
    ::testing::Values(
        ListCase{{"A, B ,C"}, {"A", "B", "C"}}, ListCase{{"A;B"}, {"A;B"}},
        ListCase{{"A,,B"}, {"A", "", "B"}}, ListCase{{"A,"}, {"A", ""}}, ListCase{{""}, {""}},
        ListCase{{"A", "B, C"}, {"A", "B", "C"}}, ListCase{{"A/B & C"}, {"A/B & C"}},
        ListCase{{std::string("A\0B", 3)}, {std::string("A\0B", 3)}},
        ListCase{{"Jean  Luc , X"}, {"Jean  Luc", "X"}}, ListCase{{"\t\n\r A \v\f"}, {"A"}},
        // NBSP, ideographic space, em space, medium mathematical space, NEL.
        ListCase{{"\u00A0A\u3000,\u2003B\u205F,\u0085C"}, {"A", "B", "C"}},
        // U+200B and U+FEFF are not White_Space and stay.
        ListCase{{"\u200BA\uFEFF"}, {"\u200BA\uFEFF"}}, ListCase{{"Ä, Ω"}, {"Ä", "Ω"}},
        ListCase{{"A,B", "", "C"}, {"A", "B", "", "C"}}));

struct ArtistsCase {
  const char* name;
  ItemList items;
  std::vector<std::string> expected;
};

// The parameter is the tag format, so the choice of source is checked to be the same for four of
// them.
class ArtistsSource : public ::testing::TestWithParam<TagFormat> {};

TEST_P(ArtistsSource, ArtistsComeFromArtistsItemsElseFromTheArtistItemsUnsplit) {
  // An Artist item is one name: it is trimmed but not split, so commas inside a name survive.
  // Artists items are split, and one of them is enough to shut out the Artist items before and
  // after it.
  const std::vector<ArtistsCase> cases = {
      {"neither", {{ItemId::Title, "T"}}, {}},
      {"one Artist",
       {{ItemId::Artist, " Crosby, Stills, Nash & Young\t"}},
       {"Crosby, Stills, Nash & Young"}},
      {"several Artist items in item order",
       {{ItemId::Artist, "B"},
        {ItemId::Title, "T"},
        {ItemId::Artist, "\u00A0A "},
        {ItemId::Artist, ""}},
       {"B", "A", ""}},
      {"Artists only", {{ItemId::Artists, "A, B"}}, {"A", "B"}},
      {"both: the Artists list wins",
       {{ItemId::Artist, "Solo"}, {ItemId::Artists, "X,Y"}, {ItemId::Artist, "Other"}},
       {"X", "Y"}},
  };
  for (const ArtistsCase& c : cases) {
    ItemList items = c.items;
    // The album artists are split in each case, whichever source the artists came from.
    items.emplace_back(ItemId::AlbumArtist, "AA, BB");
    const ApiAudioTags record = tagToRecord(testing::tagWith(GetParam(), items));
    EXPECT_EQ(record.artists, c.expected) << c.name;
    EXPECT_EQ(record.albumArtists, (std::vector<std::string>{"AA", "BB"})) << c.name;
  }
}

// GoogleTest needs these name suffixes to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(PrimaryFormats, ArtistsSource,
                         ::testing::Values(TagFormat::Id3v2, TagFormat::VorbisComments,
                                           TagFormat::Ape, TagFormat::Mp4Ilst),
                         [](const auto& info) { return std::string(tagFormatName(info.param)); });

TEST(TagToRecord, NonTextArtistsAndArtistItemsCountAsEmptyTexts) {
  GenericTag tag = vorbisTag({{ItemId::Artist, "Solo"}});
  // A binary item counts as an empty entry here, unlike for a title, where it leaves the field
  // absent. It also makes the Artists source present, so "Solo" is not used.
  tag.push(binaryItem(ItemId::Artists));
  tag.push(TagItem::makeText(ItemKey::known(ItemId::Artists), "B"));
  EXPECT_EQ(tagToRecord(tag).artists, (std::vector<std::string>{"", "B"}));

  GenericTag artistOnly(TagFormat::Id3v2);
  artistOnly.push(binaryItem(ItemId::Artist));
  artistOnly.push(TagItem::makeText(ItemKey::known(ItemId::Artist), "A"));
  EXPECT_EQ(tagToRecord(artistOnly).artists, (std::vector<std::string>{"", "A"}));
}

struct YearCase {
  std::optional<std::string> year;
  std::optional<std::string> recordingDate;
  std::optional<uint32_t> expected;
};

class YearRule : public ::testing::TestWithParam<YearCase> {};

TEST_P(YearRule, YearComesFromYearOrElseRecordingDate) {
  ItemList items;
  // The date goes in before the year, so a preference for Year cannot come from item order.
  if (GetParam().recordingDate)
    items.emplace_back(ItemId::RecordingDate, *GetParam().recordingDate);
  if (GetParam().year) items.emplace_back(ItemId::Year, *GetParam().year);
  EXPECT_EQ(tagToRecord(vorbisTag(items)).year, GetParam().expected);
}

// Leading white space is skipped, then four ASCII digits must follow, and whatever comes after
// them is ignored: "20191" gives 2019 and "0999" gives 999, while "19" and "201x" give nothing. A
// Year text that does not parse, even an empty one, still blocks the fallback, so "unknown" with a
// date of "2001" gives no year.
INSTANTIATE_TEST_SUITE_P(
    Cases, YearRule,
    ::testing::Values(YearCase{" 2019-05-04", {}, 2019}, YearCase{"19", {}, {}},
                      YearCase{{}, "2001-01-01T10:00:00", 2001}, YearCase{"unknown", "2001", {}},
                      YearCase{"0999", {}, 999}, YearCase{"20191", {}, 2019},
                      YearCase{"2019 remaster", {}, 2019}, YearCase{"\u3000\u00A02020", {}, 2020},
                      YearCase{"", "2001", {}}, YearCase{"201x", {}, {}},
                      // Fullwidth and Arabic-Indic digits are digits, but not ASCII ones.
                      YearCase{"\uFF12\uFF10\uFF12\uFF10", {}, {}},
                      YearCase{"\u0662\u0660\u0662\u0660", {}, {}}, YearCase{"\u200B2020", {}, {}},
                      YearCase{{}, {}, {}}));

TEST(TagToRecord, ANonTextYearFallsBackToRecordingDate) {
  GenericTag tag(TagFormat::VorbisComments);
  // A binary Year counts as missing and lets the date through, unlike a text that does not parse.
  tag.push(binaryItem(ItemId::Year));
  tag.push(TagItem::makeText(ItemKey::known(ItemId::RecordingDate), "1999"));
  EXPECT_EQ(tagToRecord(tag).year, 1999u);
}

struct NumberCase {
  std::string text;
  std::optional<uint32_t> expected;
};

class NumberRule : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberRule, PositionMembersAreUnsignedDecimalNumbers) {
  // One text goes into a number and a total, so both members are held to the same parsing rule.
  const ApiAudioTags record = tagToRecord(
      vorbisTag({{ItemId::TrackNumber, GetParam().text}, {ItemId::DiscTotal, GetParam().text}}));
  // When the text is refused, the whole position is absent; it is not a position with two empty
  // members.
  const std::optional<ApiPosition> expected =
      GetParam().expected ? std::optional(ApiPosition{GetParam().expected, {}}) : std::nullopt;
  EXPECT_EQ(record.track, expected);
  EXPECT_EQ(record.disc, GetParam().expected ? std::optional(ApiPosition{{}, GetParam().expected})
                                             : std::nullopt);
}

// The entire text must be ASCII digits after at most one "+". Unlike for years, no white space is
// skipped, and "7/12" is not split into number and total. The limit is on the value and not on the
// length: leading zeros before 4294967295 do no harm, while 4294967296 is one past the 32-bit
// range and is refused rather than wrapped.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberRule,
    ::testing::Values(NumberCase{"+7", 7}, NumberCase{"07", 7}, NumberCase{"0", 0},
                      NumberCase{"4294967295", 4294967295u},
                      NumberCase{"00000000000000000000004294967295", 4294967295u},
                      NumberCase{"4294967296", {}}, NumberCase{"99999999999999999999", {}},
                      NumberCase{" 7", {}}, NumberCase{"7 ", {}}, NumberCase{"7/12", {}},
                      NumberCase{"-1", {}}, NumberCase{"+", {}}, NumberCase{"", {}},
                      NumberCase{"++7", {}}, NumberCase{"1.5", {}}, NumberCase{"\uFF17", {}}));

TEST(TagToRecord, APositionHoldsWhicheverMembersArePresent) {
  // A total without a number still makes a position; two unreadable members, as in the last check,
  // make none.
  EXPECT_EQ(tagToRecord(vorbisTag({{ItemId::TrackTotal, "12"}})).track, (ApiPosition{{}, 12}));
  EXPECT_EQ(tagToRecord(vorbisTag({{ItemId::DiscNumber, "1"}, {ItemId::DiscTotal, "2"}})).disc,
            (ApiPosition{1, 2}));
  EXPECT_FALSE(
      tagToRecord(vorbisTag({{ItemId::TrackNumber, "x"}, {ItemId::TrackTotal, "y"}})).track);
}

TEST(TagToRecord, PicturesAreReportedFrontCoversFirst) {
  GenericTag tag(TagFormat::Id3v2);
  // The back cover B is stored first but reported last, and the record's image is the same as the
  // first list entry.
  tag.pictures() = {picture(4, {'B'}), picture(3, {'F', '1'}), picture(3, {'F', '2'})};
  const ApiAudioTags record = tagToRecord(tag);
  ASSERT_TRUE(record.allImages);
  ASSERT_EQ(record.allImages->size(), 3u);
  EXPECT_EQ((*record.allImages)[0].data, (std::vector<uint8_t>{'F', '1'}));
  EXPECT_EQ((*record.allImages)[2].data, (std::vector<uint8_t>{'B'}));
  ASSERT_TRUE(record.image);
  EXPECT_EQ(*record.image, (*record.allImages)[0]);
}

TEST(ApplyRecordToTag, AnEmptyRecordLeavesTheTagUnchanged) {
  GenericTag tag = vorbisTag({{ItemId::Genre, "G"}, {ItemId::Title, "T"}, {ItemId::Artists, "A"}});
  tag.pictures() = {picture(4, {1}), picture(3, {2})};
  const GenericTag before = tag;
  applyRecordToTag(ApiAudioTags{}, tag);
  EXPECT_EQ(itemsOf(tag), itemsOf(before));
  EXPECT_EQ(tag.pictures(), before.pictures());
}

TEST(ApplyRecordToTag, PresentFieldsReplaceTheirItemsAndAppendInFieldOrder) {
  GenericTag tag = vorbisTag({{ItemId::Comment, "old comment"},
                              {ItemId::Title, "old"},
                              {ItemId::Album, "Keep"},
                              {ItemId::Artist, "old artist"},
                              {ItemId::RecordingDate, "1990-01-01"},
                              {ItemId::Genre, "Keep genre"},
                              {ItemId::Year, "1990"},
                              {ItemId::Title, "old 2"}});
  // The fields are set in mixed order, yet they are appended in a fixed one: title, artists, year,
  // track, disc, album artists, comment. Album and Genre are not set, so they keep their items and
  // end up in front.
  ApiAudioTags record;
  record.comment = "c";
  record.disc = ApiPosition{1, 2};
  record.albumArtists = std::vector<std::string>{"X", "Y"};
  record.track = ApiPosition{7, 12};
  record.year = 2024;
  record.artists = std::vector<std::string>{"A", "B"};
  record.title = "t";
  applyRecordToTag(record, tag);
  // The artists fill two items: Artist gets the first name, "A", and Artists the joined "A, B".
  // The year also fills two, so the old full date becomes "2024". Both old titles are gone.
  const ItemList expected = {
      {ItemId::Album, "Keep"},         {ItemId::Genre, "Keep genre"}, {ItemId::Title, "t"},
      {ItemId::Artist, "A"},           {ItemId::Artists, "A, B"},     {ItemId::Year, "2024"},
      {ItemId::RecordingDate, "2024"}, {ItemId::TrackNumber, "7"},    {ItemId::TrackTotal, "12"},
      {ItemId::DiscNumber, "1"},       {ItemId::DiscTotal, "2"},      {ItemId::AlbumArtist, "X, Y"},
      {ItemId::Comment, "c"},
  };
  EXPECT_EQ(itemsOf(tag), expected);
}

TEST(ApplyRecordToTag, ATitleOnlyWriteMovesTheTitleToTheEnd) {
  GenericTag tag = vorbisTag({{ItemId::Title, "a"}, {ItemId::Album, "b"}, {ItemId::Genre, "c"}});
  ApiAudioTags record;
  record.title = "new";
  // Replacing means removing and appending, so Title goes from first place to last.
  applyRecordToTag(record, tag);
  EXPECT_EQ(itemsOf(tag),
            (ItemList{{ItemId::Album, "b"}, {ItemId::Genre, "c"}, {ItemId::Title, "new"}}));
}

TEST(ApplyRecordToTag, ListsAreJoinedAsGivenAndEmptyListsChangeNothing) {
  struct Case {
    std::vector<std::string> artists;
    ItemList expected;
  };
  const ItemList stored = {
      {ItemId::Artist, "S"}, {ItemId::Artists, "S, T"}, {ItemId::AlbumArtist, "U"}};
  // Names are joined with a comma and a space and are not trimmed, so " C " leaves two spaces
  // after the second comma. The joined text does not show where a name ended: by the splitting
  // rule, "A, B" and " C " read back as A, B and C. An empty list leaves the stored items alone
  // instead of clearing them.
  const std::vector<Case> cases = {
      {{}, stored},
      {{"A"}, {{ItemId::Artist, "A"}, {ItemId::Artists, "A"}, {ItemId::AlbumArtist, "A"}}},
      {{"A, B", " C "},
       {{ItemId::Artist, "A, B"},
        {ItemId::Artists, "A, B,  C "},
        {ItemId::AlbumArtist, "A, B,  C "}}},
  };
  for (const Case& c : cases) {
    GenericTag tag = vorbisTag(stored);
    ApiAudioTags record;
    record.artists = c.artists;
    record.albumArtists = c.artists;
    applyRecordToTag(record, tag);
    EXPECT_EQ(itemsOf(tag), c.expected) << ::testing::PrintToString(c.artists);
  }
}

TEST(ApplyRecordToTag, NumbersAreWrittenAsBareDecimalText) {
  GenericTag tag(TagFormat::VorbisComments);
  ApiAudioTags record;
  // The year is not padded to four digits, and a track number of 0 is a present value that gets
  // written.
  record.year = 7;
  record.track = ApiPosition{0, 4294967295u};
  applyRecordToTag(record, tag);
  EXPECT_EQ(itemsOf(tag), (ItemList{{ItemId::Year, "7"},
                                    {ItemId::RecordingDate, "7"},
                                    {ItemId::TrackNumber, "0"},
                                    {ItemId::TrackTotal, "4294967295"}}));
}

TEST(ApplyRecordToTag, AnAbsentPositionMemberKeepsItsItems) {
  GenericTag tag = vorbisTag({{ItemId::TrackNumber, "3"}, {ItemId::TrackTotal, "9"}});
  ApiAudioTags record;
  // Each member is a patch of its own: the total goes from 9 to 12 and the number 3 stays.
  record.track = ApiPosition{{}, 12};
  applyRecordToTag(record, tag);
  EXPECT_EQ(itemsOf(tag), (ItemList{{ItemId::TrackNumber, "3"}, {ItemId::TrackTotal, "12"}}));
  // A position that is present but has no members changes nothing either.
  record.track = ApiPosition{};
  applyRecordToTag(record, tag);
  EXPECT_EQ(itemsOf(tag), (ItemList{{ItemId::TrackNumber, "3"}, {ItemId::TrackTotal, "12"}}));
}

TEST(ApplyRecordToTag, ACommentReplacesOnlyTheCommentsWithoutADescription) {
  GenericTag tag(TagFormat::Id3v2);
  tag.push(comment("norm", "iTunNORM"));
  tag.push(comment("one", ""));
  tag.push(TagItem::makeText(ItemKey::known(ItemId::Title), "T"));
  tag.push(comment("smpb", "iTunSMPB"));
  tag.push(comment("two", "", "deu"));
  ApiAudioTags record;
  // An empty comment is still a present one, so it replaces: "one" and "two" go, whatever their
  // language, as neither has a description, and one empty comment is appended. The described ones
  // keep their text and order.
  record.comment = "";
  applyRecordToTag(record, tag);
  std::vector<std::string> left;
  for (const TagItem& item : tag.items()) {
    left.push_back(std::string(item.key.id ? itemIdName(*item.key.id) : item.key.custom) + " " +
                   item.language + " " + item.description + "=" + item.text);
  }
  EXPECT_EQ(left, (std::vector<std::string>{"Comment eng iTunNORM=norm", "Title XXX =T",
                                            "Comment eng iTunSMPB=smpb", "Comment XXX ="}));
}

TEST(ApplyRecordToTag, FormatsWithoutAPlaceDropTheItemButStillLoseTheOldOnes) {
  // RIFF INFO has no place for Artists, AlbumArtist, Year or the disc; ID3v2 none for Year.
  GenericTag riff = testing::tagWith(TagFormat::RiffInfo, {{ItemId::Artist, "old"}});
  // Each item is offered to the format separately: RIFF INFO drops the joined Artists but keeps
  // the first name under Artist, and it drops Year but keeps the same number as RecordingDate.
  ApiAudioTags record;
  record.artists = std::vector<std::string>{"A", "B"};
  record.albumArtists = std::vector<std::string>{"X"};
  record.year = 2001;
  record.disc = ApiPosition{1, 2};
  record.title = "T";
  applyRecordToTag(record, riff);
  EXPECT_EQ(
      itemsOf(riff),
      (ItemList{{ItemId::Title, "T"}, {ItemId::Artist, "A"}, {ItemId::RecordingDate, "2001"}}));

  // The old Year goes although no new one can be stored, so 1990 does not remain beside the new
  // date of 2001.
  GenericTag id3 = testing::tagWith(TagFormat::Id3v2, {{ItemId::Year, "1990"}});
  applyRecordToTag(record, id3);
  EXPECT_EQ(id3.find(ItemId::Year), nullptr);
  ASSERT_NE(id3.find(ItemId::RecordingDate), nullptr);
  EXPECT_EQ(id3.find(ItemId::RecordingDate)->text, "2001");
}

TEST(ApplyRecordToTag, TextsAreStoredWithoutTrimming) {
  GenericTag tag(TagFormat::VorbisComments);
  ApiAudioTags record;
  // Spaces at both ends are stored as given, and an empty genre becomes an item with empty text
  // instead of removing the field.
  record.title = "  spaced  ";
  record.genre = "";
  applyRecordToTag(record, tag);
  EXPECT_EQ(itemsOf(tag), (ItemList{{ItemId::Title, "  spaced  "}, {ItemId::Genre, ""}}));
}

}  // namespace
}  // namespace tagsmith
