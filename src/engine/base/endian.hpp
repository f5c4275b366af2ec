/*
 * Converts unsigned integers to and from big-endian, little-endian and synchsafe byte sequences.
 * The loaders take spans of fixed size, so a caller must have made sure of the byte count before
 * it forms the span; nothing is checked here. The append functions grow a vector, while the store
 * functions overwrite bytes that already exist. The 64-bit forms are built from two 32-bit halves,
 * so only the order of the halves is decided there.
 */
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// One helper per integer encoding, used by every reader and writer.
namespace tagsmith {

constexpr uint16_t loadBe16(std::span<const uint8_t, 2> b) {
  // The bytes are promoted to int before the shift, so the high byte is not lost: 0x12, 0x34 gives
  // 0x1234.
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}
constexpr uint32_t loadBe24(std::span<const uint8_t, 3> b) {
  return (uint32_t(b[0]) << 16) | (uint32_t(b[1]) << 8) | uint32_t(b[2]);
}
constexpr uint32_t loadBe32(std::span<const uint8_t, 4> b) {
  // Each byte is widened to unsigned first; as a plain int, a first byte of 0x80 or more would be
  // shifted into the sign bit.
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}
constexpr uint64_t loadBe64(std::span<const uint8_t, 8> b) {
  // The upper half must become 64 bits wide before the shift, because shifting a 32-bit value by
  // 32 is undefined.
  return (uint64_t(loadBe32(b.first<4>())) << 32) | loadBe32(b.last<4>());
}
constexpr uint16_t loadLe16(std::span<const uint8_t, 2> b) {
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
constexpr uint32_t loadLe24(std::span<const uint8_t, 3> b) {
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16);
}
constexpr uint32_t loadLe32(std::span<const uint8_t, 4> b) {
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}
constexpr uint64_t loadLe64(std::span<const uint8_t, 8> b) {
  return uint64_t(loadLe32(b.first<4>())) | (uint64_t(loadLe32(b.last<4>())) << 32);
}

// A 28-bit synchsafe integer: 7 bits per byte, most significant byte first.
constexpr uint32_t loadSynchsafe32(std::span<const uint8_t, 4> b) {
  // Bit 7 of a byte is masked off, not rejected: 00 00 02 01 gives 2 * 128 + 1 = 257, and so does
  // 80 00 02 01. Use isSynchsafe to tell the two apart.
  return (uint32_t(b[0] & 0x7F) << 21) | (uint32_t(b[1] & 0x7F) << 14) |
         (uint32_t(b[2] & 0x7F) << 7) | uint32_t(b[3] & 0x7F);
}
constexpr bool isSynchsafe(std::span<const uint8_t, 4> b) {
  return ((b[0] | b[1] | b[2] | b[3]) & 0x80) == 0;
}

inline void appendBe16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
inline void appendBe24(std::vector<uint8_t>& out, uint32_t v) {
  // Bits 24 and up are dropped without notice, so 0x01000000 would be written as three zero bytes;
  // callers must bound the value.
  out.push_back(uint8_t(v >> 16));
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
inline void appendBe32(std::vector<uint8_t>& out, uint32_t v) {
  appendBe16(out, uint16_t(v >> 16));
  appendBe16(out, uint16_t(v));
}
inline void appendBe64(std::vector<uint8_t>& out, uint64_t v) {
  appendBe32(out, uint32_t(v >> 32));
  appendBe32(out, uint32_t(v));
}
inline void appendLe16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
inline void appendLe32(std::vector<uint8_t>& out, uint32_t v) {
  appendLe16(out, uint16_t(v));
  appendLe16(out, uint16_t(v >> 16));
}
inline void appendLe64(std::vector<uint8_t>& out, uint64_t v) {
  appendLe32(out, uint32_t(v));
  appendLe32(out, uint32_t(v >> 32));
}
// Values above 0x0FFFFFFF do not fit; callers check first.
inline void appendSynchsafe32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t((v >> 21) & 0x7F));
  out.push_back(uint8_t((v >> 14) & 0x7F));
  out.push_back(uint8_t((v >> 7) & 0x7F));
  out.push_back(uint8_t(v & 0x7F));
}

// Patches a big-endian 32-bit value into bytes already written (for sizes known only afterwards).
inline void storeBe32(std::span<uint8_t, 4> b, uint32_t v) {
  b[0] = uint8_t(v >> 24);
  b[1] = uint8_t(v >> 16);
  b[2] = uint8_t(v >> 8);
  b[3] = uint8_t(v);
}
// Values above 0x0FFFFFFF do not fit; callers check first.
inline void storeSynchsafe32(std::span<uint8_t, 4> b, uint32_t v) {
  b[0] = uint8_t((v >> 21) & 0x7F);
  b[1] = uint8_t((v >> 14) & 0x7F);
  b[2] = uint8_t((v >> 7) & 0x7F);
  b[3] = uint8_t(v & 0x7F);
}
inline void storeBe64(std::span<uint8_t, 8> b, uint64_t v) {
  storeBe32(b.first<4>(), uint32_t(v >> 32));
  storeBe32(b.last<4>(), uint32_t(v));
}
inline void storeLe32(std::span<uint8_t, 4> b, uint32_t v) {
  b[0] = uint8_t(v);
  b[1] = uint8_t(v >> 8);
  b[2] = uint8_t(v >> 16);
  b[3] = uint8_t(v >> 24);
}

}  // namespace tagsmith
