#include "engine/vorbis/base64.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

#include "engine/base/endian.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__)
// The tables of the vector decoder, made from the alphabet. A character is valid when the entry
// of its low nibble in validLow shares no bit with that of its high nibble in validHigh: the high
// nibbles that take the same low nibbles form a class with a bit of its own, set in validLow for
// the low nibbles the class does not take. shift holds, by high nibble, what turns a character
// into its value; '/' shares its high nibble with '+' and is looked up one place lower.
struct VectorTables {
  std::array<uint8_t, 16> validLow{};
  std::array<uint8_t, 16> validHigh{};
  std::array<uint8_t, 16> shift{};
};

constexpr size_t shiftIndexOf(uint8_t c) {
  return c == '/' ? (c >> 4) - 1 : c >> 4;
}

constexpr VectorTables kVectorTables = [] {
  VectorTables tables;
  std::array<uint16_t, 16> validLows{};
  for (char c : kAlphabet) {
    const auto byte = uint8_t(c);
    validLows[byte >> 4] = uint16_t(validLows[byte >> 4] | (1u << (byte & 15)));
  }
  std::array<uint16_t, 8> classes{};
  size_t classCount = 0;
  for (size_t high = 0; high < 16; ++high) {
    size_t found = 0;
    while (found < classCount && classes[found] != validLows[high]) ++found;
    if (found == classCount) classes[classCount++] = validLows[high];
    tables.validHigh[high] = uint8_t(1u << found);
    for (size_t low = 0; low < 16; ++low) {
      if ((validLows[high] & (1u << low)) == 0) tables.validLow[low] |= uint8_t(1u << found);
    }
  }
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    const auto byte = uint8_t(kAlphabet[i]);
    tables.shift[shiftIndexOf(byte)] = uint8_t(i - byte);
  }
  return tables;
}();

// The tables decode every byte as the scalar tables do.
constexpr bool vectorTablesAgree() {
  for (unsigned c = 0; c < 256; ++c) {
    const bool valid = (kVectorTables.validLow[c & 15] & kVectorTables.validHigh[c >> 4]) == 0;
    if (valid != (kGroupTables[3][c] != kInvalid)) return false;
    if (valid && uint8_t(c + kVectorTables.shift[shiftIndexOf(uint8_t(c))]) != kGroupTables[3][c]) {
      return false;
    }
  }
  return true;
}
static_assert(vectorTablesAgree());

// Decodes 32 characters to 24 bytes at a time while 32 bytes may be stored; returns the groups
// done, or nothing when a character is outside the alphabet.
__attribute__((target("avx2"))) std::optional<size_t> decodeVectors(const char* in, uint8_t* to,
                                                                    size_t groups, size_t room) {
  const auto* tables = reinterpret_cast<const __m128i*>(&kVectorTables);
  static_assert(sizeof(VectorTables) == 3 * sizeof(__m128i));
  const __m256i validLow = _mm256_broadcastsi128_si256(_mm_loadu_si128(tables));
  const __m256i validHigh = _mm256_broadcastsi128_si256(_mm_loadu_si128(tables + 1));
  const __m256i shift = _mm256_broadcastsi128_si256(_mm_loadu_si128(tables + 2));
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i slash = _mm256_set1_epi8('/');
  const __m256i pairs = _mm256_set1_epi32(0x01400140);  // a * 64 + b, c * 64 + d
  const __m256i quads = _mm256_set1_epi32(0x00011000);  // ab * 4096 + cd
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2,
                                         1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  size_t done = 0;
  for (; done + 8 <= groups && done * 3 + 32 <= room; done += 8, in += 32, to += 24) {
    const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(chars, 4), nibble);
    const __m256i low = _mm256_and_si256(chars, nibble);
    const __m256i bad =
        _mm256_and_si256(_mm256_shuffle_epi8(validLow, low), _mm256_shuffle_epi8(validHigh, high));
    if (!_mm256_testz_si256(bad, bad)) return std::nullopt;
    const __m256i index = _mm256_add_epi8(high, _mm256_cmpeq_epi8(chars, slash));
    const __m256i values = _mm256_add_epi8(chars, _mm256_shuffle_epi8(shift, index));
    const __m256i merged = _mm256_madd_epi16(_mm256_maddubs_epi16(values, pairs), quads);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(merged, order), lanes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bytes);
  }
  return done;
}

bool hasVectors() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
#endif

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
#if defined(__x86_64__)
  if (hasVectors()) {
    std::optional<size_t> done = decodeVectors(in, to, groups, out.size());
    if (!done) return false;
    g = *done;
    in += g * 4;
    to += g * 3;
  }
#endif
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
