/*
 * Checks Base64 encoding and two ways of decoding: base64Decode takes a whole text, while
 * Base64Text::of wraps a text whose decode fills a span with the bytes from a given offset on. The
 * range tests compare each range with the bytes that were encoded, so both ways must agree. Longer
 * inputs come from fixed formulas, so a failure repeats.
 */
#include "engine/vorbis/base64.hpp"

#include <gtest/gtest.h>

namespace tagsmith::vorbis {
namespace {

TEST(Base64, EncodesAndDecodesEveryTailLength) {
  struct Case {
    std::string_view bytes;
    std::string_view text;
  };
  // The last case needs its explicit length: its third byte is zero, which would end a plain
  // literal after two bytes.
  for (const Case& c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                        Case{std::string_view("\xFF\xFE\x00\x01", 4), "//4AAQ=="}}) {
    std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(base64Encode(bytes), c.text);
    EXPECT_EQ(base64Decode(c.text), bytes) << c.text;
  }
}

TEST(Base64, PaddingMayBeLeftOutButNotMisplaced) {
  EXPECT_EQ(base64Decode("Zm8"), (std::vector<uint8_t>{'f', 'o'}));
  // A lone character carries six bits, less than a byte; a full group takes no padding; '-' and
  // '_' belong to the URL alphabet.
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
          // 0xEE is not among the values computed for these lengths, so a byte that decode leaves
          // unwritten shows up.
          std::vector<uint8_t> out(size, 0xEE);
          ASSERT_TRUE(base64->decode(offset, out)) << text << " " << offset << "+" << size;
          EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + std::ptrdiff_t(offset)))
              << text << " " << offset << "+" << size;
        }
      }
    }
  }
}

// Long texts are decoded many characters at a time where the processor allows: every length and
// every byte value, at every place of such a run, decode as a group at a time would.
TEST(Base64, LongTextsDecodeExactlyAndRejectEveryCharacterOutsideTheAlphabet) {
  std::vector<uint8_t> bytes(300);
  uint32_t seed = 7;
  for (uint8_t& byte : bytes) byte = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
  for (size_t length = 0; length <= bytes.size(); ++length) {
    std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + std::ptrdiff_t(length));
    EXPECT_EQ(base64Decode(base64Encode(prefix)), prefix) << length;
  }
  // 96 bytes give 128 characters without padding. The changed places stay clear of the last group,
  // where an '=' could be valid padding.
  const std::string text = base64Encode(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 96));
  const std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int value = 0; value < 256; ++value) {
    const bool inAlphabet = alphabet.find(char(value)) != std::string_view::npos;
    for (size_t at : {0, 5, 31, 32, 63, 100, 120}) {
      std::string changed = text;
      changed[at] = char(value);
      EXPECT_EQ(base64Decode(changed).has_value(), inAlphabet) << value << " at " << at;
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
  // Byte 21 comes from characters 28 and 29 alone, which are good; the range still fails because a
  // group is checked as a whole.
  EXPECT_FALSE(base64->decode(20, std::span(out).first(2)));
  EXPECT_TRUE(base64->decode(0, std::span(out).first(21)));
  EXPECT_TRUE(base64->decode(24, std::span(out).first(16)));
  // validFrom covers everything from the group of the offset to the end of the text.
  EXPECT_FALSE(base64->validFrom(0));
  EXPECT_FALSE(base64->validFrom(23));
  EXPECT_TRUE(base64->validFrom(24));
}

}  // namespace
}  // namespace tagsmith::vorbis
