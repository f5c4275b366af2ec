/*
 * Checks the conversion between MP4 item atoms and a GenericTag in both directions, against atoms
 * built byte by byte. Decoding takes the bare item atoms, while encoding returns them wrapped in
 * an "ilst" atom, which is why the expected values add that wrapper. Many tests decode, compare
 * the encoding with the input, then edit one item and encode again. They pin one central rule:
 * what was read comes back byte for byte until the items it holds change.
 */
#include "engine/mp4/ilst.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/mp4/mp4_builder.hpp"

namespace tagsmith {
namespace {

using namespace tagsmith::testing;
namespace mb = tagsmith::testing::mp4;

// EXPECT is used because the ASSERT macros need a function returning void. A failed decode is
// reported and an empty tag returned, so the calling test carries on without dereferencing an
// error.
GenericTag decoded(const Bytes& items) {
  auto tag = tagsmith::mp4::decodeItems(items);
  EXPECT_TRUE(tag) << tag.error().text();
  return tag ? *tag : GenericTag(TagFormat::Mp4Ilst);
}

Bytes encoded(const GenericTag& tag) {
  auto bytes = tagsmith::mp4::encodeItems(tag);
  EXPECT_TRUE(bytes) << bytes.error().text();
  return bytes ? *bytes : Bytes();
}

bool contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

std::string textOf(const GenericTag& tag, ItemId id) {
  const TagItem* item = tag.find(id);
  return item == nullptr ? "<none>" : item->text;
}

// Text becomes 16-bit numbers on encoding: "+12" is accepted as 12, and a half that was never set
// is stored as 0, so a lone disc total of 2 gives the pair (0, 2).
TEST(Ilst, TrackThreeOfTwelveIsStoredAsTheEightBytePair) {
  GenericTag tag(TagFormat::Mp4Ilst);
  tag.setItemText(ItemId::TrackNumber, "3");
  tag.setItemText(ItemId::TrackTotal, "+12");
  tag.setItemText(ItemId::DiscTotal, "2");
  Bytes ilst = encoded(tag);
  EXPECT_EQ(ilst, mb::atom("ilst", {mb::pair("trkn", 3, 12), mb::pair("disk", 0, 2)}));
  // Spells out the payload itself, so that the check does not rest on the pair builder alone: two
  // zero bytes, 3, 12, two zero bytes.
  EXPECT_TRUE(contains(ilst, {0, 0, 0, 3, 0, 0x0C, 0, 0}));

  // A value that is no 16-bit number is left out of the pair; a pair of nothing is no atom.
  GenericTag bad(TagFormat::Mp4Ilst);
  // 65536 is one more than a 16-bit number can hold, so the track number becomes 0 and only the
  // total 7 is stored.
  bad.setItemText(ItemId::TrackNumber, "65536");
  bad.setItemText(ItemId::TrackTotal, "7");
  bad.setItemText(ItemId::DiscNumber, "x1");
  EXPECT_EQ(encoded(bad), mb::atom("ilst", mb::pair("trkn", 0, 7)));
}

// A stored 0 means that the number is absent, so (5, 0) gives a track number and no total item.
TEST(Ilst, PairsReadTheirNumbersAndSkipZeros) {
  GenericTag tag =
      decoded(cat({mb::pair("trkn", 5, 0), mb::atom("disk", mb::data(0, {0, 0, 0, 1, 0, 2}))}));
  EXPECT_EQ(textOf(tag, ItemId::TrackNumber), "5");
  EXPECT_EQ(textOf(tag, ItemId::TrackTotal), "<none>");
  EXPECT_EQ(textOf(tag, ItemId::DiscNumber), "1");
  EXPECT_EQ(textOf(tag, ItemId::DiscTotal), "2");
  // The 6-byte disk atom iTunes writes comes back as it was while its numbers stand.
  EXPECT_EQ(encoded(tag), mb::atom("ilst", {mb::pair("trkn", 5, 0),
                                            mb::atom("disk", mb::data(0, {0, 0, 0, 1, 0, 2}))}));
}

TEST(Ilst, ASecondPairAtomIsKeptAsItIsUntilItsItemsChange) {
  // Two "disk" atoms around other items: both come back byte for byte, also around an edit of
  // another item and of the first pair.
  Bytes second = mb::pair("disk", 0, 214);
  GenericTag tag =
      decoded(cat({mb::pair("disk", 1, 2), mb::text("\xA9nam", "Old"), second}));
  EXPECT_EQ(encoded(tag), mb::atom("ilst", {mb::pair("disk", 1, 2), mb::text("\xA9nam", "Old"),
                                            second}));
  // The second atom is (0, 214), which gives a total but no number. Setting the number therefore
  // touches only the first pair, which becomes (3, 2) and keeps its place before the title.
  tag.setItemText(ItemId::DiscNumber, "3");
  EXPECT_EQ(encoded(tag), mb::atom("ilst", {mb::pair("disk", 3, 2), mb::text("\xA9nam", "Old"),
                                            second}));
  // A new total replaces every total read, so the second atom has nothing left to hold.
  tag.setItemText(ItemId::DiscTotal, "9");
  // The merged pair now stands after the title, unlike after the edit of the number alone.
  EXPECT_EQ(encoded(tag), mb::atom("ilst", {mb::text("\xA9nam", "Old"), mb::pair("disk", 3, 9)}));
}

// The stored number is one higher than the ID3v1 genre index, where Rock is 17 and Blues is 0.
// That leaves 0 without a genre and makes 192 the last one that is named.
TEST(Ilst, GnreNamesItsGenreByTheLowByte) {
  struct Case {
    Bytes value;
    const char* genre;
  };
  // The pair {1, 18} shows that the high byte is ignored. A value of a single byte names nothing,
  // even when that byte is 18.
  const Case cases[] = {
      {{0, 18}, "Rock"},  {{1, 18}, "Rock"},    {{0, 1}, "Blues"},        {{0, 192}, "Psybient"},
      {{0, 0}, "<none>"}, {{0, 193}, "<none>"}, {{0xFF, 0xFF}, "<none>"}, {{18}, "<none>"},
  };
  for (const Case& c : cases) {
    GenericTag tag = decoded(mb::atom("gnre", mb::data(0, c.value)));
    // The message prints the low byte to identify the case, which needs every value in the table
    // to hold at least one byte.
    EXPECT_EQ(textOf(tag, ItemId::Genre), c.genre) << int(c.value.back());
  }
  // A changed genre is written as text under "©gen".
  GenericTag tag = decoded(mb::atom("gnre", mb::data(0, {0, 18})));
  tag.setItemText(ItemId::Genre, "Jazz");
  EXPECT_EQ(encoded(tag), mb::atom("ilst", mb::text("\xA9gen", "Jazz")));
}

TEST(Ilst, FreeformItemsAreNamedByMeanAndName) {
  Bytes items = cat({mb::freeform("com.apple.iTunes", "ARTISTS",
                                  cat({mb::data(1, str("A")), mb::data(1, str("B"))})),
                     mb::freeform("org.example", "Mood", mb::data(1, str("calm")))});
  GenericTag tag = decoded(items);
  // The two data atoms under ARTISTS become two items, and Mood adds the third. Encoding must
  // gather the first two under one freeform atom again, as the comparison with the input shows.
  ASSERT_EQ(tag.items().size(), 3u);
  EXPECT_TRUE(tag.items()[0].key.is(ItemId::Artists));
  EXPECT_EQ(tag.items()[1].text, "B");
  EXPECT_EQ(tag.items()[2].key, ItemKey::customKey("----:org.example:Mood"));
  EXPECT_EQ(encoded(tag), mb::atom("ilst", items));

  GenericTag written(TagFormat::Mp4Ilst);
  // The text is not split at the comma: one item gives one data atom.
  written.setItemText(ItemId::Artists, "X, Y");
  EXPECT_EQ(encoded(written), mb::atom("ilst", mb::freeform("com.apple.iTunes", "ARTISTS",
                                                            mb::data(1, str("X, Y")))));
}

TEST(Ilst, UninterpretedAtomsComeBackByteForByteAroundAnEdit) {
  Bytes kept =
      cat({mb::atom("cpil", mb::data(21, {1})), mb::atom("tmpo", mb::data(21, {0, 120})),
           mb::atom("rtng", mb::data(21, {0})), mb::atom("stik", mb::data(21, {1})),
           mb::atom("purd", mb::data(1, str("2020-01-01"))),
           mb::freeform("com.other", "blob", mb::data(0, {0, 1, 0xFF})),
           // A locale other than 0 is no text the module writes itself.
           mb::atom("\xA9wrt", mb::atom("data", cat({mb::be32(1), mb::be32(0x7F), str("w")})))});
  GenericTag tag = decoded(cat({mb::text("\xA9nam", "Old"), kept}));
  tag.setItemText(ItemId::Title, "New");
  // The edited title moves behind the kept atoms although it was read first, while those atoms
  // keep their order.
  EXPECT_EQ(encoded(tag), mb::atom("ilst", {kept, mb::text("\xA9nam", "New")}));
}

// The data type selects the MIME kind: 13 is JPEG, 14 PNG, 27 BMP, 12 GIF, and 0 gives a picture
// without a kind. The atom has no room for a picture type or description, so each picture reads as
// a front cover without one.
TEST(Ilst, CoverValuesAreFrontCoversWithTheirMime) {
  Bytes covr =
      mb::atom("covr", {mb::data(13, {0xFF, 0xD8}), mb::data(14, {0x89, 'P'}),
                        mb::data(27, str("BM")), mb::data(12, str("GIF")), mb::data(0, {7})});
  GenericTag tag = decoded(covr);
  ASSERT_EQ(tag.pictures().size(), 5u);
  const MimeKind kinds[] = {MimeKind::Jpeg, MimeKind::Png, MimeKind::Bmp, MimeKind::Gif,
                            MimeKind::None};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(tag.pictures()[i].mime.kind, kinds[i]);
    EXPECT_EQ(tag.pictures()[i].picType, kFrontCoverCode);
    EXPECT_FALSE(tag.pictures()[i].description);
  }
  EXPECT_EQ(encoded(tag), mb::atom("ilst", covr));

  // New pictures replace the atom; their type and description are not stored.
  tag.pictures() = {Picture{3, MimeType::known(MimeKind::Png), "front", {1, 2}}};
  EXPECT_EQ(encoded(tag), mb::atom("ilst", mb::atom("covr", mb::data(14, {1, 2}))));
}

// One value of an unknown type hides the whole atom: type 99 leaves no pictures, although the JPEG
// beside it could be read. Both survive a save only as raw bytes, so adding a picture replaces
// them together.
TEST(Ilst, ACoverOfAnUnknownTypeOrWithJunkIsKeptUntilThePicturesChange) {
  Bytes unknown = mb::atom("covr", {mb::data(13, {1}), mb::data(99, {2})});
  GenericTag tag = decoded(unknown);
  EXPECT_TRUE(tag.pictures().empty());
  EXPECT_EQ(encoded(tag), mb::atom("ilst", unknown));
  tag.pictures().push_back(Picture{0, MimeType::known(MimeKind::Jpeg), std::nullopt, {5}});
  EXPECT_EQ(encoded(tag), mb::atom("ilst", mb::atom("covr", mb::data(13, {5}))));

  Bytes junk = mb::atom("covr", {mb::data(14, {1}), str("junk that is no atom")});
  GenericTag withJunk = decoded(junk);
  // Junk after a valid value is milder: the picture before it is still read, and the junk is
  // written back with the atom.
  ASSERT_EQ(withJunk.pictures().size(), 1u);
  EXPECT_EQ(encoded(withJunk), mb::atom("ilst", junk));
}

TEST(Ilst, BrokenItemsFailWithTheirMessages) {
  struct Case {
    const char* name;
    Bytes items;
    const char* error;
  };
  // Each case breaks one rule of the layout. In 0x01000001 the top byte is the type set, which has
  // to be 0 even though the type below it is plain text. An item size of 5 cannot cover its own
  // 8-byte header.
  const Case cases[] = {
      {"no data", mb::atom("\xA9nam", mb::atom("itif", Bytes(4, 0))),
       "MP4 Atom: Expected atom \"data\" to follow name"},
      {"short data", mb::atom("\xA9nam", mb::atom("data", Bytes(4, 0))),
       "MP4 Atom: Data atom is too small"},
      {"type set", mb::atom("\xA9nam", mb::atom("data", cat({mb::be32(0x01000001), mb::be32(0)}))),
       "MP4 Atom: Unknown type set in data atom"},
      {"freeform without name",
       mb::atom("----", {mb::fullAtom("mean", str("m")), mb::data(1, str("v"))}),
       "MP4 Atom: Found freeform identifier \"----\" with no trailing \"mean\" or \"name\" atoms"},
      {"short freeform part",
       mb::atom("----", {mb::atom("mean", Bytes(2, 0)), mb::fullAtom("name", str("n"))}),
       "MP4 Atom: Found an incomplete freeform identifier chunk"},
      {"freeform part not UTF-8",
       mb::atom("----", {mb::fullAtom("mean", {0xFF}), mb::fullAtom("name", str("n"))}),
       "MP4 Atom: Found a non UTF-8 string while reading freeform identifier"},
      {"empty freeform", mb::atom("----", Bytes(4, 0)),
       "MP4 Atom: Found an incomplete freeform identifier"},
      {"item size below 8", cat({mb::be32(5), str("\xA9nam")}),
       "MP4 Atom: Found an invalid length (< 8)"},
  };
  for (const Case& c : cases) {
    auto tag = tagsmith::mp4::decodeItems(c.items);
    ASSERT_FALSE(tag) << c.name;
    EXPECT_EQ(tag.error().text(), c.error) << c.name;
  }

  // Encoding can fail too: "toolong" is neither a four-character atom name nor a "----:mean:name"
  // key, so the item cannot be stored under it.
  GenericTag unnamed(TagFormat::Mp4Ilst);
  unnamed.push(TagItem::makeText(ItemKey::customKey("toolong"), "x"));
  auto bytes = tagsmith::mp4::encodeItems(unnamed);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().kind(), ErrorKind::BadAtom);
}

}  // namespace
}  // namespace tagsmith
