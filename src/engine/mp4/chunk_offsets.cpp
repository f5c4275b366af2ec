/*
 * Rewrites the absolute file offsets held in buffered MP4 atoms after an edit has moved the data
 * they point to. shiftChunkOffsets goes from a moov atom down to the chunk tables of each track,
 * and shiftFragmentOffsets handles moof and mfra atoms; both send every stored value through
 * shifted, which decides whether it moves and whether it still fits. Values go back in place at
 * the width they were read, so no atom changes length. Writing happens during the walk, so after a
 * failure the buffer may hold a mix of old and new offsets.
 */
#include "engine/mp4/chunk_offsets.hpp"

#include <vector>

#include "engine/base/byte_reader.hpp"
#include "engine/base/endian.hpp"
#include "engine/mp4/atom.hpp"
#include "engine/mp4/messages.hpp"

namespace tagsmith::mp4 {
namespace {

// A tfhd flag: the header carries a 64-bit base data offset (absolute in the file).
constexpr uint32_t kBaseDataOffsetPresent = 0x000001;
// The version byte and 24 bits of flags that come before the fields of a full box.
constexpr uint64_t kFullBoxHeader = 4;

// The new value of one offset; fails when it no longer fits its field.
EngineResult<uint64_t> shifted(uint64_t value, uint64_t from, int64_t delta, uint64_t limit,
                               std::string_view overflow) {
  // With from = 1000 and delta = 24, an offset of 999 stays as it is and 1000 becomes 1024.
  if (value < from) return value;
  if (delta < 0) return value - uint64_t(-delta);  // value >= from > the region, which shrank
  uint64_t moved = value + uint64_t(delta);
  // The first test catches 64-bit wraparound, which a limit of UINT64_MAX could not show; the
  // second serves the 32-bit fields.
  if (moved < value || moved > limit) {
    return fail(EngineError::fileEncoding(AudioFileType::Mp4, overflow));
  }
  return moved;
}

EngineResult<void> shiftTable(std::span<uint8_t> bytes, const Atom& table, uint64_t from,
                              int64_t delta) {
  bool wide = table.is("co64");
  uint64_t width = wide ? 8 : 4;
  ByteReader reader(bytes.subspan(size_t(table.contentOffset()), size_t(table.contentSize())));
  reader.skip(kFullBoxHeader);
  uint64_t count = reader.u32be();
  // The count comes from the file, so it is held against the bytes present before the loop indexes
  // by it: 20 bytes of entries allow at most 5 in an stco and 2 in a co64. Bytes after the last
  // entry are left alone.
  if (!reader.ok() || count > reader.remaining() / width) return fail(EngineError::sizeMismatch());
  uint64_t first = table.contentOffset() + kFullBoxHeader + 4;
  for (uint64_t i = 0; i < count; ++i) {
    auto field = bytes.subspan(size_t(first + i * width), size_t(width));
    if (wide) {
      TRY_ASSIGN(uint64_t value, shifted(loadBe64(std::span<const uint8_t, 8>(field.data(), 8)),
                                         from, delta, UINT64_MAX, message::kShortCo64));
      storeBe64(field.first<8>(), value);
    } else {
      // A 32-bit table cannot hold an offset past 4 GiB; it would have to become a co64 table.
      TRY_ASSIGN(uint64_t value, shifted(loadBe32(std::span<const uint8_t, 4>(field.data(), 4)),
                                         from, delta, kMaxShortSize, message::kExtendedStco));
      storeBe32(std::span<uint8_t, 4>(field.data(), 4), uint32_t(value));
    }
  }
  return {};
}

}  // namespace

EngineResult<void> shiftChunkOffsets(std::span<uint8_t> moov, const Atom& top, uint64_t from,
                                     int64_t delta) {
  TRY_ASSIGN(Children tracks, childrenOf(moov, top));
  for (const Atom& trak : tracks.atoms) {
    if (!trak.is("trak")) continue;
    // A track without the full path has no tables to shift and is skipped, while a malformed
    // container on the way fails the whole call.
    TRY_ASSIGN(std::optional<Children> tables, childrenAt(moov, trak, {"mdia", "minf", "stbl"}));
    if (!tables) continue;
    for (const Atom& table : tables->atoms) {
      if (table.is("stco") || table.is("co64")) TRY(shiftTable(moov, table, from, delta));
    }
  }
  return {};
}

namespace {

// The random-access index of a fragmented file names each fragment by its moof's file offset.
EngineResult<bool> shiftRandomAccess(std::span<uint8_t> bytes, const Atom& tfra, uint64_t from,
                                     int64_t delta) {
  ByteReader reader(bytes.subspan(size_t(tfra.contentOffset()), size_t(tfra.contentSize())));
  uint8_t version = reader.u8();
  reader.skip(3 + 4);  // flags, track id
  uint32_t sizes = reader.u32be();
  uint64_t count = reader.u32be();
  uint64_t wordSize = version == 1 ? 8 : 4;
  // Each two-bit field holds a length less one, hence the 3 added. With sizes = 0 the numbers take
  // 3 bytes and a version 0 entry 11; with sizes = 0x3F they take 12 and a version 1 entry 28.
  uint64_t numbersSize = ((sizes >> 4) & 3) + ((sizes >> 2) & 3) + (sizes & 3) + 3;
  uint64_t entrySize = 2 * wordSize + numbersSize;
  if (!reader.ok() || count > reader.remaining() / entrySize) {
    return fail(EngineError::sizeMismatch());
  }
  // The entries follow four 32-bit words: version and flags, track id, sizes and count.
  uint64_t first = tfra.contentOffset() + 16;
  bool changed = false;
  for (uint64_t i = 0; i < count; ++i) {
    // An entry opens with a time of wordSize bytes; the moof offset is the second word.
    auto field = bytes.subspan(size_t(first + i * entrySize + wordSize), size_t(wordSize));
    if (version == 1) {
      uint64_t offset = loadBe64(std::span<const uint8_t, 8>(field.data(), 8));
      TRY_ASSIGN(uint64_t value, shifted(offset, from, delta, UINT64_MAX, message::kExtendedTfhd));
      changed = changed || value != offset;
      storeBe64(field.first<8>(), value);
    } else {
      uint64_t offset = loadBe32(std::span<const uint8_t, 4>(field.data(), 4));
      TRY_ASSIGN(uint64_t value,
                 shifted(offset, from, delta, kMaxShortSize, message::kExtendedTfhd));
      changed = changed || value != offset;
      storeBe32(std::span<uint8_t, 4>(field.data(), 4), uint32_t(value));
    }
  }
  return changed;
}

}  // namespace

EngineResult<bool> shiftFragmentOffsets(std::span<uint8_t> moof, const Atom& top, uint64_t from,
                                        int64_t delta) {
  TRY_ASSIGN(Children fragments, childrenOf(moof, top));
  if (top.is("mfra")) {
    bool changed = false;
    for (const Atom& tfra : fragments.atoms) {
      if (!tfra.is("tfra")) continue;
      TRY_ASSIGN(bool shiftedAny, shiftRandomAccess(moof, tfra, from, delta));
      changed = changed || shiftedAny;
    }
    return changed;
  }
  bool changed = false;
  for (const Atom& traf : fragments.atoms) {
    if (!traf.is("traf")) continue;
    TRY_ASSIGN(Children trafChildren, childrenOf(moof, traf));
    const Atom* tfhd = trafChildren.find("tfhd");
    if (tfhd == nullptr) continue;
    ByteReader reader(moof.subspan(size_t(tfhd->contentOffset()), size_t(tfhd->contentSize())));
    // The mask drops the version byte, which shares the word with the flags.
    uint32_t flags = reader.u32be() & 0xFFFFFF;
    reader.skip(4);                                       // track id
    if ((flags & kBaseDataOffsetPresent) == 0) continue;  // relative to the moof, which moves too
    uint64_t base = reader.u64be();
    // A tfhd that sets the flag but is too short for the 64-bit field fails here, before anything
    // is stored in it.
    if (!reader.ok()) return fail(EngineError::sizeMismatch());
    TRY_ASSIGN(uint64_t value, shifted(base, from, delta, UINT64_MAX, message::kExtendedTfhd));
    if (value == base) continue;
    // The base offset sits 8 bytes into the content, after the version and flags word and the
    // track id.
    storeBe64(moof.subspan(size_t(tfhd->contentOffset() + 8)).first<8>(), value);
    changed = true;
  }
  return changed;
}

}  // namespace tagsmith::mp4
