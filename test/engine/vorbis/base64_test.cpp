#include "engine/vorbis/base64.hpp"

#include <gtest/gtest.h>

namespace tagsmith::vorbis {
namespace {

TEST(Base64, EncodesAndDecodesEveryTailLength) {
  struct Case {
    std::string_view bytes;
    std::string_view text;
  };
  for (const Case& c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                        Case{std::string_view("\xFF\xFE\x00\x01", 4), "//4AAQ=="}}) {
    std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(base64Encode(bytes), c.text);
    EXPECT_EQ(base64Decode(c.text), bytes) << c.text;
  }
}

TEST(Base64, PaddingMayBeLeftOutButNotMisplaced) {
  EXPECT_EQ(base64Decode("Zm8"), (std::vector<uint8_t>{'f', 'o'}));
  for (std::string_view bad : {"Z", "Zm9v=", "Zg=a", "Zm=9v", "Zm 9", "Zm-_", "Zg==="}) {
    EXPECT_FALSE(base64Decode(bad)) << bad;
  }
}

TEST(Base64, EveryRangeDecodesToTheSameBytesAsTheWholeText) {
  // Lengths that leave a last group of four, three and two characters.
  for (size_t length : {12, 13, 14, 40}) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(i * 37 + 11);
    for (bool padded : {true, false}) {
      std::string text = base64Encode(bytes);
      if (!padded) text.erase(text.find_last_not_of('=') + 1);
      auto base64 = Base64Text::of(text);
      ASSERT_TRUE(base64) << text;
      ASSERT_EQ(base64->size(), length);
      for (size_t offset = 0; offset <= length; ++offset) {
        for (size_t size = 0; offset + size <= length; ++size) {
          std::vector<uint8_t> out(size, 0xEE);
          ASSERT_TRUE(base64->decode(offset, out)) << text << " " << offset << "+" << size;
          EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + std::ptrdiff_t(offset)))
              << text << " " << offset << "+" << size;
        }
      }
    }
  }
}

TEST(Base64, ABadCharacterFailsTheRangesThatComeFromItsGroupOnly) {
  // 40 bytes; the character at 30 is in the group of bytes 21 to 23.
  std::string text = base64Encode(std::vector<uint8_t>(40, 7));
  text[30] = '*';
  EXPECT_FALSE(base64Decode(text));
  auto base64 = Base64Text::of(text);
  ASSERT_TRUE(base64);
  std::vector<uint8_t> out(40);
  EXPECT_FALSE(base64->decode(0, out));
  EXPECT_FALSE(base64->decode(23, std::span(out).first(1)));
  EXPECT_FALSE(base64->decode(20, std::span(out).first(2)));
  EXPECT_TRUE(base64->decode(0, std::span(out).first(21)));
  EXPECT_TRUE(base64->decode(24, std::span(out).first(16)));
  EXPECT_FALSE(base64->validFrom(0));
  EXPECT_FALSE(base64->validFrom(23));
  EXPECT_TRUE(base64->validFrom(24));
}

}  // namespace
}  // namespace tagsmith::vorbis
