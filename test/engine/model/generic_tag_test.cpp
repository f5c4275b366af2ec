/*
 * Checks how a GenericTag reacts to pushes, sets, adds and removals, and how MimeType turns text
 * into a kind. The tag tests change a tag built for one format and then compare the whole item
 * list through describe(), so order is checked along with content. push() stores an item even when
 * the format has no place for it, while setItemText() and addItemText() refuse such an item by
 * returning false.
 */
#include "engine/model/generic_tag.hpp"

#include <gtest/gtest.h>

namespace tagsmith {
namespace {

std::vector<std::string> describe(const GenericTag& tag) {
  std::vector<std::string> out;
  for (const auto& item : tag.items()) {
    // key.custom is read just when key.id is empty, so a known item shows its identifier name and
    // a custom one its raw key.
    out.push_back((item.key.id ? std::string(itemIdName(*item.key.id)) : item.key.custom) + "=" +
                  item.text);
  }
  return out;
}

TEST(GenericTag, SetReplacesAllItemsOfTheIdentifierAndAppends) {
  GenericTag tag(TagFormat::Id3v2);
  tag.push(TagItem::makeText(ItemKey::known(ItemId::Title), "old"));
  tag.push(TagItem::makeText(ItemKey::known(ItemId::Album), "A"));
  tag.push(TagItem::makeText(ItemKey::customKey("TXYZ"), "x"));
  tag.push(TagItem::makeText(ItemKey::known(ItemId::Title), "older"));

  EXPECT_TRUE(tag.setItemText(ItemId::Title, "new"));
  // Both Title items go, and the new one lands at the end instead of taking the first one's slot.
  EXPECT_EQ(describe(tag), (std::vector<std::string>{"Album=A", "TXYZ=x", "Title=new"}));
  const TagItem* title = tag.find(ItemId::Title);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->language, "XXX");
  EXPECT_EQ(title->description, "");
}

TEST(GenericTag, ItemsWithoutAPlaceInTheFormatAreDropped) {
  GenericTag riff(TagFormat::RiffInfo);
  riff.push(TagItem::makeText(ItemKey::known(ItemId::Artists), "kept as read"));
  EXPECT_FALSE(riff.setItemText(ItemId::Artists, "A, B"));
  EXPECT_FALSE(riff.addItemText(ItemId::AlbumArtist, "X"));
  // The refused set must leave the pushed item alone; removing old items before checking the
  // format would lose it.
  EXPECT_EQ(describe(riff), (std::vector<std::string>{"Artists=kept as read"}));

  GenericTag id3(TagFormat::Id3v2);
  EXPECT_FALSE(id3.setItemText(ItemId::Year, "2004"));
  EXPECT_TRUE(id3.setItemText(ItemId::RecordingDate, "2004"));
  EXPECT_EQ(describe(id3), (std::vector<std::string>{"RecordingDate=2004"}));
}

TEST(GenericTag, AddAppendsWithoutRemovingAndRemoveKeepsOrder) {
  GenericTag tag(TagFormat::VorbisComments);
  tag.addItemText(ItemId::Artist, "A");
  tag.addItemText(ItemId::Genre, "G");
  tag.addItemText(ItemId::Artist, "B");
  EXPECT_EQ(tag.find(ItemId::Artist)->text, "A");
  tag.removeItems(ItemId::Artist);
  EXPECT_EQ(describe(tag), (std::vector<std::string>{"Genre=G"}));
  EXPECT_EQ(tag.find(ItemId::Artist), nullptr);
}

TEST(MimeType, KnownTypesFoldCaseOtherTextIsKeptVerbatim) {
  struct Case {
    std::string_view in;
    MimeKind kind;
    std::string_view text;
  };
  // The whole text has to match: "IMAGE/JPG" is normalised to "image/jpeg", but "image/tif" lacks
  // an f, so it becomes Other and keeps its spelling.
  const Case cases[] = {
      {"image/png", MimeKind::Png, "image/png"},
      {"IMAGE/JPG", MimeKind::Jpeg, "image/jpeg"},
      {"image/Jpeg", MimeKind::Jpeg, "image/jpeg"},
      {"image/TIFF", MimeKind::Tiff, "image/tiff"},
      {"image/bmp", MimeKind::Bmp, "image/bmp"},
      {"image/gif", MimeKind::Gif, "image/gif"},
      {"image/tif", MimeKind::Other, "image/tif"},
      {"Image/WebP", MimeKind::Other, "Image/WebP"},
      {"", MimeKind::Other, ""},
  };
  for (const auto& c : cases) {
    MimeType mime = MimeType::fromText(c.in);
    EXPECT_EQ(mime.kind, c.kind) << c.in;
    EXPECT_EQ(mime.text(), c.text) << c.in;
    // Empty input still counts as present. none() also yields empty text, so present() is what
    // tells the two apart.
    EXPECT_TRUE(mime.present());
  }
  EXPECT_FALSE(MimeType::none().present());
  EXPECT_EQ(MimeType::none().text(), "");
}

}  // namespace
}  // namespace tagsmith
