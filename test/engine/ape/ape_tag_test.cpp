/*
 * Checks parseFooter, decode and encode against bytes that apeTagBytes lays out field by field,
 * plus one fixed tag written by mutagen. Decoding tests flatten the resulting GenericTag with
 * show, so one vector comparison covers keys, kinds, values and order. Encoding tests fill a
 * GenericTag by hand or decode one, then compare the output with expected bytes or decode it
 * again. Failures are matched on their exact message text, so rewording an error in the codec
 * breaks these tests.
 */
#include "engine/ape/ape_tag.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/ape/ape_builder.hpp"

namespace tagsmith::ape {
namespace {

using testing::ApeItemLayout;
using testing::apeTagBytes;
using testing::bytesOf;
using testing::textItem;

// The type sits above the read-only bit, so the constants combine with OR: kBinary | kReadOnly is
// 3. The reserved type, flags value 6, is refused in a version 2000 tag but ignored in a version
// 1000 one.
constexpr uint32_t kReadOnly = 1;
constexpr uint32_t kBinary = 1 << 1;
constexpr uint32_t kLocator = 2 << 1;
constexpr uint32_t kReservedType = 3 << 1;

// "Title=x" for known identifiers, "'Key'=x" for custom keys; binary values as their size.
std::string show(const TagItem& item) {
  // The quotes mark a key that was not mapped to an identifier, so a custom key spelled Genre
  // shows as 'Genre' and cannot pass for the known one.
  std::string key =
      item.key.id ? std::string(itemIdName(*item.key.id)) : "'" + item.key.custom + "'";
  switch (item.kind) {
    case ValueKind::Text:
      return key + "=" + item.text;
    // A locator keeps its address in the same text field as a text item, so only the separator
    // tells the two kinds apart.
    case ValueKind::Locator:
      return key + "@" + item.text;
    case ValueKind::Binary:
      return key + "#" + std::to_string(item.binary.size());
  }
  return key;
}

std::vector<std::string> show(const GenericTag& tag) {
  std::vector<std::string> out;
  for (const TagItem& item : tag.items()) out.push_back(show(item));
  return out;
}

// Pushes once per entry in list order, so an ItemId may be repeated to give a key several values.
GenericTag tagOf(std::vector<std::pair<ItemId, std::string>> items) {
  GenericTag tag(TagFormat::Ape);
  for (auto& [id, text] : items) tag.push(TagItem::makeText(ItemKey::known(id), text));
  return tag;
}

// Answers "<ok>" for success, which lets a table list accepted and rejected input side by side
// with one expected string each.
std::string decodeError(const std::vector<uint8_t>& bytes) {
  auto result = decode(bytes);
  return result ? "<ok>" : result.error().text();
}

// An APEv2 tag written by mutagen (items sorted by size, as mutagen does): Track "3/12",
// Title "Café", Artist "One" and "Two", a locator "Related" and a binary "Cover Art (Front)".
const std::vector<uint8_t> kMutagenTag = {
    0x41, 0x50, 0x45, 0x54, 0x41, 0x47, 0x45, 0x58, 0xD0, 0x07, 0x00, 0x00, 0xA4, 0x00, 0x00, 0x00,
    0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x54, 0x72, 0x61, 0x63, 0x6B, 0x00, 0x33, 0x2F,
    0x31, 0x32, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x54, 0x69, 0x74, 0x6C, 0x65, 0x00,
    0x43, 0x61, 0x66, 0xC3, 0xA9, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x41, 0x72, 0x74,
    0x69, 0x73, 0x74, 0x00, 0x4F, 0x6E, 0x65, 0x00, 0x54, 0x77, 0x6F, 0x12, 0x00, 0x00, 0x00, 0x04,
    0x00, 0x00, 0x00, 0x52, 0x65, 0x6C, 0x61, 0x74, 0x65, 0x64, 0x00, 0x68, 0x74, 0x74, 0x70, 0x3A,
    0x2F, 0x2F, 0x65, 0x78, 0x61, 0x6D, 0x70, 0x6C, 0x65, 0x2E, 0x63, 0x6F, 0x6D, 0x0D, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x43, 0x6F, 0x76, 0x65, 0x72, 0x20, 0x41, 0x72, 0x74, 0x20, 0x28,
    0x46, 0x72, 0x6F, 0x6E, 0x74, 0x29, 0x00, 0x63, 0x6F, 0x76, 0x65, 0x72, 0x2E, 0x6A, 0x70, 0x67,
    0x00, 0xFF, 0xD8, 0xFF, 0x41, 0x50, 0x45, 0x54, 0x41, 0x47, 0x45, 0x58, 0xD0, 0x07, 0x00, 0x00,
    0xA4, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00,
};

TEST(ApeFooter, ReadsTheFieldsOfAFooterAndAHeader) {
  auto bytes = apeTagBytes({.items = {textItem("Title", "x")}});
  // The same parser reads both ends of the tag: the last 32 bytes here, the first 32 below.
  auto footer = parseFooter(std::span(bytes).last(kFooterSize));
  ASSERT_TRUE(footer) << footer.error().text();
  EXPECT_EQ(footer->version, 2000u);
  // The footer takes 32, the item's size and flags 8, "Title" with its NUL 6 and the value 1, so
  // 47 is stored.
  EXPECT_EQ(footer->size, 32u + 8 + 6 + 1);
  EXPECT_EQ(footer->itemCount, 1u);
  EXPECT_TRUE(footer->hasHeader());
  EXPECT_FALSE(footer->isHeader());
  // The header is left out of the stored size, so totalSize() adds another 32 and reaches 79, the
  // length of the whole array.
  EXPECT_EQ(footer->totalSize(), 32u + 32 + 8 + 6 + 1);
  auto header = parseFooter(std::span(bytes).first(kFooterSize));
  ASSERT_TRUE(header);
  EXPECT_TRUE(header->isHeader());
}

TEST(ApeFooter, AVersion1FooterHasNoFlagsAndNoHeader) {
  auto bytes = apeTagBytes({.items = {}, .header = false, .version = 1000});
  // A footer ends with 4 flag bytes and 8 zero bytes, so size - 9 is the last flag byte, holding
  // bits 24 to 31; 0x80 there sets bit 31.
  bytes[bytes.size() - 9] = 0x80;  // a stray "has header" bit, reserved in APEv1
  auto footer = parseFooter(std::span(bytes).last(kFooterSize));
  ASSERT_TRUE(footer);
  EXPECT_EQ(footer->version, 1000u);
  EXPECT_EQ(footer->flags, 0u);
  // If the stray bit were believed, this would be 64 and count a header that is not there.
  EXPECT_EQ(footer->totalSize(), 32u);
}

TEST(ApeFooter, RejectsBrokenFootersWithTheirMessages) {
  auto good = apeTagBytes({});
  // Takes the first n bytes, which belong to the header; n must not exceed the 64 bytes of the
  // empty tag.
  auto cut = [&good](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
  auto smallSize = apeTagBytes({.header = false, .sizeField = 31});
  auto notApe = good;
  notApe[0] = 'X';
  // Ten bytes hold the 8-byte preamble but only half the version; 12 complete the version, and 31
  // is one short of a footer. A stored size of 31 is impossible because the size includes the
  // 32-byte footer itself.
  const std::vector<std::pair<std::vector<uint8_t>, std::string>> cases = {
      {cut(10), "Unable to read APE tag version"},
      {cut(12), "Found partial APE tag, but there isn't enough data left in the reader"},
      {cut(31), "Found partial APE tag, but there isn't enough data left in the reader"},
      {smallSize, "APE tag has an invalid size (< 32)"},
      {notApe, "Reading: Expected a tag, found invalid data"},
  };
  for (const auto& [bytes, want] : cases) {
    SCOPED_TRACE(want);
    auto footer = parseFooter(bytes);
    ASSERT_FALSE(footer);
    EXPECT_EQ(footer.error().text(), want);
  }
}

TEST(ApeTag, DecodesATagWrittenByMutagen) {
  auto tag = decode(kMutagenTag);
  ASSERT_TRUE(tag) << tag.error().text();
  EXPECT_EQ(tag->format(), TagFormat::Ape);
  // Five stored items become seven: "3/12" splits into number and total, and the NUL between "One"
  // and "Two" separates two artists.
  EXPECT_EQ(show(*tag),
            (std::vector<std::string>{"TrackNumber=3", "TrackTotal=12", "Title=Caf\u00E9",
                                      "Artist=One", "Artist=Two", "'Related'@http://example.com",
                                      "'Cover Art (Front)'#13"}));
  // The file name and its NUL stay in front of the image bytes: 9 + 1 + 3 = 13.
  EXPECT_EQ(tag->items().back().binary, (std::vector<uint8_t>{'c', 'o', 'v', 'e', 'r', '.', 'j',
                                                              'p', 'g', 0, 0xFF, 0xD8, 0xFF}));
  EXPECT_TRUE(tag->pictures().empty()) << "cover art stays a binary item";
}

TEST(ApeTag, EncodesTheSameTagAsMutagenByteForByte) {
  auto tag = decode(kMutagenTag);
  ASSERT_TRUE(tag);
  // To match, encode has to rejoin what decode split, the track as "3/12" and the artists around a
  // NUL, and store a size of 164: 132 bytes of items plus 32 for the footer.
  auto bytes = encode(*tag);
  ASSERT_TRUE(bytes) << bytes.error().text();
  EXPECT_EQ(*bytes, kMutagenTag);
}

TEST(ApeTag, CarriesBinaryLocatorAndReadOnlyItemsThroughUnchanged) {
  // A text value would be split at these zero bytes; a binary one has to keep them.
  std::vector<uint8_t> picture = {0x89, 'P', 'N', 'G', 0, 0, 0xFF, 0};
  auto original = apeTagBytes({.items = {
                                   textItem("Title", "Locked", kReadOnly),
                                   {"Cover Art (Back)", picture, kBinary | kReadOnly, {}},
                                   textItem("Homepage", "http://a.b/c", kLocator),
                                   {"Title Binary", {0, 1, 2}, kBinary, {}},
                                   textItem("Custom Text", "v"),
                               }});
  auto tag = decode(original);
  ASSERT_TRUE(tag) << tag.error().text();
  EXPECT_EQ(show(*tag), (std::vector<std::string>{"Title=Locked", "'Cover Art (Back)'#8",
                                                  "'Homepage'@http://a.b/c", "'Title Binary'#3",
                                                  "'Custom Text'=v"}));
  EXPECT_EQ(tag->items()[1].binary, picture);
  auto bytes = encode(*tag);
  ASSERT_TRUE(bytes);
  // The read-only bits do not appear in show's output, so only this comparison covers them. The
  // items take 20, 33 and then 29 bytes, so a codec that sorted them by size would fail here too.
  EXPECT_EQ(*bytes, original);
}

TEST(ApeTag, TreatsEveryItemOfAVersion1TagAsText) {
  // In version 2000 the first item's flags would make it binary and the second's would be an
  // error. Version 1000 gives them no meaning, so both must come out as text.
  auto tag = decode(apeTagBytes(
      {.items = {textItem("Title", "v1", kBinary), textItem("Other", "x", kReservedType)},
       .header = false,
       .version = 1000}));
  ASSERT_TRUE(tag) << tag.error().text();
  EXPECT_EQ(show(*tag), (std::vector<std::string>{"Title=v1", "'Other'=x"}));
}

TEST(ApeTag, AppliesTheKeyRules) {
  // Lengths 2 and 255 pass while 1 and 256 fail. The accented key is valid UTF-8 and fails on its
  // characters, unlike "\xFF\xFE", which fails as UTF-8. Forbidden names match regardless of case
  // but only as the whole key: "tag" fails, "ID3v2" passes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Ab", "<ok>"},
      {std::string(255, 'k'), "<ok>"},
      {"ID3v2", "<ok>"},
      {"A", "APE tag item key has an invalid length (< 2 || > 255)"},
      {std::string(256, 'k'), "APE tag item key has an invalid length (< 2 || > 255)"},
      {"\xFF\xFE", "APE tag item contains a non UTF-8 key"},
      {"Caf\xC3\xA9", "APE tag item key contains invalid characters"},
      {"Tab\there", "APE tag item key contains invalid characters"},
      {"Del\x7F", "APE tag item key contains invalid characters"},
      {"ID3", "APE tag item contains an illegal key"},
      {"tag", "APE tag item contains an illegal key"},
      {"OGGS", "APE tag item contains an illegal key"},
      {"mp+", "APE tag item contains an illegal key"},
  };
  for (const auto& [key, want] : cases) {
    // Cut short because two of the keys are 255 and 256 characters long.
    SCOPED_TRACE(key.substr(0, 20));
    EXPECT_EQ(decodeError(apeTagBytes({.items = {textItem(key, "v")}})), want);

    // This key goes straight into the tag without passing through decode, so encode has to apply
    // the checks itself.
    GenericTag tag(TagFormat::Ape);
    tag.push(TagItem::makeText(ItemKey::customKey(key), "v"));
    auto encoded = encode(tag);
    EXPECT_EQ(encoded ? "<ok>" : encoded.error().text(), want) << "the same rules when writing";
  }
}

TEST(ApeTag, RejectsReservedTypesAndValuesThatAreNotUtf8) {
  // A lone 0xE9 starts a UTF-8 sequence that never continues, so it is invalid in text and in
  // locators. The binary item holds the same byte and passes, since its value is not treated as
  // text.
  const std::vector<std::pair<ApeItemLayout, std::string>> cases = {
      {textItem("Title", "x", kReservedType), "APE tag item contains an invalid item type"},
      {textItem("Title", "Caf\xE9"), "Failed to convert text item into a UTF-8 string"},
      {textItem("Link", "http://\xE9", kLocator),
       "Failed to convert locator item into a UTF-8 string"},
      {{"Data", {0xE9, 0xFF}, kBinary, {}}, "<ok>"},
  };
  for (const auto& [item, want] : cases) {
    SCOPED_TRACE(want);
    EXPECT_EQ(decodeError(apeTagBytes({.items = {item}})), want);
  }
}

TEST(ApeTag, GivesOneItemPerNulSeparatedValue) {
  // The explicit length 6 keeps the embedded NULs, where a plain literal would end at the first
  // one. The empty value between two NULs still yields an item, and the lower-case "album" still
  // maps to the identifier.
  auto tag = decode(apeTagBytes(
      {.items = {textItem("Artist", std::string("A\0B\0\0C", 6)), textItem("album", "Lower")}}));
  ASSERT_TRUE(tag);
  EXPECT_EQ(show(*tag), (std::vector<std::string>{"Artist=A", "Artist=B", "Artist=", "Artist=C",
                                                  "Album=Lower"}));
}

TEST(ApeTag, SplitsTrackAndDiscIntoNumberAndTotal) {
  // The first slash separates, so "3/12/40" has the total "12/40". Surrounding spaces go but
  // leading zeros stay. An empty or non-numeric number is dropped when a total follows; without a
  // slash, such text is kept whole under a custom key in its stored spelling.
  const std::vector<std::pair<ApeItemLayout, std::vector<std::string>>> cases = {
      {textItem("Track", "3/12"), {"TrackNumber=3", "TrackTotal=12"}},
      {textItem("Track", "3"), {"TrackNumber=3"}},
      {textItem("Track", "03 / 12 "), {"TrackNumber=03", "TrackTotal=12"}},
      {textItem("Track", "3/"), {"TrackNumber=3"}},
      {textItem("Track", "/12"), {"TrackTotal=12"}},
      {textItem("Track", "x/12"), {"TrackTotal=12"}},
      {textItem("Track", "3/12/40"), {"TrackNumber=3", "TrackTotal=12/40"}},
      {textItem("Track", "Side A"), {"'Track'=Side A"}},
      {textItem("TRACK", "5"), {"TrackNumber=5"}},
      {textItem("Disc", "1/2"), {"DiscNumber=1", "DiscTotal=2"}},
      {textItem("disc", "two"), {"'disc'=two"}},
  };
  for (const auto& [item, want] : cases) {
    SCOPED_TRACE(std::string(item.value.begin(), item.value.end()));
    auto tag = decode(apeTagBytes({.items = {item}}));
    ASSERT_TRUE(tag) << tag.error().text();
    EXPECT_EQ(show(*tag), want);
  }
}

TEST(ApeTag, JoinsNumberAndTotalIntoOneItem) {
  struct Case {
    std::optional<std::string> number, total;
    std::optional<std::string> want;
  };
  // A total without a number is written with 0 in the number's place, and with neither there is no
  // item at all.
  const std::vector<Case> cases = {
      {"3", "12", "3/12"},
      {"3", std::nullopt, "3"},
      {std::nullopt, "12", "0/12"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  const std::vector<std::pair<ItemId, ItemId>> pairs = {{ItemId::TrackNumber, ItemId::TrackTotal},
                                                        {ItemId::DiscNumber, ItemId::DiscTotal}};
  for (const auto& [numberId, totalId] : pairs) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(itemIdName(numberId)) + " " + c.want.value_or("<none>"));
      GenericTag tag(TagFormat::Ape);
      // Keeps the tag from being empty: encode returns no bytes for a tag without items, which
      // would not match the expected tag in the case with neither part.
      tag.push(TagItem::makeText(ItemKey::known(ItemId::Title), "t"));
      // The total is pushed ahead of the number, so "3/12" cannot simply come from the order of
      // the pushes.
      if (c.total) tag.push(TagItem::makeText(ItemKey::known(totalId), *c.total));
      if (c.number) tag.push(TagItem::makeText(ItemKey::known(numberId), *c.number));
      auto bytes = encode(tag);
      ASSERT_TRUE(bytes);
      std::string key = numberId == ItemId::TrackNumber ? "Track" : "Disc";
      std::vector<ApeItemLayout> want = {textItem("Title", "t")};
      if (c.want) want.push_back(textItem(key, *c.want));
      EXPECT_EQ(*bytes, apeTagBytes({.items = want}));
    }
  }
}

TEST(ApeTag, APairFromTheIdentifiersReplacesATrackKeptAsText) {
  // "Side A" holds no number, so decode keeps it as a custom item under Track, and encode must
  // write it back as it was.
  auto tag = decode(apeTagBytes({.items = {textItem("Track", "Side A")}}));
  ASSERT_TRUE(tag);
  auto unchanged = encode(*tag);
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(*unchanged, apeTagBytes({.items = {textItem("Track", "Side A")}}));

  // Now a custom item and an identifier both claim the key Track. The number has to replace the
  // text, not join it as a second value.
  tag->push(TagItem::makeText(ItemKey::known(ItemId::TrackNumber), "4"));
  auto replaced = encode(*tag);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(*replaced, apeTagBytes({.items = {textItem("Track", "4")}}));
}

TEST(ApeTag, ATextItemOfAnIdentifierReplacesANonTextItemKeptUnderItsKey) {
  // A locator stored under "Genre" is carried as a custom item; a genre written since wins.
  GenericTag tag(TagFormat::Ape);
  // makeText yields a text item, so the kind is switched afterwards; the address stays in the text
  // field.
  TagItem locator = TagItem::makeText(ItemKey::customKey("Genre"), "http://example.com/");
  locator.kind = ValueKind::Locator;
  tag.push(locator);
  tag.push(TagItem::makeText(ItemKey::known(ItemId::Genre), "Rock"));
  auto bytes = encode(tag);
  ASSERT_TRUE(bytes) << bytes.error().text();
  auto back = decode(*bytes);
  ASSERT_TRUE(back) << back.error().text();
  // An item has a single type in its flags, so a locator and a text value cannot share one; the
  // locator is dropped.
  ASSERT_EQ(back->items().size(), 1u);
  EXPECT_TRUE(back->items()[0].key.is(ItemId::Genre));
  EXPECT_EQ(back->items()[0].text, "Rock");
}

TEST(ApeTag, WritesOneItemPerKeyInTagOrder) {
  GenericTag tag = tagOf({{ItemId::Artist, "A"},
                          {ItemId::Title, "T"},
                          {ItemId::RecordingDate, "2004-05-06"},
                          {ItemId::Artist, "B"},
                          {ItemId::EncoderSoftware, "enc"},
                          {ItemId::Year, "2004"}});
  // Differs from the identifier's key only in case, so it belongs to the same item and adds a
  // third value.
  tag.push(TagItem::makeText(ItemKey::customKey("ARTIST"), "C"));
  auto bytes = encode(tag);
  ASSERT_TRUE(bytes);
  // Artist keeps the place of its first value and holds all three, joined by NULs into 5 bytes.
  // The full recording date and the encoder software do not reach the output.
  EXPECT_EQ(*bytes, apeTagBytes({.items = {textItem("Artist", std::string("A\0B\0C", 5)),
                                           textItem("Title", "T"), textItem("Year", "2004")}}));
}

TEST(ApeTag, ATagOfManyDistinctKeysKeepsThemAllInOrder) {
  // Enough items that looking each key up among the ones before would hang.
  constexpr size_t kCount = 100000;
  GenericTag tag(TagFormat::Ape);
  for (size_t i = 0; i < kCount; ++i) {
    tag.push(TagItem::makeText(ItemKey::customKey("Key " + std::to_string(i)), "v"));
  }
  // Matches "Key 0" regardless of case, so the first item is written with the value "v", a NUL and
  // "w".
  tag.push(TagItem::makeText(ItemKey::customKey("KEY 0"), "w"));
  auto bytes = encode(tag);
  ASSERT_TRUE(bytes) << bytes.error().text();
  auto back = decode(*bytes);
  ASSERT_TRUE(back) << back.error().text();
  // Reading splits that first item in two, hence one more than kCount, with "w" at index 1 under
  // the spelling that came first.
  ASSERT_EQ(back->items().size(), kCount + 1);
  EXPECT_EQ(back->items()[1].key.custom, "Key 0");
  EXPECT_EQ(back->items()[1].text, "w");
  EXPECT_EQ(back->items().back().key.custom, "Key 99999");
}

TEST(ApeTag, WritesNoPicturesAndNothingForATagWithoutItems) {
  GenericTag tag(TagFormat::Ape);
  tag.pictures().push_back(Picture{3, MimeType::known(MimeKind::Png), std::nullopt, {1, 2, 3}});
  auto empty = encode(tag);
  ASSERT_TRUE(empty);
  // No items means no bytes at all, not a header and footer with a count of 0; the picture does
  // not count as an item.
  EXPECT_TRUE(empty->empty());

  tag.push(TagItem::makeText(ItemKey::known(ItemId::Title), "T"));
  auto bytes = encode(tag);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, apeTagBytes({.items = {textItem("Title", "T")}}));
}

TEST(ApeTag, RefusesToWriteTextThatIsNotUtf8) {
  GenericTag tag = tagOf({{ItemId::Title, "Caf\xE9"}});
  // A tag filled in memory can hold bytes that decode would have refused, so encode checks again
  // and answers with the same message.
  auto bytes = encode(tag);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().kind(), ErrorKind::FileEncoding);
  EXPECT_EQ(bytes.error().text(), "Failed to convert text item into a UTF-8 string");
}

TEST(ApeTag, FailsCleanlyOnTruncatedAndHostileSizes) {
  const std::string incomplete = "Found incomplete APE tag";
  const std::string partial =
      "Found partial APE tag, but there isn't enough data left in the reader";
  const std::string badSize =
      "Encountered an invalid item size, either too big or too small to be valid";
  auto valid = apeTagBytes({.items = {textItem("Title", "x")}});
  auto noTerminator = apeTagBytes({.items = {textItem("Title", "x")}});
  // The offset skips the 32-byte header, the item's size and flags, and the five letters of
  // "Title". Without its NUL the key runs on to the end of the items.
  noTerminator[32 + 8 + 5] = 'X';  // the key's NUL
  // A tag size of 36 leaves 4 bytes for items, fewer than the 8 that one item's size and flags
  // need. An item size of 2 with one byte left fails just like a huge one. Dropping the last byte
  // makes the final 32 bytes begin at the value "x", so no preamble is found there, while the last
  // 31 bytes alone are too few for a footer.
  const std::vector<std::pair<std::vector<uint8_t>, std::string>> cases = {
      {apeTagBytes({.items = {textItem("Title", "x")}, .countField = 2}), incomplete},
      {apeTagBytes({.items = {textItem("Title", "x")}, .countField = 0xFFFFFFFF}), incomplete},
      {apeTagBytes({.items = {{"Title", bytesOf("x"), 0, 0xFFFFFFF0}}}), badSize},
      {apeTagBytes({.items = {{"Title", bytesOf("x"), 0, 2}}}), badSize},
      {apeTagBytes({.items = {textItem("Title", "x")}, .sizeField = 0xFFFFFFFF}), partial},
      {apeTagBytes({.items = {textItem("Title", "x")}, .sizeField = 32 + 4}), incomplete},
      {noTerminator, incomplete},
      {std::vector<uint8_t>(valid.end() - 31, valid.end()), partial},
      {std::vector<uint8_t>(valid.begin(), valid.end() - 1),
       "Reading: Expected a tag, found invalid data"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // Several cases share a message, so the index is what identifies a failing one.
    SCOPED_TRACE(i);
    EXPECT_EQ(decodeError(cases[i].first), cases[i].second);
  }
}

TEST(ApeTag, FewerItemsThanTheTagHoldsReadsThoseItems) {
  // The count decides where reading stops: the bytes of the second item are left unread, and that
  // is not an error.
  auto tag = decode(
      apeTagBytes({.items = {textItem("Title", "x"), textItem("Album", "y")}, .countField = 1}));
  ASSERT_TRUE(tag);
  EXPECT_EQ(show(*tag), (std::vector<std::string>{"Title=x"}));
}

TEST(ApeTag, DecodesWithoutAHeader) {
  // The tag is located from the footer at its end, so the bytes may begin directly with an item.
  auto tag = decode(apeTagBytes({.items = {textItem("Title", "x")}, .header = false}));
  ASSERT_TRUE(tag);
  EXPECT_EQ(show(*tag), (std::vector<std::string>{"Title=x"}));
}

}  // namespace
}  // namespace tagsmith::ape
