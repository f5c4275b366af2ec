/*
 * Composes Musepack test streams from small pieces: version 8 as a magic followed by self-sized
 * packets, version 7 as one fixed header followed by filler audio. The struct defaults describe a
 * valid stream, so a test overrides just the field it is about.
 */
#pragma once

#include <string_view>

#include "engine/support/bytes.hpp"

// Byte builders for Musepack streams of versions 7 and 8.
namespace tagsmith::testing::musepack {

// Writes seven bits per byte, highest group first. The lowest group is made first and ends up
// last, so it alone lacks the continuation bit: 300 becomes 0x82 0x2C.
inline Bytes varSize(uint64_t value) {
  Bytes out;
  do {
    out.insert(out.begin(), uint8_t((value & 0x7F) | (out.empty() ? 0 : 0x80)));
    value >>= 7;
  } while (value != 0);
  return out;
}

// A packet whose size counts its key, its size field and its body.
inline Bytes packet(std::string_view key, const Bytes& body) {
  // The size field counts itself, so its length n is tried upwards until it fits. A 300-byte body
  // gives 303 with n = 1, which needs two bytes, then 304 with n = 2, which matches.
  for (size_t n = 1;; ++n) {
    uint64_t size = 2 + n + body.size();
    Bytes field = varSize(size);
    if (field.size() == n) return cat({str(key), field, body});
  }
}

struct StreamHeader {
  uint8_t version = 8;
  // One second at the default rate of 44100 Hz.
  uint64_t samples = 44100;
  uint64_t silence = 0;
  uint8_t rateIndex = 0;
  uint8_t channels = 2;
};

inline Bytes streamHeader(const StreamHeader& h) {
  return packet("SH", cat({{0, 0, 0, 0, h.version},
                           varSize(h.samples),
                           varSize(h.silence),
                           {uint8_t(h.rateIndex << 5 | 26), uint8_t((h.channels - 1) << 4 | 1)}}));
}
inline Bytes replayGain() {
  return packet("RG", {1, 0, 0, 0, 0, 0, 0, 0, 0});
}
inline Bytes audioPacket() {
  return packet("AP", Bytes(40, 0x33));
}
inline Bytes streamEnd() {
  return packet("SE", {});
}

inline Bytes sv8(std::initializer_list<Bytes> packets) {
  Bytes out = str("MPCK");
  for (const Bytes& p : packets) append(out, p);
  return out;
}
inline Bytes sv8() {
  return sv8({streamHeader({}), replayGain(), audioPacket(), audioPacket(), streamEnd()});
}

struct Sv7Header {
  uint8_t version = 0x17;
  uint32_t frames = 40;
  uint32_t flags = 0;  // sample rate index in bits 16-17
  // Samples used in the last frame; stored from bit 20 upwards.
  uint32_t lastFrameLength = 500;
};

inline Bytes sv7(const Sv7Header& h, size_t audioBytes = 64) {
  Bytes out = str("MP+");
  out.push_back(h.version);
  auto le = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  le(h.frames);
  le(h.flags);
  le(0);
  le(0);
  le(h.lastFrameLength << 20);
  le(0x73000000);
  out.resize(out.size() + audioBytes, 0x44);
  return out;
}

}  // namespace tagsmith::testing::musepack
