#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "engine/support/bytes.hpp"

// Atom trees built byte by byte for the MP4 tests.
namespace tagsmith::testing::mp4 {

inline Bytes be16(uint16_t v) {
  return {uint8_t(v >> 8), uint8_t(v)};
}
inline Bytes be32(uint32_t v) {
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
inline Bytes be64(uint64_t v) {
  return cat({be32(uint32_t(v >> 32)), be32(uint32_t(v))});
}

inline Bytes atom(std::string_view name, const Bytes& content) {
  return cat({be32(uint32_t(8 + content.size())), str(name), content});
}
inline Bytes atom(std::string_view name, std::initializer_list<Bytes> children) {
  return atom(name, cat(children));
}
// The 64-bit size form: size field 1, then the size after the name.
inline Bytes wideAtom(std::string_view name, const Bytes& content) {
  return cat({be32(1), str(name), be64(16 + content.size()), content});
}
inline Bytes fullAtom(std::string_view name, const Bytes& content, uint32_t versionFlags = 0) {
  return atom(name, cat({be32(versionFlags), content}));
}

inline Bytes data(uint32_t type, const Bytes& payload) {
  return atom("data", cat({be32(type), be32(0), payload}));
}
inline Bytes text(std::string_view name, std::string_view value) {
  return atom(name, data(1, str(value)));
}
inline Bytes freeform(std::string_view mean, std::string_view name, const Bytes& values) {
  return atom("----", {fullAtom("mean", str(mean)), fullAtom("name", str(name)), values});
}
inline Bytes pair(std::string_view name, uint16_t number, uint16_t total) {
  return atom(name, data(0, cat({be16(0), be16(number), be16(total), be16(0)})));
}

inline Bytes ftyp(std::string_view brand = "M4A ") {
  return atom("ftyp", cat({str(brand), be32(0x200), str("isomiso2")}));
}

inline Bytes metadataHandler() {
  return fullAtom("hdlr", cat({be32(0), str("mdirappl"), Bytes(9, 0)}));
}
// udta/meta/hdlr/ilst around the item atoms, with anything after ilst inside meta.
inline Bytes userData(const Bytes& items, const Bytes& afterIlst = {}) {
  return atom("udta", fullAtom("meta", cat({metadataHandler(), atom("ilst", items), afterIlst})));
}

// A sound track whose chunk offsets are given; a 22050 Hz mono AAC sample entry.
inline Bytes soundTrack(const std::vector<uint64_t>& offsets, bool wide = false) {
  Bytes mdhd = fullAtom("mdhd", cat({be32(0), be32(0), be32(22050), be32(22050), be32(0)}));
  Bytes hdlr = fullAtom("hdlr", cat({be32(0), str("soun"), Bytes(12, 0), {0}}));
  Bytes entry = atom("mp4a", cat({Bytes(6, 0), be16(1), Bytes(8, 0), be16(1), be16(16), be16(0),
                                  be16(0), be32(22050u << 16)}));
  Bytes stsd = fullAtom("stsd", cat({be32(1), entry}));
  Bytes table = be32(uint32_t(offsets.size()));
  for (uint64_t offset : offsets) append(table, wide ? be64(offset) : be32(uint32_t(offset)));
  Bytes stco = fullAtom(wide ? "co64" : "stco", table);
  return atom("trak", {atom("mdia", {mdhd, hdlr, atom("minf", {atom("stbl", {stsd, stco})})})});
}

// The media data: chunks of recognisable bytes, each 100 bytes long.
inline Bytes chunks(size_t count) {
  Bytes out;
  for (size_t i = 0; i < count; ++i) {
    Bytes chunk(100, uint8_t(0xA0 + i));
    append(out, chunk);
  }
  return out;
}

// A whole file: ftyp, then moov and mdat in the given order (with `between` after moov when it
// comes first), the track's offsets pointing at the chunks inside mdat.
struct FileShape {
  bool moovFirst = true;
  Bytes moovExtra = {};  // further moov children after the track (udta)
  Bytes between = {};    // top-level atoms right after moov
  size_t chunkCount = 3;
  bool wideOffsets = false;
  bool wideMdat = false;
};

inline Bytes file(const FileShape& shape) {
  Bytes head = ftyp();
  auto mdatHeader = shape.wideMdat ? 16 : 8;
  auto moovOf = [&](uint64_t mediaStart) {
    std::vector<uint64_t> offsets;
    for (size_t i = 0; i < shape.chunkCount; ++i) offsets.push_back(mediaStart + i * 100);
    return atom("moov", cat({soundTrack(offsets, shape.wideOffsets), shape.moovExtra}));
  };
  Bytes media = chunks(shape.chunkCount);
  Bytes mdat = shape.wideMdat ? wideAtom("mdat", media) : atom("mdat", media);
  if (shape.moovFirst) {
    size_t moovSize = moovOf(0).size();
    uint64_t mediaStart = head.size() + moovSize + shape.between.size() + mdatHeader;
    return cat({head, moovOf(mediaStart), shape.between, mdat});
  }
  return cat({head, mdat, moovOf(head.size() + mdatHeader)});
}

}  // namespace tagsmith::testing::mp4
