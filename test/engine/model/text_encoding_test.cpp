/*
 * Checks UTF-8 validation, decoding and encoding, and the conversions between UTF-8, Latin-1 and
 * UTF-16. Inputs are written as string literals and passed as bytes through bytesOf(). Bad input
 * must come back as an error with an exact message or as an empty optional.
 */
#include "engine/model/text_encoding.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tagsmith {
namespace {

using namespace std::string_view_literals;

// The span points into the text without copying it, so the text must outlive it. Literals holding
// zero bytes need the sv suffix, or they would end at the first zero.
std::span<const uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

struct Utf8Case {
  std::string_view bytes;
  std::string want;  // empty when valid
};

TEST(TextEncoding, Utf8ValidationNamesTheFirstBadSequence) {
  // The reported length covers the bytes that could still have begun a valid sequence: E2 82
  // before "A" counts 2, but ED A0 counts 1 because A0 may not follow ED. Input that simply stops
  // midway is called incomplete instead.
  const Utf8Case cases[] = {
      {"plain \0 ascii"sv, ""},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", ""},
      {"a\x80", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},  // overlong
      {"ab\xE2\x82"
       "A",
       "invalid utf-8 sequence of 2 bytes from index 2"},
      {"\xF0\x9F\x98"
       "A",
       "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},      // a surrogate
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
      {"\xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ok\xE2\x82", "incomplete utf-8 byte sequence from index 2"},
      {"\xF0", "incomplete utf-8 byte sequence from index 0"},
  };
  for (const Utf8Case& c : cases) {
    auto result = validateUtf8(bytesOf(c.bytes));
    EXPECT_EQ(result ? "" : result.error().text(), c.want) << c.bytes;
  }
}

TEST(TextEncoding, Utf8DecodesAndEncodesEveryWidth) {
  for (char32_t codePoint : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600', U'\U0010FFFF'}) {
    std::string text;
    appendUtf8(text, codePoint);
    // Trailing text shows that the decoder stops at the end of its own sequence; the 4 subtracted
    // below is the length of "rest".
    text += "rest";
    Utf8Char c = decodeUtf8Char(bytesOf(text));
    EXPECT_TRUE(c.valid);
    EXPECT_EQ(c.codePoint, codePoint);
    EXPECT_EQ(c.length, text.size() - 4);
  }
}

TEST(TextEncoding, Latin1ConvertsBothWaysWithinItsRange) {
  EXPECT_EQ(latin1ToUtf8(bytesOf("A\xE9\xFF")), "A\xC3\xA9\xC3\xBF");
  EXPECT_EQ(utf8ToLatin1("A\xC3\xA9\xC3\xBF"), (std::vector<uint8_t>{'A', 0xE9, 0xFF}));
  // This is the first code point beyond the single-byte range, which ends at U+00FF.
  EXPECT_EQ(utf8ToLatin1("\xC4\x80"), std::nullopt);  // U+0100
  EXPECT_EQ(utf8ToLatin1("\xE9"), std::nullopt);      // not UTF-8
}

TEST(TextEncoding, Utf16DecodesPairsAndRejectsLoneSurrogates) {
  // The pair D83D DE00 combines as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  auto pair = utf16ToUtf8(bytesOf("\xD8\x3D\xDE\x00"sv), ByteOrder::Big);
  ASSERT_TRUE(pair.ok());
  EXPECT_EQ(*pair, "\xF0\x9F\x98\x80");
  auto little = utf16ToUtf8(bytesOf("\xE9\x00"sv), ByteOrder::Little);
  ASSERT_TRUE(little.ok());
  EXPECT_EQ(*little, "\xC3\xA9");

  // In order: a high surrogate at the end of input, a low one with no high before it, and a high
  // one followed by an ordinary "A".
  for (std::string_view bad : {"\xD8\x3D"sv, "\xDE\x00\x00\x41"sv, "\xD8\x3D\x00\x41"sv}) {
    auto result = utf16ToUtf8(bytesOf(bad), ByteOrder::Big);
    EXPECT_EQ(result ? "" : result.error().text(), "Text decoding: Given an invalid UTF-16 string");
  }
  auto odd = utf16ToUtf8(bytesOf("\x00\x41\x00"sv), ByteOrder::Big);
  EXPECT_EQ(odd ? "" : odd.error().text(), "Text decoding: UTF-16 string has an odd length");
}

}  // namespace
}  // namespace tagsmith
