/*
 * Builds Monkey's Audio files in memory and checks what the reader makes of them: audio
 * properties, error texts, tag order and the result of a save. The header builder picks one of two
 * layouts by version, with 3980 as the boundary, and the expected values here are worked out from
 * the fields given to it. The last test surrounds the audio with three kinds of tag, reads them,
 * saves into a target built from the same bytes and reads that target again.
 */
#include "engine/monkeys/monkeys_file.hpp"

#include <gtest/gtest.h>

#include "engine/ape/ape_tag.hpp"
#include "engine/engine.hpp"
#include "engine/file_type.hpp"
#include "engine/id3v2/tag_builder.hpp"
#include "engine/monkeys/monkeys_builder.hpp"
#include "engine/support/mpeg_bytes.hpp"
#include "engine/support/save_target.hpp"
#include "engine/support/tagged_bytes.hpp"

namespace tagsmith {
namespace {

using namespace tagsmith::testing;
namespace mac = tagsmith::testing::monkeys;
namespace v2 = tagsmith::testing::id3v2;

// The duration is (totalFrames - 1) * blocks per frame + finalFrameBlocks, over the sample rate.
// The default header gives 73728 + 14472 = 88200 blocks, so 2000 ms at 44100 Hz. The older layout
// stores no blocks per frame, so the expected times pin the count the reader derives: 73728 for
// version 3800 at compression 4000 (9216 ms at 8000 Hz) and 9216 for version 3700 (1000 ms at 9216
// Hz).
TEST(MonkeysAudioProperties, ComeFromEitherHeaderLayout) {
  struct Case {
    const char* name;
    mac::Header header;
    uint32_t sampleRate;
    uint8_t channels;
    uint64_t durationMs;
    uint8_t bits;
  };
  // The older layout has no bit depth field either: the 3970 case sets neither format flag and
  // expects 16. With no frames the duration must be 0, although finalFrameBlocks still holds
  // 14472.
  const Case cases[] = {
      {"descriptor and header", {}, 44100, 2, 2000, 16},
      {"longer descriptor, 24 bits",
       {.descriptorSize = 60, .bitsPerSample = 24},
       44100,
       2,
       2000,
       24},
      {"older header, version 3970",
       {.version = 3970, .finalFrameBlocks = 44100, .totalFrames = 1},
       44100,
       2,
       1000,
       16},
      {"older header, extra high compression of 3800, 8 bits",
       {.version = 3800,
        .finalFrameBlocks = 0,
        .totalFrames = 2,
        .channels = 1,
        .sampleRate = 8000,
        .compression = 4000,
        .formatFlags = 0x1},
       8000,
       1,
       9216,
       8},
      {"older header, version 3700, 24 bits",
       {.version = 3700,
        .finalFrameBlocks = 0,
        .totalFrames = 2,
        .sampleRate = 9216,
        .formatFlags = 0x8},
       9216,
       2,
       1000,
       24},
      {"no frames", {.totalFrames = 0}, 44100, 2, 0, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = readBytes(mac::file(c.header));
    ASSERT_TRUE(file) << file.error().text();
    EXPECT_EQ(file->type, AudioFileType::Ape);
    EXPECT_EQ(file->properties.sampleRate, c.sampleRate);
    EXPECT_EQ(file->properties.channels, c.channels);
    EXPECT_NEAR(file->properties.durationSeconds * 1000, double(c.durationMs), 1);
    EXPECT_EQ(file->properties.bitsPerSample, c.bits);
    EXPECT_EQ(file->properties.codec, "Monkey's Audio");
    EXPECT_EQ(file->properties.lossless, true);
    // The header and the 64 bytes after it, over the duration.
    uint64_t bytes = mac::header(c.header).size() + 64;
    // Bits per millisecond equal kbps. The default file has 76 + 64 = 140 bytes, so 1120 bits over
    // 2000 ms give 0.56, rounded to 1. The zero case is split off to avoid a division by zero.
    EXPECT_EQ(file->properties.bitrateKbps,
              c.durationMs == 0 ? 0 : uint32_t(bytes * 8.0 / double(c.durationMs) + 0.5));
  }
}

TEST(MonkeysAudioProperties, DamagedHeadersFailWithTheirMessage) {
  Bytes current = mac::header({});
  Bytes old = mac::header({.version = 3950});
  Bytes hostileDescriptor = mac::file({});
  // Bytes 8 to 10 are the low bytes of the little-endian descriptor size, which becomes 16777215
  // in a file of 140 bytes.
  hostileDescriptor[8] = 0xFF, hostileDescriptor[9] = 0xFF, hostileDescriptor[10] = 0xFF;
  struct Case {
    const char* name;
    Bytes bytes;
    const char* text;
  };
  // The cuts follow the layout: the current header is a 52-byte descriptor plus 24 bytes, so 30
  // bytes end inside the descriptor and 75 inside the header. The older header has 32 bytes and is
  // cut to 30.
  const Case cases[] = {
      {"not MAC", bytesOf("MACX\x96\x0f"),
       "Ape: Invalid data found while reading header, expected any of [\"MAC \", \"APETAGEX\", "
       "\"ID3\"]"},
      {"no version", bytesOf("MAC "), "Ape: Not enough data left in reader to finish MAC header"},
      {"descriptor cut short", Bytes(current.begin(), current.begin() + 30),
       "Ape: Not enough data left in reader to finish file descriptor"},
      {"hostile descriptor size", hostileDescriptor,
       "Ape: Not enough data left in reader to finish file descriptor"},
      {"header cut short", Bytes(current.begin(), current.end() - 1),
       "Ape: Not enough data left in reader to finish MAC header"},
      {"older header cut short", Bytes(old.begin(), old.end() - 2),
       "Ape: Not enough data left in reader to finish MAC header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = readBytes(c.bytes);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().text(), c.text);
  }
}

TEST(MonkeysAudioFile, ReadsTheTagsInOrderAndRefusesToWriteTheLeadingId3v2) {
  Bytes audio = mac::file({});
  Bytes bytes = cat({v2::tag(3, v2::frame(3, "TIT2", v2::latin1("Leading"))), audio,
                     apeTag("Ape title"), id3v1Trailer("V1 title")});
  auto file = readBytes(bytes);
  ASSERT_TRUE(file) << file.error().text();
  ASSERT_EQ(file->tags.size(), 3u);
  // The list does not follow the file: the ID3v1 trailer comes first here although it is last in
  // the bytes.
  EXPECT_EQ(file->tags[0].format(), TagFormat::Id3v1);
  EXPECT_EQ(file->tags[1].format(), TagFormat::Id3v2);
  EXPECT_EQ(file->tags[2].format(), TagFormat::Ape);

  testing::SaveTarget stream(bytes);
  auto refused = saveTag(file->tags[1], stream.stream(), WriteSettings{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::UnsupportedTag);

  // A cleared APE tag goes away; the ID3v1 trailer stays behind the audio.
  testing::SaveTarget clearing(bytes);
  ASSERT_TRUE(saveTag(GenericTag(TagFormat::Ape), clearing.stream(), WriteSettings{}));
  auto cleared = readBytes(clearing.bytes());
  ASSERT_TRUE(cleared) << cleared.error().text();
  ASSERT_EQ(cleared->tags.size(), 2u);
  EXPECT_EQ(cleared->tags[0].format(), TagFormat::Id3v1);
  EXPECT_EQ(cleared->tags[1].format(), TagFormat::Id3v2);
}

}  // namespace
}  // namespace tagsmith
