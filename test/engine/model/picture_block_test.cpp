/*
 * Checks reading image dimensions from JPEG and PNG data, and encoding and decoding the picture
 * block that carries them. Small builders assemble synthetic images piece by piece, so each case
 * controls the exact bytes the parser meets. The encoder derives the block's property fields from
 * the image data, whereas the decoder yields a Picture without them. Truncated and corrupted
 * inputs are run through both parsers.
 */
#include "engine/model/picture_block.hpp"

#include <gtest/gtest.h>

#include "engine/base/endian.hpp"
#include "engine/support/bytes.hpp"

namespace tagsmith {
namespace {

using namespace tagsmith::testing;

Bytes be32(uint32_t v) {
  Bytes out;
  appendBe32(out, v);
  return out;
}

Bytes segment(uint8_t marker, const Bytes& body) {
  Bytes out = {0xFF, marker};
  // The length field counts its own two bytes but not the marker, so an empty body is written as
  // 2.
  appendBe16(out, uint16_t(body.size() + 2));
  return cat({out, body});
}

// A start-of-frame body: precision, height, width, components.
Bytes sof(uint8_t precision, uint16_t height, uint16_t width, uint8_t components) {
  Bytes out = {precision};
  appendBe16(out, height);
  appendBe16(out, width);
  out.push_back(components);
  // Each component takes three bytes. With three components the body is 6 + 9 = 15 bytes and the
  // segment length 17, the 0x11 seen in the truncated frame case.
  for (uint8_t i = 0; i < components; ++i) out.insert(out.end(), {uint8_t(i + 1), 0x11, 0});
  return out;
}

Bytes jpeg(std::initializer_list<Bytes> segments) {
  Bytes out = {0xFF, 0xD8};
  for (const Bytes& s : segments) out.insert(out.end(), s.begin(), s.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

Bytes chunk(std::string_view type, const Bytes& body) {
  // The checksum is written as zero, so the expected properties hold only while the parser does
  // not verify it.
  return cat({be32(uint32_t(body.size())), str(type), body, be32(0)});
}

Bytes png(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType,
          std::initializer_list<Bytes> chunks = {}) {
  Bytes ihdr = cat({be32(width), be32(height), {depth, colourType, 0, 0, 0}});
  Bytes out = cat({str("\x89PNG\r\n\x1A\n"), chunk("IHDR", ihdr)});
  // Extra chunks go between IHDR and IDAT, which is where PNG requires a palette to be.
  for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
  return cat({out, chunk("IDAT", {1, 2}), chunk("IEND", {})});
}

TEST(ImageProperties, ComeFromJpegFramesAndPngHeaders) {
  Bytes app0 = segment(0xE0, str("JFIF\0\1\1"));
  struct Case {
    std::string name;
    Bytes image;
    ImageProperties want;
  };
  // Expected values are width, height, bits per pixel and palette size, while sof() takes height
  // first: sof(8, 20, 40, 1) gives {40, 20, 8, 0}. Bits are depth times channels, so 16-bit
  // greyscale with alpha gives 32. A palette image keeps its index depth, and 48 bytes of PLTE
  // make 16 colours. Unusable input gives all zeros.
  const Case cases[] = {
      {"baseline jpeg", jpeg({app0, segment(0xC0, sof(8, 300, 300, 3))}), {300, 300, 24, 0}},
      {"progressive greyscale jpeg", jpeg({segment(0xC2, sof(8, 20, 40, 1))}), {40, 20, 8, 0}},
      {"jpeg with fill bytes and a SOF1 skipped",
       jpeg({Bytes{0xFF}, segment(0xC1, sof(12, 1, 1, 1)), segment(0xC0, sof(8, 2, 3, 3))}),
       {3, 2, 24, 0}},
      {"jpeg scan before a frame", jpeg({segment(0xDA, {1}), segment(0xC0, sof(8, 2, 3, 3))}), {}},
      {"truncated jpeg frame", Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 8, 1, 0x2C}, {}},
      {"greyscale-alpha png", png(7, 5, 8, 4), {7, 5, 16, 0}},
      {"16-bit greyscale-alpha png", png(7, 5, 16, 4), {7, 5, 32, 0}},
      {"rgba png", png(7, 5, 8, 6), {7, 5, 32, 0}},
      {"rgb png", png(7, 5, 8, 2), {7, 5, 24, 0}},
      {"greyscale png", png(7, 5, 1, 0), {7, 5, 1, 0}},
      {"palette png",
       png(7, 5, 4, 3, {chunk("gAMA", be32(1)), chunk("PLTE", Bytes(48, 9))}),
       {7, 5, 4, 16}},
      {"palette png without PLTE", png(7, 5, 4, 3), {7, 5, 4, 0}},
      {"gif", str(std::string_view("GIF89a\x10\0\x10\0\x80\0\0", 13)), {}},
      {"short", Bytes{0xFF, 0xD8, 0xFF}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(imagePropertiesOf(c.image), c.want) << c.name;
  }
}

TEST(ImageProperties, TruncatedImagesNeverReadPastTheirEnd) {
  Bytes images[] = {jpeg({segment(0xE0, Bytes(40, 1)), segment(0xC0, sof(8, 300, 300, 3))}),
                    png(7, 5, 4, 3, {chunk("PLTE", Bytes(48, 9))})};
  for (const Bytes& image : images) {
    // Every proper prefix is tried and the result ignored, so a read past the end shows up only as
    // a crash or under a memory checker.
    for (size_t length = 0; length < image.size(); ++length) {
      (void)imagePropertiesOf(cut(image, length));
    }
  }
}

TEST(PictureBlock, LaysOutEveryFieldBigEndianWithThePropertiesOfTheImage) {
  Bytes image = png(7, 5, 8, 6);
  Picture picture{3, MimeType::known(MimeKind::Png), "Fr\u00f6nt", image};
  Bytes want = cat({be32(3), be32(9), str("image/png"), be32(6), str("Fr\u00f6nt"), be32(7),
                    be32(5), be32(32), be32(0), be32(uint32_t(image.size())), image});
  EXPECT_EQ(encodePictureBlock(picture).value(), want);

  auto back = decodePictureBlock(want);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, picture);
}

TEST(PictureBlock, EmptyMimeAndDescriptionReadAsAbsent) {
  // The 0xEE bytes fill the four property fields. Decoding ignores them, and encoding again writes
  // zeros because AB CD is no recognised image.
  Bytes block = cat({be32(21), be32(0), be32(0), Bytes(16, 0xEE), be32(2), {0xAB, 0xCD}});
  auto picture = decodePictureBlock(block);
  ASSERT_TRUE(picture) << picture.error().text();
  EXPECT_EQ(*picture, (Picture{21, MimeType::none(), std::nullopt, {0xAB, 0xCD}}));
  EXPECT_EQ(encodePictureBlock(*picture).value(),
            cat({be32(21), be32(0), be32(0), Bytes(16, 0), be32(2), {0xAB, 0xCD}}));
}

TEST(PictureBlock, BadBlocksAreNotPictures) {
  Bytes good =
      encodePictureBlock(Picture{3, MimeType::known(MimeKind::Jpeg), "d", {1, 2, 3}}).value();
  // The data comes last, so even a cut of one byte leaves less than the declared length.
  for (size_t length = 0; length < good.size(); ++length) {
    auto picture = decodePictureBlock(cut(good, length));
    ASSERT_FALSE(picture) << length;
    EXPECT_EQ(picture.error().text(), "Picture: Encountered invalid data");
  }
  Bytes hugeType = good;
  hugeType[2] = 1;  // type 259
  EXPECT_FALSE(decodePictureBlock(hugeType));
  Bytes hugeData = good;
  // The block ends with a four-byte length and three data bytes, so this is the length's top byte,
  // making it 0x7F000003.
  hugeData[good.size() - 7] = 0x7F;  // a data length far beyond the block
  EXPECT_FALSE(decodePictureBlock(hugeData));
}

}  // namespace
}  // namespace tagsmith
