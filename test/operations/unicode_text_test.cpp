/*
 * Checks white space detection and trimming at their edges, with code points just inside and just
 * outside the set.
 */
#include "operations/unicode_text.hpp"

#include <gtest/gtest.h>

namespace tagsmith {
namespace {

TEST(UnicodeText, WhiteSpaceIsExactlyTheWhiteSpaceProperty) {
  for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028,
                     0x2029, 0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(isUnicodeWhiteSpace(c)) << std::hex << uint32_t(c);
  }
  // U+200B directly follows the run ending at U+200A; it, U+2060 and U+FEFF are invisible yet lack
  // the property.
  for (char32_t c : {0x08, 0x0E, 0x1C, 0x1F, 0x21, 0x84, 0xA1, 0x180E, 0x200B, 0x2060, 0xFEFF}) {
    EXPECT_FALSE(isUnicodeWhiteSpace(c)) << std::hex << uint32_t(c);
  }
}

TEST(UnicodeText, TrimmingStopsAtTheFirstAndLastOtherCharacter) {
  // The space between a and b survives, since only the ends are trimmed.
  EXPECT_EQ(trimUnicodeWhiteSpace("\u3000 a b\u00A0\u2029"), "a b");
  EXPECT_EQ(trimUnicodeWhiteSpace(" \u2003 "), "");
  EXPECT_EQ(trimUnicodeWhiteSpace(" \xE3\x80 "), "\xE3\x80");  // a cut-off U+3000 is no space
  EXPECT_EQ(trimLeadingUnicodeWhiteSpace("\u205F x "), "x ");
}

}  // namespace
}  // namespace tagsmith
