#include "engine/mp4/sample_entry.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>

#include "engine/base/byte_reader.hpp"
#include "engine/mp4/messages.hpp"

namespace tagsmith::mp4 {
namespace {

// An audio sample entry: 6 reserved bytes, a data reference index, a version, revision and
// vendor, then channels, sample size, compression id, packet size and a 16.16 sample rate.
// QuickTime's sound entries of version 1 and 2 add 16 and 36 bytes before the child atoms.
constexpr uint64_t kSampleEntryFields = 28;
constexpr uint64_t kVersion1Extra = 16;
constexpr uint64_t kVersion2Extra = 36;

constexpr std::array<uint32_t, 13> kAacSampleRates = {
    96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350,
};
// Channels by channel configuration; 0 leaves them to a program config element.
constexpr std::array<uint8_t, 15> kAacChannels = {0, 1, 2, 3, 4, 5, 6, 8, 0, 0, 0, 7, 8, 24, 8};

constexpr uint8_t kAotSbr = 5;
constexpr uint8_t kAotPs = 29;
constexpr uint8_t kAotEscape = 31;
constexpr uint8_t kAotLayer1 = 32;
constexpr uint8_t kAotLayer3 = 34;
constexpr uint8_t kAotAls = 36;

constexpr uint8_t kEsDescriptor = 3;
constexpr uint8_t kDecoderConfig = 4;
constexpr uint8_t kDecoderSpecificInfo = 5;
constexpr uint8_t kMpeg4Audio = 0x40;
constexpr uint8_t kMpeg2AacMain = 0x66;
constexpr uint8_t kMpeg2AacSsr = 0x68;
constexpr uint8_t kMpeg2Audio = 0x69;
constexpr uint8_t kMpeg1Audio = 0x6B;

// Bits most significant first; a read past the end gives zeros and marks the reader.
class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  uint32_t bits(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      if (position_ >= bytes_.size() * 8) {
        ok_ = false;
        return 0;
      }
      uint8_t byte = bytes_[position_ / 8];
      value = value << 1 | ((byte >> (7 - position_ % 8)) & 1);
      ++position_;
    }
    return value;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
  bool ok_ = true;
};

std::span<const uint8_t> contentOf(std::span<const uint8_t> bytes, const Atom& atom) {
  return bytes.subspan(size_t(atom.contentOffset()), size_t(atom.contentSize()));
}

uint32_t aacRate(BitReader& bits) {
  uint32_t index = bits.bits(4);
  if (index == 15) return bits.bits(24);
  return index < kAacSampleRates.size() ? kAacSampleRates[index] : 0;
}

uint8_t audioObjectType(BitReader& bits) {
  auto type = uint8_t(bits.bits(5));
  return type == kAotEscape ? uint8_t(kAotLayer1 + bits.bits(6)) : type;
}

// The AudioSpecificConfig of MPEG-4 audio: object type, sample rate and channel configuration,
// and with explicit SBR the rate it doubles to.
void readAudioSpecificConfig(std::span<const uint8_t> config, AudioProperties& props) {
  BitReader bits(config);
  uint8_t type = audioObjectType(bits);
  uint32_t rate = aacRate(bits);
  uint32_t channelConfiguration = bits.bits(4);
  if (type == kAotSbr || type == kAotPs) rate = aacRate(bits);
  if (!bits.ok()) return;
  if (type >= kAotLayer1 && type <= kAotLayer3) {
    constexpr std::array<std::string_view, 3> kLayers = {codec::kMp1, codec::kMp2, codec::kMp3};
    props.codec = kLayers[type - kAotLayer1];
  } else if (type == kAotAls) {
    props.codec = {};  // MPEG-4 ALS, lossless and not named here
    props.lossless = true;
  }
  if (rate != 0) props.sampleRate = rate;
  uint8_t channels =
      channelConfiguration < kAacChannels.size() ? kAacChannels[channelConfiguration] : 0;
  // Parametric stereo codes a mono signal that decodes to two channels.
  if (type == kAotPs && channels == 1) channels = 2;
  if (channels != 0) props.channels = channels;
}

// A descriptor's tag and its length of 7 bits per byte, the top bit marking more.
struct Descriptor {
  uint8_t tag = 0;
  std::span<const uint8_t> body;
};

Descriptor nextDescriptor(ByteReader& reader) {
  Descriptor descriptor;
  descriptor.tag = reader.u8();
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t byte = reader.u8();
    length = length << 7 | (byte & 0x7F);
    if (!(byte & 0x80)) break;
  }
  descriptor.body = reader.bytes(std::min<size_t>(length, reader.remaining()));
  return descriptor;
}

// The ES descriptor of an `esds` atom: the object type names the codec, and the decoder
// configuration of MPEG-4 audio holds its AudioSpecificConfig.
void readEsds(std::span<const uint8_t> content, AudioProperties& props) {
  ByteReader reader(content);
  reader.skip(4);  // version and flags
  Descriptor es = nextDescriptor(reader);
  if (!reader.ok() || es.tag != kEsDescriptor) return;
  ByteReader esReader(es.body);
  esReader.skip(2);  // ES id
  uint8_t flags = esReader.u8();
  if (flags & 0x80) esReader.skip(2);              // the stream it depends on
  if (flags & 0x40) esReader.skip(esReader.u8());  // a URL
  if (flags & 0x20) esReader.skip(2);              // the OCR stream
  Descriptor config = nextDescriptor(esReader);
  if (!esReader.ok() || config.tag != kDecoderConfig) return;
  ByteReader configReader(config.body);
  uint8_t objectType = configReader.u8();
  configReader.skip(12);  // stream type, buffer size, maximum and average bit rates
  if (!configReader.ok()) return;
  if (objectType == kMpeg2Audio || objectType == kMpeg1Audio) {
    props.codec = codec::kMp3;
    return;
  }
  if (objectType != kMpeg4Audio && (objectType < kMpeg2AacMain || objectType > kMpeg2AacSsr)) {
    // Another codec carried in an "mp4a" entry; not one this reader names.
    props.codec = {};
    props.lossless.reset();
    return;
  }
  props.codec = codec::kAac;
  Descriptor specific = nextDescriptor(configReader);
  if (configReader.ok() && specific.tag == kDecoderSpecificInfo && objectType == kMpeg4Audio) {
    readAudioSpecificConfig(specific.body, props);
  }
}

// The ALAC magic cookie: frame length, compatible version, bit depth, three tuning bytes,
// channels, maximum run, maximum frame bytes, average bit rate and sample rate.
void readAlacCookie(std::span<const uint8_t> content, AudioProperties& props) {
  ByteReader reader(content);
  reader.skip(4 + 4 + 1);  // version and flags, frame length, compatible version
  uint8_t bits = reader.u8();
  reader.skip(3);
  uint8_t channels = reader.u8();
  reader.skip(2 + 4 + 4);
  uint32_t rate = reader.u32be();
  if (!reader.ok()) return;
  if (bits != 0) props.bitsPerSample = bits;
  if (channels != 0) props.channels = channels;
  if (rate != 0) props.sampleRate = rate;
}

// The `dfLa` atom: a FLAC STREAMINFO block behind its block header.
void readFlacConfig(std::span<const uint8_t> content, AudioProperties& props) {
  ByteReader reader(content);
  reader.skip(4 + 4 + 10);           // version and flags, the block header, block and frame sizes
  uint32_t packed = reader.u32be();  // rate (20 bits), channels - 1 (3), bits per sample - 1 (5)
  if (!reader.ok() || (packed >> 12) == 0) return;
  props.sampleRate = packed >> 12;
  props.channels = uint8_t(((packed >> 9) & 0x07) + 1);
  props.bitsPerSample = uint8_t(((packed >> 4) & 0x1F) + 1);
}

// The `dOps` atom: version, then the channels an Opus decoder gives.
void readOpusConfig(std::span<const uint8_t> content, AudioProperties& props) {
  ByteReader reader(content);
  reader.skip(1);
  uint8_t channels = reader.u8();
  if (reader.ok() && channels != 0) props.channels = channels;
}

struct EntryKind {
  std::string_view fourcc;
  std::string_view codec;
  std::optional<bool> lossless;
  std::string_view config;  // the child atom holding the codec's configuration
  void (*read)(std::span<const uint8_t>, AudioProperties&);
};
constexpr std::array<EntryKind, 7> kEntryKinds = {{
    {"mp4a", codec::kAac, false, "esds", readEsds},
    {"alac", codec::kAlac, true, "alac", readAlacCookie},
    {"fLaC", codec::kFlac, true, "dfLa", readFlacConfig},
    {"Opus", codec::kOpus, false, "dOps", readOpusConfig},
    {"ac-3", codec::kAc3, false, {}, nullptr},
    {"ec-3", codec::kEac3, false, {}, nullptr},
    {".mp3", codec::kMp3, false, {}, nullptr},
}};

}  // namespace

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
  ByteReader reader(contentOf(moov, entry));
  reader.skip(8);
  uint16_t version = reader.u16be();
  reader.skip(6);
  props.channels = uint8_t(reader.u16be());
  reader.skip(6);
  props.sampleRate = reader.u32be() >> 16;

  uint64_t extra = version == 1 ? kVersion1Extra : version == 2 ? kVersion2Extra : 0;
  if (version == 2 && entry.contentSize() >= kSampleEntryFields + kVersion2Extra) {
    // Version 2 moves the rate to a 64-bit float and the channels to a 32-bit count.
    reader.skip(4);
    uint64_t rateBits = reader.u64be();
    auto rate = std::bit_cast<double>(rateBits);
    uint32_t channels = reader.u32be();
    props.sampleRate = rate >= 1 && rate < double(UINT32_MAX) ? uint32_t(rate) : 0;
    props.channels = uint8_t(std::min<uint32_t>(channels, UINT8_MAX));
  }

  const EntryKind* kind = nullptr;
  for (const EntryKind& candidate : kEntryKinds) {
    if (entry.is(candidate.fourcc)) kind = &candidate;
  }
  if (kind == nullptr) return {};
  props.codec = kind->codec;
  props.lossless = kind->lossless;
  if (kind->read == nullptr || entry.contentSize() < kSampleEntryFields + extra) return {};
  auto children = walkChildren(moov, entry.contentOffset() + kSampleEntryFields + extra,
                               entry.end(), Names::Checked);
  if (!children) return {};
  if (const Atom* config = children->find(kind->config))
    kind->read(contentOf(moov, *config), props);
  return {};
}

}  // namespace tagsmith::mp4
