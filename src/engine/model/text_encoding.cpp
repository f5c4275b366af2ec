/*
 * Decodes and validates UTF-8, and converts Latin-1 and UTF-16 text into it. The loops over UTF-8
 * input advance by the length decodeUtf8Char reports and stop at the first invalid character,
 * where that length may be 0 and would not advance. Output goes through appendUtf8, which does not
 * check its argument, so a caller must rule out surrogates and values above U+10FFFF first.
 */
#include "engine/model/text_encoding.hpp"

#include "engine/base/byte_reader.hpp"
#include "engine/base/endian.hpp"

namespace tagsmith {
namespace {

constexpr std::string_view kOddUtf16 = "UTF-16 string has an odd length";
constexpr std::string_view kInvalidUtf16 = "Given an invalid UTF-16 string";

constexpr bool isContinuation(uint8_t b) {
  return (b & 0xC0) == 0x80;
}

// The bytes allowed right after a lead byte; narrower than a plain continuation for the leads
// that could otherwise encode overlong forms, surrogates or values above U+10FFFF.
struct SecondByteRange {
  uint8_t low;
  uint8_t high;
};
// After 0xE0 a byte below 0xA0 would encode a value under U+0800, which fits in two bytes; after
// 0xED a byte above 0x9F would encode a surrogate.
constexpr SecondByteRange secondByteRange(uint8_t lead) {
  switch (lead) {
    case 0xE0:
      return {0xA0, 0xBF};
    case 0xED:
      return {0x80, 0x9F};
    case 0xF0:
      return {0x90, 0xBF};
    case 0xF4:
      return {0x80, 0x8F};
    default:
      return {0x80, 0xBF};
  }
}

// 0 marks a byte that cannot start a multi-byte sequence: a continuation byte, 0xC0 and 0xC1
// (overlong forms only), or anything above 0xF4.
constexpr size_t sequenceWidth(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The index counts bytes, not units, and two bytes must remain from it on.
uint16_t loadUnit(std::span<const uint8_t> bytes, size_t index, ByteOrder order) {
  auto unit = bytes.subspan(index).first<2>();
  return order == ByteOrder::Big ? loadBe16(unit) : loadLe16(unit);
}

}  // namespace

// U+00E9, for example, becomes 0xC3 0xA9: the top bits go into the lead byte and the low six into
// the continuation.
void appendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out.push_back(char(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(char(0xC0 | (codePoint >> 6)));
    out.push_back(char(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(char(0xE0 | (codePoint >> 12)));
    out.push_back(char(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(char(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (codePoint >> 18)));
    out.push_back(char(0x80 | ((codePoint >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(char(0x80 | (codePoint & 0x3F)));
  }
}

Utf8Char decodeUtf8Char(std::span<const uint8_t> bytes) {
  uint8_t lead = bytes[0];
  if (lead < 0x80) return {lead, 1, true};
  size_t width = sequenceWidth(lead);
  if (width == 0) return {0, 1, false};
  SecondByteRange range = secondByteRange(lead);
  // The mask keeps the payload bits of the lead: five for width 2, four for width 3, three for
  // width 4.
  char32_t codePoint = lead & (0x7F >> width);
  for (size_t k = 1; k < width; ++k) {
    if (k >= bytes.size()) return {0, 0, false};
    uint8_t b = bytes[k];
    bool good = k == 1 ? (b >= range.low && b <= range.high) : isContinuation(b);
    // The k bytes before the mismatch are the bad ones; the mismatching byte is left out, since it
    // may start a character. 0xE2 0x82 0x41 reports 2.
    if (!good) return {0, k, false};
    codePoint = (codePoint << 6) | (b & 0x3F);
  }
  return {codePoint, width, true};
}

std::string latin1ToUtf8(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (uint8_t b : bytes) appendUtf8(out, b);
  return out;
}

std::optional<std::vector<uint8_t>> utf8ToLatin1(std::string_view text) {
  std::span<const uint8_t> bytes = asBytes(text);
  std::vector<uint8_t> out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    Utf8Char c = decodeUtf8Char(bytes.subspan(i));
    if (!c.valid || c.codePoint > 0xFF) return std::nullopt;
    out.push_back(uint8_t(c.codePoint));
    i += c.length;
  }
  return out;
}

EngineResult<void> validateUtf8(std::span<const uint8_t> bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    Utf8Char c = decodeUtf8Char(bytes.subspan(i));
    if (!c.valid) {
      return fail(EngineError::invalidUtf8(
          i, c.length == 0 ? std::nullopt : std::optional<size_t>(c.length)));
    }
    i += c.length;
  }
  return {};
}

EngineResult<std::string> utf8FromBytes(std::span<const uint8_t> bytes) {
  TRY(validateUtf8(bytes));
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

EngineResult<std::string> utf16ToUtf8(std::span<const uint8_t> bytes, ByteOrder order) {
  if (bytes.size() % 2 != 0) return fail(EngineError::textDecode(kOddUtf16));
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); i += 2) {
    uint32_t unit = loadUnit(bytes, i, order);
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return fail(EngineError::textDecode(kInvalidUtf16));
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high surrogate as the last unit has no partner, and this test must precede the load,
      // which would read past the end.
      if (i + 2 >= bytes.size()) return fail(EngineError::textDecode(kInvalidUtf16));
      uint32_t low = loadUnit(bytes, i + 2, order);
      if (low < 0xDC00 || low > 0xDFFF) {
        return fail(EngineError::textDecode(kInvalidUtf16));
      }
      // Each half carries ten bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      // Steps over the low half; the loop header then steps over the high one.
      i += 2;
    }
    appendUtf8(out, unit);
  }
  return out;
}

}  // namespace tagsmith
