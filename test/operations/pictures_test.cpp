/*
 * Checks both directions between tag pictures and record images: type codes and MIME texts first,
 * then single pictures, then whole lists. Reading puts front covers ahead of the rest and takes
 * the first one as the record's image. Writing uses allImages when it is present, else image, else
 * leaves the list alone. The two write paths treat the MIME type differently: entries of allImages
 * keep what the caller gave, while a single cover has its bytes examined.
 */
#include "operations/pictures.hpp"

#include <gtest/gtest.h>

#include "tag_builders.hpp"

namespace tagsmith {
namespace {

using testing::picture;
using Bytes = std::vector<uint8_t>;

// Each constant is just long enough for type detection. kUnknown matches no signature, and the
// four zeros in kWebp stand where a RIFF header keeps its size.
const Bytes kPng = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const Bytes kUnknown = {'n', 'o', 'p', 'e'};
const Bytes kWebp = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};

ApiImage image(Bytes data, ApiAudioImageType type, std::optional<std::string> mime = std::nullopt) {
  return ApiImage{std::move(data), type, std::move(mime), std::nullopt};
}

std::vector<uint8_t> codesOf(const std::vector<Picture>& pictures) {
  std::vector<uint8_t> codes;
  for (const Picture& p : pictures) codes.push_back(p.picType);
  return codes;
}

TEST(PictureTypes, MembersMapToTheAttachedPictureCodesAndBack) {
  for (size_t index = 0; index < kAudioImageTypeNames.size(); ++index) {
    const auto type = static_cast<ApiAudioImageType>(index);
    const uint8_t code = pictureCodeOf(type);
    // Other is 0 and the remaining types are their index plus one, so CoverFront, at index 2, is
    // code 3.
    EXPECT_EQ(code, type == ApiAudioImageType::Other ? 0 : index + 1) << imageTypeName(type);
    EXPECT_EQ(imageTypeOfCode(code), type) << imageTypeName(type);
  }
  // Codes without a type of their own fall back to Other, so a stored 21 would be written back as
  // 0.
  for (int code : {0, 21, 99, 255}) {
    EXPECT_EQ(imageTypeOfCode(static_cast<uint8_t>(code)), ApiAudioImageType::Other) << code;
  }
  // The loop follows the order of the enum and would not notice a reorder; this pins one real
  // number.
  EXPECT_EQ(pictureCodeOf(ApiAudioImageType::CoverFront), 3);
}

TEST(ParseMimeType, KnownTypesInAnyCaseAndOtherTextVerbatim) {
  // Matching ignores case but neither trims nor stops at a NUL, and text that matches nothing
  // keeps its original case. The spelling image/jpg is accepted as JPEG, while image/tif is not
  // taken for TIFF.
  const struct {
    std::string text;
    MimeType expected;
  } cases[] = {
      {"image/jpeg", MimeType::known(MimeKind::Jpeg)},
      {"IMAGE/JPG", MimeType::known(MimeKind::Jpeg)},
      {"Image/Png", MimeType::known(MimeKind::Png)},
      {"image/TIFF", MimeType::known(MimeKind::Tiff)},
      {"image/bmp", MimeType::known(MimeKind::Bmp)},
      {"image/GIF", MimeType::known(MimeKind::Gif)},
      {"image/tif", MimeType::other("image/tif")},
      {"IMAGE/WEBP", MimeType::other("IMAGE/WEBP")},
      {"", MimeType::other("")},
      {" image/png", MimeType::other(" image/png")},
      {std::string("image/png\0", 10), MimeType::other(std::string("image/png\0", 10))},
      // Full lower-casing turns U+0130 into "i" plus a combining dot, which is no known name.
      {"\u0130MAGE/PNG", MimeType::other("\u0130MAGE/PNG")},
      {"\uFF29MAGE/PNG", MimeType::other("\uFF29MAGE/PNG")},
      // The Kelvin sign folds to "k" under full lower-casing, and no known name holds a "k".
      {"IMAGE/\u212AJPEG", MimeType::other("IMAGE/\u212AJPEG")},
  };
  for (const auto& c : cases) EXPECT_EQ(parseMimeType(c.text), c.expected) << c.text;
}

TEST(PictureToImage, CopiesTypeMimeAndDescription) {
  Picture known = picture(6, {1, 2}, MimeType::known(MimeKind::Jpeg));
  known.description = "desc";
  EXPECT_EQ(pictureToImage(known),
            (ApiImage{{1, 2}, ApiAudioImageType::Media, "image/jpeg", "desc"}));
  // Code 21 becomes Other, and a description that was not set stays absent rather than turning
  // into an empty string.
  EXPECT_EQ(pictureToImage(picture(21, {3}, MimeType::other("image/webp"))),
            (ApiImage{{3}, ApiAudioImageType::Other, "image/webp", std::nullopt}));
  EXPECT_EQ(pictureToImage(picture(3, {4})),
            (ApiImage{{4}, ApiAudioImageType::CoverFront, std::nullopt, std::nullopt}));
}

TEST(ImageToPicture, KeepsTheGivenTypeAndMimeWithoutLookingAtTheBytes) {
  Picture p = imageToPicture(image(kPng, ApiAudioImageType::Media));
  EXPECT_EQ(p.picType, 6);
  // The bytes carry a PNG signature, but the MIME type stays absent because none was given.
  EXPECT_FALSE(p.mime.present());
  EXPECT_EQ(imageToPicture(image(kPng, ApiAudioImageType::Other, "IMAGE/JPG")).mime,
            MimeType::known(MimeKind::Jpeg));
  EXPECT_EQ(imageToPicture(image(kPng, ApiAudioImageType::Other, "image/tif")).mime,
            MimeType::other("image/tif"));
  EXPECT_EQ(imageToPicture(image(kPng, ApiAudioImageType::Other)).picType, 0);
  ApiImage described = image(kUnknown, ApiAudioImageType::CoverBack);
  // An empty description counts as given and must not become an absent one.
  described.description = "";
  EXPECT_EQ(imageToPicture(described).description, "");
}

TEST(CoverToPicture, IsAFrontCoverWhoseSniffedTypeWinsOverTheGivenOne) {
  // The detected type comes first, then the given one, then JPEG. So kPng given as image/jpeg
  // becomes PNG, kUnknown given as Image/GIF becomes GIF, and empty data without a type becomes
  // JPEG.
  const struct {
    Bytes data;
    std::optional<std::string> mime;
    MimeType expected;
  } cases[] = {
      {kPng, "image/jpeg", MimeType::known(MimeKind::Png)},
      {kUnknown, std::nullopt, MimeType::known(MimeKind::Jpeg)},
      {kUnknown, "image/x-foo", MimeType::other("image/x-foo")},
      {kUnknown, "Image/GIF", MimeType::known(MimeKind::Gif)},
      {kWebp, "image/png", MimeType::other("image/webp")},
      {{'B', 'M'}, "image/png", MimeType::known(MimeKind::Bmp)},
      // Data that starts like an LLVM bitcode file is named by that earlier entry.
      {{'B', 'C', 0}, "image/png", MimeType::other("application/x-llvm")},
      {{}, std::nullopt, MimeType::known(MimeKind::Jpeg)},
  };
  for (const auto& c : cases) {
    // The caller's type is dropped: BandLogo goes in and the front cover code comes out.
    const Picture p = coverToPicture(image(c.data, ApiAudioImageType::BandLogo, c.mime));
    EXPECT_EQ(p.picType, kFrontCoverCode);
    EXPECT_EQ(p.mime, c.expected) << c.mime.value_or("(none)");
    EXPECT_EQ(p.data, c.data);
  }
}

TEST(ReadPictures, FrontCoversComeFirstInTagOrderAndTheFirstIsTheImage) {
  ApiAudioTags record;
  // The stored order B, F1, M, F2 splits into F1, F2 and then B, M; neither group is reordered
  // within itself.
  const std::vector<Picture> pictures = {picture(4, {'B'}), picture(3, {'F', '1'}),
                                         picture(6, {'M'}), picture(3, {'F', '2'})};
  readPictures(pictures, record);
  ASSERT_TRUE(record.allImages);
  std::vector<Bytes> order;
  for (const ApiImage& i : *record.allImages) order.push_back(i.data);
  EXPECT_EQ(order, (std::vector<Bytes>{{'F', '1'}, {'F', '2'}, {'B'}, {'M'}}));
  ASSERT_TRUE(record.image);
  EXPECT_EQ(record.image->data, (Bytes{'F', '1'}));
}

TEST(ReadPictures, WithoutAFrontCoverThereIsNoImageAndWithoutPicturesNeitherField) {
  ApiAudioTags record;
  readPictures(std::vector<Picture>{picture(6, {'M'}), picture(21, {'X'})}, record);
  ASSERT_TRUE(record.allImages);
  EXPECT_EQ(record.allImages->size(), 2u);
  EXPECT_EQ((*record.allImages)[1].picType, ApiAudioImageType::Other);
  EXPECT_FALSE(record.image);

  // The record is used again, so the list from the first call has to be cleared. No pictures means
  // an absent list, not an empty one.
  readPictures({}, record);
  EXPECT_FALSE(record.allImages);
  EXPECT_FALSE(record.image);
}

TEST(WritePictures, AllImagesReplacesEveryPictureFrontCoversFirst) {
  std::vector<Picture> pictures = {picture(3, {'o', 'l', 'd'}), picture(4, {'b'})};
  ApiAudioTags record;
  record.allImages = std::vector<ApiImage>{image(kPng, ApiAudioImageType::Media),
                                           image({'F'}, ApiAudioImageType::CoverFront, "image/png"),
                                           image({'x'}, ApiAudioImageType::Other)};
  // This image is ignored, since allImages is present.
  record.image = image({'i'}, ApiAudioImageType::CoverFront);
  writePictures(record, pictures);
  EXPECT_EQ(codesOf(pictures), (std::vector<uint8_t>{3, 6, 0}));
  EXPECT_EQ(pictures[0].data, (Bytes{'F'}));
  EXPECT_EQ(pictures[0].mime, MimeType::known(MimeKind::Png));
  EXPECT_FALSE(pictures[1].mime.present());  // a PNG, but no MIME type was given
}

TEST(WritePictures, AnEmptyAllImagesRemovesEveryPictureAndIgnoresImage) {
  std::vector<Picture> pictures = {picture(3, {1}), picture(4, {2})};
  ApiAudioTags record;
  // emplace() makes the list present and empty, which means remove everything; an absent list
  // would mean no change.
  record.allImages.emplace();
  record.image = image(kPng, ApiAudioImageType::CoverFront);
  writePictures(record, pictures);
  EXPECT_TRUE(pictures.empty());
}

TEST(WritePictures, ImageReplacesTheFrontCoversAndGoesFirst) {
  std::vector<Picture> pictures = {picture(3, {'A'}), picture(4, {'B'}), picture(3, {'C'}),
                                   picture(6, {'D'})};
  ApiAudioTags record;
  // Neither the type nor the MIME type given here survives: the picture is stored as a front cover
  // and, from its bytes, as PNG. Codes 3, 4, 3, 6 become 3, 4, 6.
  record.image = image(kPng, ApiAudioImageType::CoverBack, "image/gif");
  writePictures(record, pictures);
  EXPECT_EQ(codesOf(pictures), (std::vector<uint8_t>{3, 4, 6}));
  EXPECT_EQ(pictures[0].data, kPng);
  EXPECT_EQ(pictures[0].mime, MimeType::known(MimeKind::Png));
  EXPECT_EQ(pictures[1].data, (Bytes{'B'}));
  EXPECT_EQ(pictures[2].data, (Bytes{'D'}));
}

TEST(WritePictures, WithoutStoredTypesImageReplacesTheFirstPicture) {
  ApiAudioTags record;
  record.image = image(kPng, ApiAudioImageType::CoverFront);
  // With false as the last argument the codes do not choose what to replace; all of them are 0, so
  // no front cover could be found. The first picture is replaced, the second stays, and an empty
  // list gains one entry.
  std::vector<Picture> pictures = {picture(0, {'A'}), picture(0, {'B'})};
  writePictures(record, pictures, false);
  ASSERT_EQ(pictures.size(), 2U);
  EXPECT_EQ(pictures[0].data, kPng);
  EXPECT_EQ(pictures[1].data, (Bytes{'B'}));
  std::vector<Picture> none;
  writePictures(record, none, false);
  ASSERT_EQ(none.size(), 1U);
  EXPECT_EQ(none[0].data, kPng);
}

TEST(WritePictures, NeitherFieldLeavesThePicturesAlone) {
  // A back cover stands first, so a reorder would show up as well as a changed picture.
  const std::vector<Picture> before = {picture(4, {1}), picture(3, {2})};
  std::vector<Picture> pictures = before;
  writePictures(ApiAudioTags{}, pictures);
  EXPECT_EQ(pictures, before);
}

}  // namespace
}  // namespace tagsmith
