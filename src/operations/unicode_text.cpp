#include "operations/unicode_text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/base/byte_reader.hpp"
#include "engine/model/text_encoding.hpp"

namespace tagsmith {
namespace {

// The character at pos; a byte that is not valid UTF-8 stands alone, an invalid character.
Utf8Char charAt(std::string_view text, size_t pos) {
  // Decoding sees the whole rest of the text, so a character cut off at the end of the text is
  // found invalid and then handled byte by byte.
  Utf8Char c = decodeUtf8Char(asBytes(text.substr(pos)));
  if (!c.valid) c.length = 1;
  return c;
}

// Both ends are inclusive, so a single character has first equal to last.
struct WhiteSpaceRange {
  char32_t first;
  char32_t last;
};

constexpr std::array<WhiteSpaceRange, 10> kWhiteSpace = {{
    {0x0009, 0x000D},
    {0x0020, 0x0020},
    {0x0085, 0x0085},
    {0x00A0, 0x00A0},
    {0x1680, 0x1680},
    {0x2000, 0x200A},
    {0x2028, 0x2029},
    {0x202F, 0x202F},
    {0x205F, 0x205F},
    {0x3000, 0x3000},
}};

}  // namespace

bool isUnicodeWhiteSpace(char32_t codePoint) {
  return std::any_of(kWhiteSpace.begin(), kWhiteSpace.end(), [&](const WhiteSpaceRange& range) {
    return codePoint >= range.first && codePoint <= range.last;
  });
}

std::string_view trimLeadingUnicodeWhiteSpace(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    const Utf8Char c = charAt(text, pos);
    // An invalid byte ends the trimming, so it and everything after it are kept.
    if (!c.valid || !isUnicodeWhiteSpace(c.codePoint)) break;
    pos += c.length;
  }
  return text.substr(pos);
}

std::string_view trimUnicodeWhiteSpace(std::string_view text) {
  text = trimLeadingUnicodeWhiteSpace(text);
  // Walk forward so that a multi-byte white space character is recognised from its lead byte;
  // the end of the last character that is not white space is where the text ends.
  size_t end = 0;
  // White space inside the text survives, because a later character moves end past it: for "a b "
  // end goes to 1, then 3, and the last space leaves it there. Text that is all white space is
  // already empty here and stays so.
  size_t pos = 0;
  while (pos < text.size()) {
    const Utf8Char c = charAt(text, pos);
    pos += c.length;
    if (!c.valid || !isUnicodeWhiteSpace(c.codePoint)) end = pos;
  }
  return text.substr(0, end);
}

}  // namespace tagsmith
