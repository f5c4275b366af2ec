/*
 * Checks both directions of the Vorbis comment codec: decode() turns a body into a GenericTag, and
 * encode() turns a tag back into a body. Most cases build a body with comments(), from a vendor
 * text and a list of "NAME=value" fields, pass it through decoded(), and compare the flat strings
 * from itemsOf() or the tag's pictures. Bodies that must be refused go to decode() directly, since
 * decoded() reports a failed decode as a test failure. The write tests compare whole encoded
 * bodies byte for byte, so vendor, field order and name spelling all count. The tests share no
 * state.
 */
#include "engine/vorbis/vorbis_comments.hpp"

#include <gtest/gtest.h>

#include "engine/flac/flac_builder.hpp"
#include "engine/model/item_keys.hpp"
#include "engine/model/picture_block.hpp"
#include "engine/vorbis/base64.hpp"

namespace tagsmith::vorbis {
namespace {

using namespace tagsmith::testing::flac;
using tagsmith::testing::append;
using tagsmith::testing::cut;

// "Id=text" per item, a custom key shown by its text.
std::vector<std::string> itemsOf(const GenericTag& tag) {
  // Pictures are not part of this list, so tests that care about them look at tag.pictures() as
  // well.
  std::vector<std::string> out;
  for (const TagItem& item : tag.items()) {
    std::string key = item.key.id ? std::string(itemIdName(*item.key.id)) : "~" + item.key.custom;
    out.push_back(key + "=" + item.text);
    // Checked here so that every test listing items also checks that they carry this language
    // value.
    EXPECT_EQ(item.language, "XXX");
  }
  return out;
}

// A failed decode is recorded without stopping the test, and an empty tag is returned so that the
// caller's own comparisons can still run.
GenericTag decoded(const Bytes& body) {
  auto tag = decode(body);
  EXPECT_TRUE(tag) << tag.error().text();
  return tag ? *tag : GenericTag(TagFormat::VorbisComments);
}

TEST(VorbisCommentsRead, FieldsBecomeItemsByTheirNames) {
  struct Case {
    std::string_view field;
    std::vector<std::string> items;
  };
  // A number pair is split only when its first half is numeric: "5/9" gives number and total,
  // "5/x" keeps just the 5, and "x/9" stays whole as the number. Leading zeros survive. The first
  // "=" ends the name, so "MOOD=calm=ish" has the value "calm=ish". A field without "=", or with a
  // control, tilde or non-ASCII byte in its name, is skipped without failing the decode.
  const Case cases[] = {
      {"title=lower case", {"Title=lower case"}},
      {"ARTISTS=One", {"Artists=One"}},
      {"DATE=2004-05-06", {"RecordingDate=2004-05-06"}},
      {"YEAR=2004", {"Year=2004"}},
      {"TRACKNUMBER=5/9", {"TrackNumber=5", "TrackTotal=9"}},
      {"TRACKNUMBER=5/x", {"TrackNumber=5"}},
      {"TRACKNUMBER=x/9", {"TrackNumber=x/9"}},
      {"TRACKNUMBER=7", {"TrackNumber=7"}},
      {"TOTALTRACKS=9", {"TrackTotal=9"}},
      {"TRACKTOTAL=9", {"TrackTotal=9"}},
      {"TOTALDISCS=2", {"DiscTotal=2"}},
      {"DISCNUMBER=1/2", {"DiscNumber=1", "DiscTotal=2"}},
      {"discnumber=01/02", {"DiscNumber=01", "DiscTotal=02"}},
      {"DISCNUMBER=1/x", {"DiscNumber=1"}},
      {"DISCNUMBER=A/2", {"DiscNumber=A/2"}},
      {"DISCNUMBER=2", {"DiscNumber=2"}},
      {"MOOD=calm=ish", {"~MOOD=calm=ish"}},
      {"EMPTY=", {"~EMPTY="}},
      {"NOEQUALS", {}},
      {"TI~TLE=tilde is 0x7E", {}},
      {"TI\x1FTLE=control", {}},
      {"T\xC3\x8FTLE=non-ascii", {}},
  };
  // The vendor is empty because a vendor text would add an EncoderSoftware item of its own to each
  // list.
  for (const Case& c : cases) {
    EXPECT_EQ(itemsOf(decoded(comments("", {c.field}))), c.items) << c.field;
  }
}

TEST(VorbisCommentsRead, SeveralFieldsOfOneNameGiveSeveralItemsInOrder) {
  // The GENRE between the two ARTIST fields shows that equal names are not gathered together: the
  // items keep the order of the body.
  GenericTag tag = decoded(comments("", {"ARTIST=A", "GENRE=Jazz", "ARTIST=B"}));
  EXPECT_EQ(itemsOf(tag), (std::vector<std::string>{"Artist=A", "Genre=Jazz", "Artist=B"}));
}

TEST(VorbisCommentsRead, TheVendorIsTheEncoderOnlyWithoutAnEncoderField) {
  EXPECT_EQ(itemsOf(decoded(comments("libVorbis", {"TITLE=t"}))),
            (std::vector<std::string>{"EncoderSoftware=libVorbis", "Title=t"}));
  EXPECT_EQ(itemsOf(decoded(comments("libVorbis", {"ENCODER=lame"}))),
            (std::vector<std::string>{"EncoderSoftware=lame"}));
  EXPECT_TRUE(decoded(comments("", {})).empty());
}

TEST(VorbisCommentsRead, ATruncatedBodyFailsWithASizeMismatch) {
  Bytes body = comments("vendor", {"TITLE=abc"});
  // The body is 27 bytes long: vendor length at 0, vendor at 4, field count at 10, field length at
  // 14, text at 18. The cuts leave nothing, part of the vendor length, part of the vendor, three
  // of the four count bytes, and a text one byte short.
  for (size_t cut : {size_t(0), size_t(3), size_t(8), size_t(13), body.size() - 1}) {
    // The loop variable hides the cut() helper, so the shortened copy is built by hand.
    auto tag = decode(Bytes(body.begin(), body.begin() + std::ptrdiff_t(cut)));
    ASSERT_FALSE(tag) << cut;
    EXPECT_EQ(tag.error().kind(), ErrorKind::SizeMismatch);
  }
  Bytes hostile = comments("", {});
  // With an empty vendor the count sits at offset 4, low byte first, so these two bytes make it
  // 0xFF0000FF.
  hostile[4] = 0xFF;  // a field count of about 4 billion, and no fields
  hostile[7] = 0xFF;
  EXPECT_FALSE(decode(hostile));
}

TEST(VorbisCommentsRead, InvalidUtf8ValuesAreReadAsLatin1) {
  // A lone 0xE9 starts a UTF-8 sequence that never continues, so the value is taken as Latin-1 and
  // comes out as the two-byte UTF-8 form of the same letter.
  EXPECT_EQ(itemsOf(decoded(comments("", {"TITLE=caf\xE9"}))),
            (std::vector<std::string>{"Title=caf\u00e9"}));
}

TEST(VorbisCommentsRead, PictureFieldsBecomePicturesAndBadOnesAreDropped) {
  Picture cover{3, MimeType::known(MimeKind::Png), "front", {1, 2, 3}};
  std::string block = "metadata_block_picture=" + base64Encode(encodePictureBlock(cover).value());
  // "!!" is not Base64, and "AAAA" decodes to three bytes, too few even for the block's four-byte
  // type. Neither stops the field after them from being read.
  GenericTag tag = decoded(
      comments("", {block, "METADATA_BLOCK_PICTURE=!!", "METADATA_BLOCK_PICTURE=AAAA", "A=b"}));
  ASSERT_EQ(tag.pictures().size(), 1u);
  EXPECT_EQ(tag.pictures()[0], cover);
  EXPECT_EQ(itemsOf(tag), (std::vector<std::string>{"~A=b"}));
}

// The image data of a picture field is decoded apart from the fields in front of it; the whole
// text must still be Base64, and the fields must still hold.
TEST(VorbisCommentsRead, APictureFieldDecodesWhereverItsDataStartsAndEnds) {
  struct Case {
    const char* what;
    std::string mime;
    size_t descriptionSize;
    size_t dataSize;
    Bytes after;       // bytes that follow the data in the block
    int badCharacter;  // a character made bad, counted from the end when negative; 0 for none
    bool kept;
  };
  // The data starts 32 bytes plus MIME type and description into the block. "image/png" with 5
  // characters gives 46, one byte into a Base64 group of three; "image/jpeg" gives 47, two bytes
  // in; a 700-character description gives 741, on a group boundary.
  std::vector<Case> cases = {
      {"no data", "image/png", 0, 0, {}, 0, true},
      {"data starting in each place of a group", "image/png", 5, 1000, {}, 0, true},
      {"data starting in each place of a group", "image/jpeg", 5, 1001, {}, 0, true},
      {"data starting in each place of a group", "image/gif", 5, 1002, {}, 0, true},
      {"a description longer than the head that is decoded first",
       "image/png",
       700,
       10,
       {},
       0,
       true},
      {"bytes after the data", "image/png", 0, 100, {1, 2, 3, 4}, 0, true},
      {"a bad character among the bytes after the data", "image/png", 0, 1000, Bytes(30, 1), -4,
       false},
      {"a bad character in the data", "image/png", 0, 3000, {}, -2000, false},
      {"a bad character in the head", "image/png", 0, 3000, {}, 6, false},
      {"a bad character in a long description", "image/png", 700, 10, {}, 400, false},
  };
  for (const Case& c : cases) {
    Picture cover{3, MimeType::fromText(c.mime), std::string(c.descriptionSize, 'd'),
                  Bytes(c.dataSize, 0xA5)};
    // A zero-length description reads back as absent, so the expected picture must have none for
    // the comparison below to hold.
    if (c.descriptionSize == 0) cover.description.reset();
    Bytes block = encodePictureBlock(cover).value();
    // The block's data length is already written, so these bytes lie outside the picture data and
    // must not show up in it.
    append(block, c.after);
    std::string text = base64Encode(block);
    if (c.badCharacter != 0) {
      // A negative position wraps in the unsigned addition and so counts back from the end: 4056
      // characters and -2000 give index 2056, inside the image data.
      size_t at = c.badCharacter > 0 ? size_t(c.badCharacter) : text.size() + c.badCharacter;
      text[at] = '.';
    }
    GenericTag tag = decoded(comments("", {"METADATA_BLOCK_PICTURE=" + text}));
    ASSERT_EQ(tag.pictures().size(), c.kept ? 1u : 0u) << c.what << " " << c.dataSize;
    if (c.kept) {
      EXPECT_EQ(tag.pictures()[0], cover) << c.what << " " << c.dataSize;
    }
  }
  // Data that runs past the end of the block, and a type past 255.
  Bytes block =
      encodePictureBlock({3, MimeType::known(MimeKind::Png), std::nullopt, {1, 2, 3}}).value();
  // The data length still says 3 while only two bytes are left.
  Bytes shortened = cut(block, block.size() - 1);
  Bytes badType = block;
  // The type is stored high byte first, so this turns 3 into 0x0103, which is 259.
  badType[2] = 1;
  for (const Bytes& bad : {shortened, badType}) {
    EXPECT_TRUE(
        decoded(comments("", {"METADATA_BLOCK_PICTURE=" + base64Encode(bad)})).pictures().empty());
  }
}

TEST(VorbisCommentsRead, LegacyCoverArtTakesItsMimeTypeFromTheBytes) {
  struct Case {
    std::string_view data;
    std::string_view mime;
  };
  // Entries containing zero bytes give their length explicitly, because a plain literal would end
  // at the first zero. An unknown signature still yields a picture, with the bare "image/" as its
  // type.
  const Case cases[] = {
      {"BM123456", "image/bmp"},
      {"GIF87a12", "image/gif"},
      {"GIF89a12", "image/gif"},
      {"\x89PNG\r\n\x1A\n", "image/png"},
      {std::string_view("\xFF\xD8\xFF\xE0\0\0\0\0", 8), "image/jpeg"},
      {std::string_view("MM\0\x2A\0\0\0\0", 8), "image/tiff"},
      {std::string_view("II\x2A\0\0\0\0\0", 8), "image/tiff"},
      {"RIFF1234", "image/"},
  };
  for (const Case& c : cases) {
    Bytes data(c.data.begin(), c.data.end());
    GenericTag tag = decoded(comments("", {"COVERART=" + base64Encode(data)}));
    ASSERT_EQ(tag.pictures().size(), 1u) << c.mime;
    EXPECT_EQ(tag.pictures()[0].mime.text(), c.mime);
    EXPECT_EQ(tag.pictures()[0].picType, 0);
    EXPECT_FALSE(tag.pictures()[0].description);
    EXPECT_EQ(tag.pictures()[0].data, data);
  }
  // Seven bytes are too few even with a known signature; the eight-byte "BM" entry above is kept.
  EXPECT_TRUE(decoded(comments("", {"COVERART=" + base64Encode(str("BM12345"))})).empty());
  EXPECT_TRUE(decoded(comments("", {"COVERART=not base64!"})).empty());
}

TEST(VorbisCommentsWrite, ItemsBecomeFieldsInOrderWithBothYearPlaces) {
  GenericTag tag(TagFormat::VorbisComments);
  tag.addItemText(ItemId::Title, "T");
  tag.addItemText(ItemId::Year, "2004");
  tag.addItemText(ItemId::RecordingDate, "2004");
  tag.addItemText(ItemId::TrackNumber, "3");
  tag.addItemText(ItemId::TrackTotal, "12");
  tag.addItemText(ItemId::Artist, "A");
  tag.addItemText(ItemId::Artist, "B");
  tag.push(TagItem::makeText(ItemKey::customKey("MOOD"), "calm"));
  // An "=" in the key would end the name early when read back, so the item is left out of the
  // fields.
  tag.push(TagItem::makeText(ItemKey::customKey("BAD=NAME"), "dropped"));
  tag.pictures().push_back(Picture{3, MimeType::known(MimeKind::Png), std::nullopt, {1}});

  EXPECT_EQ(encode(tag, PictureFields::Omit).value(),
            comments("", {"TITLE=T", "YEAR=2004", "DATE=2004", "TRACKNUMBER=3", "TRACKTOTAL=12",
                          "ARTIST=A", "ARTIST=B", "MOOD=calm"}));

  GenericTag withPictures = decoded(encode(tag, PictureFields::Write).value());
  ASSERT_EQ(withPictures.pictures().size(), 1u);
  EXPECT_EQ(withPictures.pictures()[0], tag.pictures()[0]);
}

TEST(VorbisCommentsWrite, AReadCommentWritesBackTheSameBytes) {
  // The vendor must survive apart from the items. In the first body it is read as an encoder item
  // yet must not come back as an ENCODER field; in the second it is hidden by "lame" yet must be
  // written again; in the third it must stay empty despite the encoder item.
  for (const Bytes& body : {comments("libFLAC 1.4", {"TITLE=t", "TRACKNUMBER=5", "X=y"}),
                            comments("libFLAC 1.4", {"ENCODER=lame", "TITLE=t"}),
                            comments("", {"ENCODER=lame"}), comments("", {})}) {
    EXPECT_EQ(encode(decoded(body), PictureFields::Omit).value(), body);
  }
}

TEST(VorbisCommentsWrite, TheVendorIsTheFirstEncoderItemOfANewTag) {
  // This tag was never decoded, so it has no vendor of its own, and the encoder text is written
  // twice: as vendor and as a field.
  GenericTag tag(TagFormat::VorbisComments);
  tag.push(TagItem::makeText(ItemKey::known(ItemId::EncoderSoftware), "my encoder"));
  EXPECT_EQ(encode(tag, PictureFields::Omit).value(),
            comments("my encoder", {"ENCODER=my encoder"}));
}

}  // namespace
}  // namespace tagsmith::vorbis
