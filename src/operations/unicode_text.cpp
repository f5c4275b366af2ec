/*
 * Trims white space from UTF-8 text and lower-cases it without using the locale. The functions
 * walk the text one character at a time through charAt, which moves at least one byte past invalid
 * input, so malformed text cannot stall them. White space is looked up in a short list of ranges,
 * and case in a sorted table searched by lowerOf. The trimming functions return views into the
 * caller's text, which must outlive them, while lower-casing builds a new string.
 */
#include "operations/unicode_text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/byte_reader.hpp"
#include "engine/text_encoding.hpp"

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

// A run of upper-case letters whose lower case lies at a fixed distance. With a stride of 2 only
// every other code point of the run (starting at first) is upper case: the alternating pairs of
// the Latin, Cyrillic and Coptic extensions.
struct CaseRange {
  // Both ends are inclusive; with a stride of 2, first must itself be an upper-case letter because
  // the stride is counted from it.
  char32_t first;
  char32_t last;
  // Added to the upper-case code point, and negative where the lower case lies below it: U+0178 is
  // 376, and 376 - 121 = 255, which is U+00FF.
  int32_t delta;
  // Used as a divisor in lowerOf, so it must never be 0.
  uint8_t stride;
};

// Must stay sorted by first, as lowerOf searches it by halves. Code points between ranges map to
// themselves, such as the multiplication sign U+00D7. Title-case digraphs have entries of their
// own: U+01C4 with 2 and U+01C5 with 1 both reach U+01C6. U+0130 is left out, between the ranges
// ending at U+012E and starting at U+0132, because one delta cannot yield two code points;
// toUnicodeLower handles it.
constexpr auto kLowerCase = std::to_array<CaseRange>({
    {0x0041, 0x005A, 32, 1},     {0x00C0, 0x00D6, 32, 1},     {0x00D8, 0x00DE, 32, 1},
    {0x0100, 0x012E, 1, 2},      {0x0132, 0x0136, 1, 2},      {0x0139, 0x0147, 1, 2},
    {0x014A, 0x0176, 1, 2},      {0x0178, 0x0178, -121, 1},   {0x0179, 0x017D, 1, 2},
    {0x0181, 0x0181, 210, 1},    {0x0182, 0x0184, 1, 2},      {0x0186, 0x0186, 206, 1},
    {0x0187, 0x0187, 1, 1},      {0x0189, 0x018A, 205, 1},    {0x018B, 0x018B, 1, 1},
    {0x018E, 0x018E, 79, 1},     {0x018F, 0x018F, 202, 1},    {0x0190, 0x0190, 203, 1},
    {0x0191, 0x0191, 1, 1},      {0x0193, 0x0193, 205, 1},    {0x0194, 0x0194, 207, 1},
    {0x0196, 0x0196, 211, 1},    {0x0197, 0x0197, 209, 1},    {0x0198, 0x0198, 1, 1},
    {0x019C, 0x019C, 211, 1},    {0x019D, 0x019D, 213, 1},    {0x019F, 0x019F, 214, 1},
    {0x01A0, 0x01A4, 1, 2},      {0x01A6, 0x01A6, 218, 1},    {0x01A7, 0x01A7, 1, 1},
    {0x01A9, 0x01A9, 218, 1},    {0x01AC, 0x01AC, 1, 1},      {0x01AE, 0x01AE, 218, 1},
    {0x01AF, 0x01AF, 1, 1},      {0x01B1, 0x01B2, 217, 1},    {0x01B3, 0x01B5, 1, 2},
    {0x01B7, 0x01B7, 219, 1},    {0x01B8, 0x01B8, 1, 1},      {0x01BC, 0x01BC, 1, 1},
    {0x01C4, 0x01C4, 2, 1},      {0x01C5, 0x01C5, 1, 1},      {0x01C7, 0x01C7, 2, 1},
    {0x01C8, 0x01C8, 1, 1},      {0x01CA, 0x01CA, 2, 1},      {0x01CB, 0x01DB, 1, 2},
    {0x01DE, 0x01EE, 1, 2},      {0x01F1, 0x01F1, 2, 1},      {0x01F2, 0x01F4, 1, 2},
    {0x01F6, 0x01F6, -97, 1},    {0x01F7, 0x01F7, -56, 1},    {0x01F8, 0x021E, 1, 2},
    {0x0220, 0x0220, -130, 1},   {0x0222, 0x0232, 1, 2},      {0x023A, 0x023A, 10795, 1},
    {0x023B, 0x023B, 1, 1},      {0x023D, 0x023D, -163, 1},   {0x023E, 0x023E, 10792, 1},
    {0x0241, 0x0241, 1, 1},      {0x0243, 0x0243, -195, 1},   {0x0244, 0x0244, 69, 1},
    {0x0245, 0x0245, 71, 1},     {0x0246, 0x024E, 1, 2},      {0x0370, 0x0372, 1, 2},
    {0x0376, 0x0376, 1, 1},      {0x037F, 0x037F, 116, 1},    {0x0386, 0x0386, 38, 1},
    {0x0388, 0x038A, 37, 1},     {0x038C, 0x038C, 64, 1},     {0x038E, 0x038F, 63, 1},
    {0x0391, 0x03A1, 32, 1},     {0x03A3, 0x03AB, 32, 1},     {0x03CF, 0x03CF, 8, 1},
    {0x03D8, 0x03EE, 1, 2},      {0x03F4, 0x03F4, -60, 1},    {0x03F7, 0x03F7, 1, 1},
    {0x03F9, 0x03F9, -7, 1},     {0x03FA, 0x03FA, 1, 1},      {0x03FD, 0x03FF, -130, 1},
    {0x0400, 0x040F, 80, 1},     {0x0410, 0x042F, 32, 1},     {0x0460, 0x0480, 1, 2},
    {0x048A, 0x04BE, 1, 2},      {0x04C0, 0x04C0, 15, 1},     {0x04C1, 0x04CD, 1, 2},
    {0x04D0, 0x052E, 1, 2},      {0x0531, 0x0556, 48, 1},     {0x10A0, 0x10C5, 7264, 1},
    {0x10C7, 0x10C7, 7264, 1},   {0x10CD, 0x10CD, 7264, 1},   {0x13A0, 0x13EF, 38864, 1},
    {0x13F0, 0x13F5, 8, 1},      {0x1C90, 0x1CBA, -3008, 1},  {0x1CBD, 0x1CBF, -3008, 1},
    {0x1E00, 0x1E94, 1, 2},      {0x1E9E, 0x1E9E, -7615, 1},  {0x1EA0, 0x1EFE, 1, 2},
    {0x1F08, 0x1F0F, -8, 1},     {0x1F18, 0x1F1D, -8, 1},     {0x1F28, 0x1F2F, -8, 1},
    {0x1F38, 0x1F3F, -8, 1},     {0x1F48, 0x1F4D, -8, 1},     {0x1F59, 0x1F5F, -8, 2},
    {0x1F68, 0x1F6F, -8, 1},     {0x1F88, 0x1F8F, -8, 1},     {0x1F98, 0x1F9F, -8, 1},
    {0x1FA8, 0x1FAF, -8, 1},     {0x1FB8, 0x1FB9, -8, 1},     {0x1FBA, 0x1FBB, -74, 1},
    {0x1FBC, 0x1FBC, -9, 1},     {0x1FC8, 0x1FCB, -86, 1},    {0x1FCC, 0x1FCC, -9, 1},
    {0x1FD8, 0x1FD9, -8, 1},     {0x1FDA, 0x1FDB, -100, 1},   {0x1FE8, 0x1FE9, -8, 1},
    {0x1FEA, 0x1FEB, -112, 1},   {0x1FEC, 0x1FEC, -7, 1},     {0x1FF8, 0x1FF9, -128, 1},
    {0x1FFA, 0x1FFB, -126, 1},   {0x1FFC, 0x1FFC, -9, 1},     {0x2126, 0x2126, -7517, 1},
    {0x212A, 0x212A, -8383, 1},  {0x212B, 0x212B, -8262, 1},  {0x2132, 0x2132, 28, 1},
    {0x2160, 0x216F, 16, 1},     {0x2183, 0x2183, 1, 1},      {0x24B6, 0x24CF, 26, 1},
    {0x2C00, 0x2C2F, 48, 1},     {0x2C60, 0x2C60, 1, 1},      {0x2C62, 0x2C62, -10743, 1},
    {0x2C63, 0x2C63, -3814, 1},  {0x2C64, 0x2C64, -10727, 1}, {0x2C67, 0x2C6B, 1, 2},
    {0x2C6D, 0x2C6D, -10780, 1}, {0x2C6E, 0x2C6E, -10749, 1}, {0x2C6F, 0x2C6F, -10783, 1},
    {0x2C70, 0x2C70, -10782, 1}, {0x2C72, 0x2C72, 1, 1},      {0x2C75, 0x2C75, 1, 1},
    {0x2C7E, 0x2C7F, -10815, 1}, {0x2C80, 0x2CE2, 1, 2},      {0x2CEB, 0x2CED, 1, 2},
    {0x2CF2, 0x2CF2, 1, 1},      {0xA640, 0xA66C, 1, 2},      {0xA680, 0xA69A, 1, 2},
    {0xA722, 0xA72E, 1, 2},      {0xA732, 0xA76E, 1, 2},      {0xA779, 0xA77B, 1, 2},
    {0xA77D, 0xA77D, -35332, 1}, {0xA77E, 0xA786, 1, 2},      {0xA78B, 0xA78B, 1, 1},
    {0xA78D, 0xA78D, -42280, 1}, {0xA790, 0xA792, 1, 2},      {0xA796, 0xA7A8, 1, 2},
    {0xA7AA, 0xA7AA, -42308, 1}, {0xA7AB, 0xA7AB, -42319, 1}, {0xA7AC, 0xA7AC, -42315, 1},
    {0xA7AD, 0xA7AD, -42305, 1}, {0xA7AE, 0xA7AE, -42308, 1}, {0xA7B0, 0xA7B0, -42258, 1},
    {0xA7B1, 0xA7B1, -42282, 1}, {0xA7B2, 0xA7B2, -42261, 1}, {0xA7B3, 0xA7B3, 928, 1},
    {0xA7B4, 0xA7C2, 1, 2},      {0xA7C4, 0xA7C4, -48, 1},    {0xA7C5, 0xA7C5, -42307, 1},
    {0xA7C6, 0xA7C6, -35384, 1}, {0xA7C7, 0xA7C9, 1, 2},      {0xA7D0, 0xA7D0, 1, 1},
    {0xA7D6, 0xA7D8, 1, 2},      {0xA7F5, 0xA7F5, 1, 1},      {0xFF21, 0xFF3A, 32, 1},
    {0x10400, 0x10427, 40, 1},   {0x104B0, 0x104D3, 40, 1},   {0x10570, 0x1057A, 39, 1},
    {0x1057C, 0x1058A, 39, 1},   {0x1058C, 0x10592, 39, 1},   {0x10594, 0x10595, 39, 1},
    {0x10C80, 0x10CB2, 64, 1},   {0x118A0, 0x118BF, 32, 1},   {0x16E40, 0x16E5F, 32, 1},
    {0x1E900, 0x1E921, 34, 1},
});

// Capital I with dot above is the one letter whose full lower case is two code points.
constexpr char32_t kCapitalIWithDot = 0x0130;
// In output order: the plain letter i, then the combining dot, which has to follow the letter it
// modifies.
constexpr std::array<char32_t, 2> kCapitalIWithDotLower = {0x0069, 0x0307};

// Evaluated at compile time. Each range must start after the previous one ends, or the single
// candidate that lowerOf looks at might be the wrong one.
constexpr bool sortedWithoutOverlap() {
  for (size_t i = 1; i < kLowerCase.size(); ++i) {
    if (kLowerCase[i].first <= kLowerCase[i - 1].last) return false;
  }
  return true;
}
static_assert(sortedWithoutOverlap(), "lower-case ranges must be sorted and disjoint");

char32_t lowerOf(char32_t codePoint) {
  // Finds the first range that starts after the code point; the one before it is the only range
  // that can contain it.
  auto it = std::upper_bound(kLowerCase.begin(), kLowerCase.end(), codePoint,
                             [](char32_t c, const CaseRange& range) { return c < range.first; });
  // The code point lies below the first range, so there is no earlier entry to step back to.
  if (it == kLowerCase.begin()) return codePoint;
  const CaseRange& range = *(it - 1);
  // Past the end of the range, or on the lower-case half of an alternating pair. In the range from
  // U+0100 with stride 2, U+0102 is at offset 2 and becomes U+0103, while U+0103 is at offset 3
  // and stays.
  if (codePoint > range.last || (codePoint - range.first) % range.stride != 0) return codePoint;
  // The sum is done in signed arithmetic because delta may be negative; every Unicode code point
  // fits in an int32_t.
  return static_cast<char32_t>(static_cast<int32_t>(codePoint) + range.delta);
}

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

std::string toUnicodeLower(std::string_view text) {
  std::string out;
  // Only a first guess, as the length in bytes can change: U+0130 takes two bytes and its lower
  // case three, while the Kelvin sign U+212A shrinks from three bytes to one.
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const Utf8Char c = charAt(text, pos);
    if (!c.valid) {
      out.push_back(text[pos]);
    } else if (c.codePoint == kCapitalIWithDot) {
      for (char32_t lower : kCapitalIWithDotLower) appendUtf8(out, lower);
    } else {
      appendUtf8(out, lowerOf(c.codePoint));
    }
    // Advances by the length of the character read, not of what was written, since the two can
    // differ.
    pos += c.length;
  }
  return out;
}

}  // namespace tagsmith
