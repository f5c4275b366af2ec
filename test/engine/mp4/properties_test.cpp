#include "engine/mp4/properties.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <optional>

#include "engine/mp4/mp4_builder.hpp"
#include "engine/support/tagged_bytes.hpp"

namespace tagsmith {
namespace {

using namespace tagsmith::testing;
using namespace tagsmith::testing::mp4;

// A descriptor of the ES descriptor tree, its length in one byte.
Bytes descriptor(uint8_t tag, const Bytes& body) {
  return cat({Bytes{tag, uint8_t(body.size())}, body});
}

// An esds atom of MPEG-4 audio whose AudioSpecificConfig is given.
Bytes esds(const Bytes& audioSpecificConfig, uint8_t objectType = 0x40) {
  Bytes config =
      cat({Bytes{objectType, 0x15, 0, 0, 0}, be32(0), be32(0), descriptor(5, audioSpecificConfig)});
  return fullAtom("esds", descriptor(3, cat({be16(1), Bytes{0}, descriptor(4, config)})));
}

// A sound sample entry of version 0 (channels, sample size, 16.16 rate) and its child atoms.
Bytes soundEntry(std::string_view fourcc, uint16_t channels, uint16_t bits, uint32_t rate,
                 const Bytes& children = {}) {
  return atom(fourcc, cat({Bytes(6, 0), be16(1), Bytes(8, 0), be16(channels), be16(bits), be16(0),
                           be16(0), be32(rate << 16), children}));
}

struct Track {
  Bytes entry;
  uint32_t timescale = 44100;
  uint32_t duration = 44100;
  Bytes edits = {};       // an edts atom
  Bytes movieExtra = {};  // further moov children (mvex)
};

// ftyp, a moov whose movie timescale is 1000 and whose only track is the sound track, then 1000
// bytes of media and any further top-level atoms.
Bytes movie(const Track& track, const Bytes& after = {}) {
  Bytes mvhd = fullAtom("mvhd", cat({be32(0), be32(0), be32(1000), be32(0), Bytes(80, 0)}));
  Bytes tkhd = fullAtom("tkhd", cat({be32(0), be32(0), be32(1), Bytes(72, 0)}));
  Bytes mdhd = fullAtom(
      "mdhd", cat({be32(0), be32(0), be32(track.timescale), be32(track.duration), be32(0)}));
  Bytes hdlr = fullAtom("hdlr", cat({be32(0), str("soun"), Bytes(12, 0), {0}}));
  Bytes stsd = fullAtom("stsd", cat({be32(1), track.entry}));
  Bytes stbl = atom("stbl", {stsd, fullAtom("stco", be32(0))});
  Bytes trak =
      atom("trak", cat({tkhd, track.edits, atom("mdia", {mdhd, hdlr, atom("minf", {stbl})})}));
  return cat({ftyp(), atom("moov", cat({mvhd, trak, track.movieExtra})),
              atom("mdat", Bytes(1000, 0x21)), after});
}

Bytes editList(uint32_t segment, int32_t mediaTime) {
  return atom(
      "edts",
      {fullAtom("elst", cat({be32(1), be32(segment), be32(uint32_t(mediaTime)), be32(0x10000)}))});
}

AudioProperties propertiesOf(const Bytes& bytes) {
  auto file = readBytes(bytes);
  EXPECT_TRUE(file) << file.error().text();
  return file ? file->properties : AudioProperties{};
}

TEST(Mp4Properties, TheCodecsConfigurationOverridesTheSampleEntrysDefaults) {
  // AAC LC at 44100 Hz, channel configuration 1, where the entry says two channels.
  const Bytes lcMono = {0x12, 0x08};
  // HE-AAC signalled explicitly: SBR over a 22050 Hz core, stereo, doubled to 44100 Hz.
  const Bytes heStereo = {0x2B, 0x92, 0x08, 0x00};
  // The ALAC cookie: frame length, version, 24 bits, tuning, 6 channels, run, frame bytes, rate.
  const Bytes alacCookie = fullAtom("alac", cat({be32(4096), Bytes{0, 24, 40, 10, 14, 6}, be16(255),
                                                 be32(0), be32(0), be32(96000)}));
  // A FLAC STREAMINFO of 48000 Hz, 2 channels, 24 bits.
  const Bytes dfla =
      fullAtom("dfLa", cat({Bytes{0x80, 0, 0, 34}, Bytes(10, 0),
                            be32((48000u << 12) | (1u << 9) | (23u << 4)), Bytes(20, 0)}));
  struct Case {
    const char* name;
    Bytes entry;
    std::string_view codec;
    std::optional<bool> lossless;
    uint32_t sampleRate;
    uint8_t channels;
    uint8_t bits;
  };
  const Case cases[] = {
      {"AAC LC, mono by its configuration", soundEntry("mp4a", 2, 16, 44100, esds(lcMono)), "AAC",
       false, 44100, 1, 0},
      {"HE-AAC, the rate SBR gives", soundEntry("mp4a", 2, 16, 22050, esds(heStereo)), "AAC", false,
       44100, 2, 0},
      {"MP3 in MP4", soundEntry("mp4a", 2, 16, 44100, esds({}, 0x6B)), "MP3", false, 44100, 2, 0},
      {"another codec in an mp4a entry", soundEntry("mp4a", 2, 16, 44100, esds({}, 0xDD)), "",
       std::nullopt, 44100, 2, 0},
      {"a damaged esds leaves the entry's fields",
       soundEntry("mp4a", 2, 16, 32000, fullAtom("esds", Bytes{3, 40, 0})), "AAC", false, 32000, 2,
       0},
      {"ALAC by its cookie", soundEntry("alac", 2, 16, 0, alacCookie), "ALAC", true, 96000, 6, 24},
      {"FLAC by its STREAMINFO", soundEntry("fLaC", 2, 16, 44100, dfla), "FLAC", true, 48000, 2,
       24},
      {"Opus", soundEntry("Opus", 2, 16, 48000, atom("dOps", Bytes{0, 1, 0, 0})), "Opus", false,
       48000, 1, 0},
      {"an entry not named", soundEntry("samr", 1, 16, 8000), "", std::nullopt, 8000, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioProperties props = propertiesOf(movie({.entry = c.entry}));
    EXPECT_EQ(props.codec, c.codec);
    EXPECT_EQ(props.lossless, c.lossless);
    EXPECT_EQ(props.sampleRate, c.sampleRate);
    EXPECT_EQ(props.channels, c.channels);
    EXPECT_EQ(props.bitsPerSample, c.bits);
    EXPECT_NEAR(props.durationSeconds, 1, 1e-9);
    EXPECT_EQ(props.bitrateKbps, 8u);  // 992 bytes of media in a second, rounded
  }
}

TEST(Mp4Properties, AQuickTimeVersion2EntryGivesItsRateAsAFloat) {
  Bytes v2 = cat({Bytes(6, 0), be16(1), be16(2), Bytes(6, 0), be16(3), be16(16), be16(0xFFFE),
                  be16(0), be32(0x10000), be32(72), be64(std::bit_cast<uint64_t>(192000.0)),
                  be32(6), be32(0x7F000000), be32(24), be32(0), be32(0), be32(1)});
  AudioProperties props = propertiesOf(movie({.entry = atom("alac", v2)}));
  EXPECT_EQ(props.sampleRate, 192000u);
  EXPECT_EQ(props.channels, 6);
  EXPECT_EQ(props.codec, "ALAC");
}

TEST(Mp4Properties, TheEditListTrimsThePrimingAndPadding) {
  Bytes aac = soundEntry("mp4a", 1, 16, 44100, esds({0x12, 0x08}));
  struct Case {
    const char* name;
    Bytes edits;
    double seconds;
  };
  const Case cases[] = {
      // 2112 samples of priming, then a second of the 48000-sample media.
      {"an edit of one second after the priming", editList(1000, 2112), 1},
      {"an edit that runs past the media ends with it", editList(5000, 2112),
       (48000 - 2112) / 44100.0},
      {"an edit of no stated length runs to the end", editList(0, 2112), (48000 - 2112) / 44100.0},
      {"an empty edit is no media", editList(500, -1), 48000 / 44100.0},
      {"no edit list", {}, 48000 / 44100.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioProperties props =
        propertiesOf(movie({.entry = aac, .duration = 48000, .edits = c.edits}));
    EXPECT_NEAR(props.durationSeconds, c.seconds, 1e-9);
    // The bit rate is the media's, over all its samples.
    EXPECT_EQ(props.bitrateKbps, uint32_t(992 * 8 / (48000 / 44100.0) / 1000 + 0.5));
  }
}

// A movie fragment of the track: a tfhd with a default duration, a tfdt when `start` is given,
// and a trun of `count` samples, each lasting `durations` where given.
Bytes fragment(std::optional<uint64_t> start, uint32_t count, std::vector<uint32_t> durations) {
  Bytes tfhd = fullAtom("tfhd", cat({be32(1), be32(1024)}), 0x08);
  Bytes tfdt = start ? fullAtom("tfdt", be64(*start), 0x01000000) : Bytes{};
  Bytes samples;
  for (uint32_t duration : durations) append(samples, cat({be32(duration), be32(10)}));
  Bytes trun = durations.empty() ? fullAtom("trun", be32(count))
                                 : fullAtom("trun", cat({be32(count), samples}), 0x300);
  return cat({atom("moof", {fullAtom("mfhd", be32(1)), atom("traf", {tfhd, tfdt, trun})}),
              atom("mdat", Bytes(10, 0))});
}

TEST(Mp4Properties, AFragmentedFileTakesItsDurationFromItsFragments) {
  Bytes aac = soundEntry("mp4a", 1, 16, 44100, esds({0x12, 0x08}));
  Bytes mvex =
      atom("mvex", {fullAtom("trex", cat({be32(1), be32(1), be32(512), be32(0), be32(0)}))});
  struct Case {
    const char* name;
    Bytes fragments;
    uint64_t ticks;
  };
  const Case cases[] = {
      {"the last fragment's start and samples",
       cat({fragment(0, 10, {}), fragment(10240, 2, {1024, 500})}), 10240 + 1524},
      {"every fragment summed without a start",
       cat({fragment(std::nullopt, 10, {}), fragment(std::nullopt, 2, {1024, 500})}),
       10 * 1024 + 1524},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioProperties props =
        propertiesOf(movie({.entry = aac, .duration = 0, .movieExtra = mvex}, c.fragments));
    EXPECT_NEAR(props.durationSeconds, double(c.ticks) / 44100, 1e-9);
  }
}

}  // namespace
}  // namespace tagsmith
