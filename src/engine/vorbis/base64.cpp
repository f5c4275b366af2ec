#include "engine/vorbis/base64.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "engine/endian.hpp"

namespace tagsmith::vorbis {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Set in a decoded group when one of its characters is outside the alphabet.
constexpr uint32_t kInvalid = 0x80000000u;

// The value of each character, already shifted to its place in a group of four (the first
// character gives the top six of the group's 24 bits), so a group is four lookups ORed together.
using GroupTable = std::array<uint32_t, 256>;
constexpr std::array<GroupTable, 4> kGroupTables = [] {
  std::array<GroupTable, 4> tables{};
  for (size_t place = 0; place < 4; ++place) {
    tables[place].fill(kInvalid);
    for (size_t i = 0; i < kAlphabet.size(); ++i) {
      tables[place][uint8_t(kAlphabet[i])] = uint32_t(i) << (18 - 6 * place);
    }
  }
  return tables;
}();

uint32_t valueAt(std::string_view digits, size_t place, size_t index) {
  return kGroupTables[place][uint8_t(digits[index])];
}

// The 24 bits of group g, of which only the characters that exist are taken (the last group may
// hold two or three); kInvalid is set when one of them is outside the alphabet.
uint32_t groupAt(std::string_view digits, size_t g) {
  size_t first = g * 4;
  size_t count = std::min<size_t>(4, digits.size() - first);
  uint32_t value = 0;
  for (size_t place = 0; place < count; ++place) value |= valueAt(digits, place, first + place);
  return value;
}

uint8_t byteOf(uint32_t group, size_t index) {
  return uint8_t(group >> (16 - 8 * index));
}

// Compilers turn this into one instruction.
constexpr uint64_t byteSwap(uint64_t v) {
  v = ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
  v = ((v & 0x0000FFFF0000FFFFull) << 16) | ((v >> 16) & 0x0000FFFF0000FFFFull);
  return (v << 32) | (v >> 32);
}

// The group of the four characters packed into word, the first in its lowest byte.
uint32_t groupOf(uint32_t word) {
  return kGroupTables[0][word & 0xFF] | kGroupTables[1][(word >> 8) & 0xFF] |
         kGroupTables[2][(word >> 16) & 0xFF] | kGroupTables[3][word >> 24];
}

// Decodes whole groups, four characters to three bytes; out is exactly three bytes for every
// four characters. Eight characters at a time are loaded as one word and six bytes stored as
// one word while it fits, then a group at a time. The loop keeps to local values, so that its
// byte stores cannot make the compiler reload anything, and to whole words, which keeps
// vectorizers (that would turn the table lookups into slow emulated gathers) away.
bool decodeGroups(std::string_view text, std::span<uint8_t> out) {
  const char* in = text.data();
  uint8_t* to = out.data();
  size_t groups = text.size() / 4;
  uint32_t invalid = 0;
  size_t g = 0;
  // The word of the last pair of groups ends two bytes past them.
  size_t paired = out.size() >= 8 ? std::min(groups, (out.size() - 8) / 3 + 2) : 0;
  for (; g + 2 <= paired; g += 2, in += 8, to += 6) {
    uint64_t chars = loadLe64(std::span<const uint8_t, 8>(reinterpret_cast<const uint8_t*>(in), 8));
    uint32_t first = groupOf(uint32_t(chars));
    uint32_t second = groupOf(uint32_t(chars >> 32));
    invalid |= first | second;
    // The six bytes from the top of the word down, stored in that order.
    uint64_t word = (uint64_t(first) << 40) | (uint64_t(second) << 16);
    if constexpr (std::endian::native == std::endian::little) word = byteSwap(word);
    std::memcpy(to, &word, sizeof word);
  }
  for (; g < groups; ++g, in += 4, to += 3) {
    uint32_t group =
        groupOf(loadLe32(std::span<const uint8_t, 4>(reinterpret_cast<const uint8_t*>(in), 4)));
    invalid |= group;
    to[0] = uint8_t(group >> 16);
    to[1] = uint8_t(group >> 8);
    to[2] = uint8_t(group);
  }
  return (invalid & kInvalid) == 0;
}

}  // namespace

std::string base64Encode(std::span<const uint8_t> bytes) {
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  char* at = out.data();
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
    *at++ = kAlphabet[(v >> 18) & 63];
    *at++ = kAlphabet[(v >> 12) & 63];
    *at++ = kAlphabet[(v >> 6) & 63];
    *at++ = kAlphabet[v & 63];
  }
  // The last one or two bytes: two or three characters, the rest of the quad stays "=".
  size_t left = bytes.size() - i;
  if (left > 0) {
    uint32_t v = uint32_t(bytes[i]) << 16;
    if (left == 2) v |= uint32_t(bytes[i + 1]) << 8;
    *at++ = kAlphabet[(v >> 18) & 63];
    *at++ = kAlphabet[(v >> 12) & 63];
    if (left == 2) *at = kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::optional<Base64Text> Base64Text::of(std::string_view text) {
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
    ++padding;
  }
  std::string_view digits = text.substr(0, text.size() - padding);
  if (padding > 0 && text.size() % 4 != 0) return std::nullopt;
  size_t tail = digits.size() % 4;
  if (tail == 1) return std::nullopt;
  // Two characters of a last group give one byte, three give two.
  return Base64Text(digits, digits.size() / 4 * 3 + (tail == 0 ? 0 : tail - 1));
}

bool Base64Text::decode(size_t offset, std::span<uint8_t> out) const {
  size_t end = offset + out.size();
  size_t at = 0;
  size_t position = offset;
  // A first group that starts before offset.
  if (position % 3 != 0 && position < end) {
    uint32_t group = groupAt(digits_, position / 3);
    if (group & kInvalid) return false;
    for (; position % 3 != 0 && position < end; ++position) {
      out[at++] = byteOf(group, position % 3);
    }
  }
  size_t groups = std::min((end - position) / 3, (digits_.size() - position / 3 * 4) / 4);
  if (!decodeGroups(digits_.substr(position / 3 * 4, groups * 4), out.subspan(at, groups * 3))) {
    return false;
  }
  at += groups * 3;
  position += groups * 3;
  // The bytes of a last group that ends past the range or holds fewer than four characters.
  if (position < end) {
    uint32_t group = groupAt(digits_, position / 3);
    if (group & kInvalid) return false;
    for (; position < end; ++position) out[at++] = byteOf(group, position % 3);
  }
  return true;
}

bool Base64Text::validFrom(size_t offset) const {
  uint32_t invalid = 0;
  for (size_t i = offset / 3 * 4; i < digits_.size(); ++i) invalid |= valueAt(digits_, 0, i);
  return (invalid & kInvalid) == 0;
}

std::optional<std::vector<uint8_t>> base64Decode(std::string_view text) {
  auto base64 = Base64Text::of(text);
  if (!base64) return std::nullopt;
  std::vector<uint8_t> out(base64->size());
  if (!base64->decode(0, out)) return std::nullopt;
  return out;
}

}  // namespace tagsmith::vorbis
