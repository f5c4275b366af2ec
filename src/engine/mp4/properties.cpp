#include "engine/mp4/properties.hpp"

#include <algorithm>
#include <optional>

#include "engine/base/byte_reader.hpp"
#include "engine/mp4/messages.hpp"
#include "engine/mp4/sample_entry.hpp"

namespace tagsmith::mp4 {
namespace {

// Fragments are read to learn their sample durations; one this large is not a sound track's.
constexpr uint64_t kMaxFragmentSize = 1024 * 1024;

constexpr uint32_t kTfhdBaseDataOffset = 0x01;
constexpr uint32_t kTfhdSampleDescription = 0x02;
constexpr uint32_t kTfhdDefaultDuration = 0x08;
constexpr uint32_t kTrunDataOffset = 0x01;
constexpr uint32_t kTrunFirstSampleFlags = 0x04;
constexpr uint32_t kTrunDuration = 0x100;
constexpr uint32_t kTrunSize = 0x200;
constexpr uint32_t kTrunFlags = 0x400;
constexpr uint32_t kTrunCompositionOffset = 0x800;

// Limits the reader to this atom's content. subspan does not check its arguments, so the atom must
// lie inside bytes.
ByteReader contentOf(std::span<const uint8_t> bytes, const Atom& atom) {
  return ByteReader(bytes.subspan(size_t(atom.contentOffset()), size_t(atom.contentSize())));
}

// Whether the handler of a track's media is "soun" (sound).
bool isSoundTrack(std::span<const uint8_t> moov, const Children& mdia) {
  const Atom* hdlr = mdia.find("hdlr");
  if (hdlr == nullptr) return false;
  ByteReader reader = contentOf(moov, *hdlr);
  reader.skip(8);  // version, flags, pre-defined
  return reader.text(4) == "soun";
}

struct Timing {
  uint64_t timescale = 0;
  uint64_t duration = 0;  // 0 where unknown
};

// `mvhd` and `mdhd` both start with a version, flags, the creation and modification times, the
// timescale and the duration, the times and duration in 64 bits from version 1.
EngineResult<Timing> readTiming(std::span<const uint8_t> moov, const Atom& atom) {
  ByteReader reader = contentOf(moov, atom);
  uint8_t version = reader.u8();
  reader.skip(3);
  Timing timing;
  if (version == 1) {
    reader.skip(16);
    timing.timescale = reader.u32be();
    timing.duration = reader.u64be();
    if (timing.duration == UINT64_MAX) timing.duration = 0;
  } else {
    reader.skip(8);
    timing.timescale = reader.u32be();
    timing.duration = reader.u32be();
    if (timing.duration == UINT32_MAX) timing.duration = 0;
  }
  if (!reader.ok()) return fail(EngineError::sizeMismatch());
  return timing;
}

// The track's id from its header, 0 when it does not parse.
uint32_t trackIdOf(std::span<const uint8_t> moov, const Children& trak) {
  const Atom* tkhd = trak.find("tkhd");
  if (tkhd == nullptr) return 0;
  ByteReader reader = contentOf(moov, *tkhd);
  uint8_t version = reader.u8();
  reader.skip(3 + (version == 1 ? 16 : 8));
  return reader.u32be();
}

// The sample duration the movie's `trex` gives the track's fragments.
uint32_t trexDuration(std::span<const uint8_t> moov, const Children& moovChildren,
                      uint32_t trackId) {
  const Atom* mvex = moovChildren.find("mvex");
  if (mvex == nullptr) return 0;
  auto children = childrenOf(moov, *mvex);
  if (!children) return 0;
  for (const Atom& trex : children->atoms) {
    if (!trex.is("trex")) continue;
    ByteReader reader = contentOf(moov, trex);
    reader.skip(4);
    if (reader.u32be() != trackId) continue;
    reader.skip(4);
    return reader.u32be();
  }
  return 0;
}

// What one fragment says of the track: where its samples start, when it says, and how long they
// last.
struct FragmentTiming {
  std::optional<uint64_t> start;
  uint64_t ticks = 0;
};

uint64_t runTicks(ByteReader reader, uint32_t defaultDuration) {
  uint32_t flags = reader.u32be() & 0xFFFFFF;
  uint32_t count = reader.u32be();
  if (flags & kTrunDataOffset) reader.skip(4);
  if (flags & kTrunFirstSampleFlags) reader.skip(4);
  if (!(flags & kTrunDuration)) return uint64_t(count) * defaultDuration;
  size_t entry = 4;
  for (uint32_t field : {kTrunSize, kTrunFlags, kTrunCompositionOffset}) {
    if (flags & field) entry += 4;
  }
  if (!reader.ok() || uint64_t(count) * entry > reader.remaining()) return 0;
  uint64_t ticks = 0;
  for (uint32_t i = 0; i < count; ++i) {
    ticks += reader.u32be();
    reader.skip(entry - 4);
  }
  return ticks;
}

// The track's fragment of a `moof` held at offset 0 of bytes; a fragment that does not parse
// counts for nothing.
FragmentTiming readFragment(std::span<const uint8_t> bytes, const Atom& moof, uint32_t trackId,
                            uint32_t trexDefault) {
  FragmentTiming timing;
  auto fragments = childrenOf(bytes, moof);
  if (!fragments) return timing;
  for (const Atom& traf : fragments->atoms) {
    if (!traf.is("traf")) continue;
    auto children = childrenOf(bytes, traf);
    if (!children) continue;
    const Atom* tfhd = children->find("tfhd");
    if (tfhd == nullptr) continue;
    ByteReader header = contentOf(bytes, *tfhd);
    uint32_t flags = header.u32be() & 0xFFFFFF;
    if (header.u32be() != trackId) continue;
    if (flags & kTfhdBaseDataOffset) header.skip(8);
    if (flags & kTfhdSampleDescription) header.skip(4);
    uint32_t defaultDuration = trexDefault;
    if (flags & kTfhdDefaultDuration) defaultDuration = header.u32be();
    if (!header.ok()) continue;
    if (const Atom* tfdt = children->find("tfdt")) {
      ByteReader decode = contentOf(bytes, *tfdt);
      uint8_t version = decode.u8();
      decode.skip(3);
      uint64_t start = version == 1 ? decode.u64be() : decode.u32be();
      if (decode.ok()) timing.start = start;
    }
    for (const Atom& trun : children->atoms) {
      if (trun.is("trun")) timing.ticks += runTicks(contentOf(bytes, trun), defaultDuration);
    }
  }
  return timing;
}

// The media duration of a fragmented track: the start of its last fragment that states one,
// plus the samples from there to the end.
EngineResult<uint64_t> fragmentedTicks(Stream& stream, std::span<const Atom> top, uint32_t trackId,
                                       uint32_t trexDefault) {
  uint64_t ticks = 0;
  for (auto atom = top.rbegin(); atom != top.rend(); ++atom) {
    if (!atom->is("moof") || atom->size > kMaxFragmentSize) continue;
    TRY_ASSIGN(std::vector<uint8_t> bytes, stream.readVectorAt(atom->offset, atom->size));
    Atom moof = *atom;
    moof.offset = 0;
    FragmentTiming timing = readFragment(bytes, moof, trackId, trexDefault);
    ticks += timing.ticks;
    if (timing.start) return *timing.start + ticks;
  }
  return ticks;
}

// The seconds of media an edit list presents, none without one. An edit that starts past the
// first samples skips the priming an AAC encoder puts in front; an empty edit is a delay before
// the media, not part of it.
std::optional<double> editedSeconds(std::span<const uint8_t> moov, const Children& trak,
                                    const Timing& movie, const Timing& media) {
  const Atom* edts = trak.find("edts");
  if (edts == nullptr) return std::nullopt;
  auto edits = childrenOf(moov, *edts);
  if (!edits) return std::nullopt;
  const Atom* elst = edits->find("elst");
  if (elst == nullptr) return std::nullopt;
  ByteReader reader = contentOf(moov, *elst);
  uint8_t version = reader.u8();
  reader.skip(3);
  uint32_t count = reader.u32be();
  double total = 0;
  bool any = false;
  for (uint32_t i = 0; i < count && reader.ok(); ++i) {
    uint64_t segment = version == 1 ? reader.u64be() : reader.u32be();
    auto mediaTime = version == 1 ? int64_t(reader.u64be()) : int64_t(int32_t(reader.u32be()));
    reader.skip(4);  // rate
    if (!reader.ok() || mediaTime < 0) continue;
    uint64_t rest = media.duration > uint64_t(mediaTime) ? media.duration - uint64_t(mediaTime) : 0;
    double restSeconds = secondsOf(rest, media.timescale);
    double seconds = segment == 0 ? restSeconds : secondsOf(segment, movie.timescale);
    any = true;
    total += std::min(seconds, restSeconds);
  }
  if (!any || !(total > 0)) return std::nullopt;
  return total;
}

}  // namespace

EngineResult<AudioProperties> readProperties(Stream& stream, std::span<const Atom> top,
                                             std::span<const uint8_t> moov,
                                             const Children& moovChildren, uint64_t mediaBytes) {
  // The movie's timescale only measures edits; a movie header that does not parse leaves them to
  // the media's own duration.
  Timing movie;
  if (const Atom* mvhd = moovChildren.find("mvhd")) {
    if (auto timing = readTiming(moov, *mvhd)) movie = *timing;
  }
  for (const Atom& trak : moovChildren.atoms) {
    if (!trak.is("trak")) continue;
    TRY_ASSIGN(std::optional<Children> mdiaChildren, childrenAt(moov, trak, {"mdia"}));
    if (!mdiaChildren || !isSoundTrack(moov, *mdiaChildren)) continue;

    AudioProperties props;
    const Atom* mdhd = mdiaChildren->find("mdhd");
    if (mdhd == nullptr) {
      return fail(EngineError::fileDecoding(AudioFileType::Mp4, message::kNoMdhd));
    }
    TRY_ASSIGN(Timing media, readTiming(moov, *mdhd));
    TRY_ASSIGN(Children trakChildren, childrenOf(moov, trak));
    if (media.duration == 0 && moovChildren.find("mvex") != nullptr) {
      uint32_t trackId = trackIdOf(moov, trakChildren);
      TRY_ASSIGN(media.duration,
                 fragmentedTicks(stream, top, trackId, trexDuration(moov, moovChildren, trackId)));
    }
    double mediaSeconds = secondsOf(media.duration, media.timescale);
    props.durationSeconds = editedSeconds(moov, trakChildren, movie, media).value_or(mediaSeconds);

    TRY_ASSIGN(std::optional<Children> stbl, childrenAt(moov, trak, {"mdia", "minf", "stbl"}));
    if (!stbl) return fail(EngineError::fileDecoding(AudioFileType::Mp4, message::kNoFourcc));
    TRY(readSampleEntry(moov, *stbl, props));
    props.bitrateKbps = kbpsOf(mediaBytes, mediaSeconds > 0 ? mediaSeconds : props.durationSeconds);
    return props;
  }
  return fail(EngineError::fileDecoding(AudioFileType::Mp4, message::kNoAudioTracks));
}

}  // namespace tagsmith::mp4
