#include "engine/mp4/properties.hpp"

#include "engine/base/byte_reader.hpp"
#include "engine/mp4/messages.hpp"

namespace tagsmith::mp4 {
namespace {

// An audio sample entry: 6 reserved bytes, a data reference index, 8 bytes of version, revision
// and vendor, then channels, sample size, compression id, packet size and a 16.16 sample rate.
constexpr uint64_t kSampleEntryFields = 28;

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

EngineResult<void> readMediaHeader(std::span<const uint8_t> moov, const Atom& mdhd,
                                   AudioProperties& props) {
  ByteReader reader = contentOf(moov, mdhd);
  uint8_t version = reader.u8();
  reader.skip(3);
  uint64_t timescale = 0;
  uint64_t duration = 0;
  if (version == 1) {
    reader.skip(16);
    timescale = reader.u32be();
    duration = reader.u64be();
  } else {
    reader.skip(8);
    timescale = reader.u32be();
    duration = reader.u32be();
  }
  if (!reader.ok()) return fail(EngineError::sizeMismatch());
  if (timescale != 0) {
    props.durationMs = duration / timescale * 1000 + duration % timescale * 1000 / timescale;
  }
  return {};
}

EngineResult<void> readSampleEntry(std::span<const uint8_t> moov, const Children& stbl,
                                   AudioProperties& props) {
  const Atom* stsd = stbl.find("stsd");
  constexpr uint64_t kEntriesOffset = 8;  // version, flags and the entry count
  if (stsd == nullptr || stsd->contentSize() < kEntriesOffset + kHeaderSize) {
    return fail(EngineError::fileDecoding(AudioFileType::Mp4, message::kNoFourcc));
  }
  TRY_ASSIGN(Children entries, walkChildren(moov, stsd->contentOffset() + kEntriesOffset,
                                            stsd->end(), Names::Checked));
  if (entries.atoms.empty()) {
    return fail(EngineError::fileDecoding(AudioFileType::Mp4, message::kNoFourcc));
  }
  const Atom& entry = entries.atoms.front();
  if (entry.contentSize() < kSampleEntryFields) {
    return fail(EngineError::fileDecoding(AudioFileType::Mp4, message::kNoSampleEntry));
  }
  ByteReader reader = contentOf(moov, entry);
  reader.skip(16);
  props.channels = uint8_t(reader.u16be());
  reader.skip(6);
  props.sampleRate = reader.u32be() >> 16;
  return {};
}

}  // namespace

EngineResult<AudioProperties> readProperties(std::span<const uint8_t> moov,
                                             const Children& moovChildren, uint64_t mediaBytes) {
  for (const Atom& trak : moovChildren.atoms) {
    if (!trak.is("trak")) continue;
    TRY_ASSIGN(std::optional<Children> mdiaChildren, childrenAt(moov, trak, {"mdia"}));
    if (!mdiaChildren || !isSoundTrack(moov, *mdiaChildren)) continue;

    AudioProperties props;
    const Atom* mdhd = mdiaChildren->find("mdhd");
    if (mdhd == nullptr) {
      return fail(EngineError::fileDecoding(AudioFileType::Mp4, message::kNoMdhd));
    }
    TRY(readMediaHeader(moov, *mdhd, props));
    TRY_ASSIGN(std::optional<Children> stbl, childrenAt(moov, trak, {"mdia", "minf", "stbl"}));
    if (!stbl) return fail(EngineError::fileDecoding(AudioFileType::Mp4, message::kNoFourcc));
    TRY(readSampleEntry(moov, *stbl, props));
    if (props.durationMs > 0) props.bitrateKbps = uint32_t(mediaBytes * 8 / props.durationMs);
    return props;
  }
  return fail(EngineError::fileDecoding(AudioFileType::Mp4, message::kNoAudioTracks));
}

}  // namespace tagsmith::mp4
