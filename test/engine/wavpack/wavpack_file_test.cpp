/*
 * Feeds hand-built WavPack blocks to readBytes and checks the audio properties, error texts and
 * trailing tags that come back. The builder's defaults describe one second of mono at 44100 Hz; a
 * case overrides just the fields it is about, and naming flags replaces the default rate and mono
 * bits as a whole. The save test also writes an edited tag through saveTag and reads the result
 * again. The last test reads stored fixture files instead of built bytes.
 */
#include "engine/wavpack/wavpack_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/ape/ape_tag.hpp"
#include "engine/engine.hpp"
#include "engine/file_type.hpp"
#include "engine/support/mpeg_bytes.hpp"
#include "engine/support/save_target.hpp"
#include "engine/support/tagged_bytes.hpp"
#include "engine/wavpack/wavpack_builder.hpp"

namespace tagsmith {
namespace {

using namespace tagsmith::testing;
using namespace tagsmith::testing::wavpack;

TEST(WavPackProperties, ComeFromTheFirstBlock) {
  struct Case {
    const char* name;
    Block block;
    uint32_t sampleRate;
    uint8_t channels;
    uint64_t durationMs;
  };
  // Duration is samples over rate: 22050 / 44100 gives 500 ms. A custom rate is three
  // little-endian bytes, so 0x58, 0x1B, 0 is 0x1B58 = 7000 Hz. The sub-blocks in front of the rate
  // make the reader step over a pad byte (3 bytes stored as 4) and over the three-byte size form
  // (600 bytes are 300 words, above 255). For DSD the rate is 8 * 44100 = 352800 Hz, so 44100
  // samples last 125 ms.
  const Case cases[] = {
      {"standard rate, mono", {}, 44100, 1, 1000},
      {"stereo", {.totalSamples = 22050, .flags = kRate44100}, 44100, 2, 500},
      {"custom rate",
       {.totalSamples = 7000,
        .flags = kCustomRate | kMono,
        .subBlocks = subBlock(0x27, {0x58, 0x1B, 0})},
       7000,
       1,
       1000},
      {"channel info", {.subBlocks = subBlock(0x0D, {6, 0x3F, 0, 0})}, 44100, 6, 1000},
      {"odd-sized sub-block before the rate",
       {.flags = kCustomRate,
        .subBlocks = cat({subBlock(0x21, {1, 2, 3}), subBlock(0x27, {0x40, 0x1F, 0})})},
       8000,
       2,
       5512},
      {"long sub-block before the rate",
       {.totalSamples = 8000,
        .flags = kCustomRate | kMono,
        .subBlocks = cat({subBlock(0x21, Bytes(600, 7)), subBlock(0x27, {0x40, 0x1F, 0})})},
       8000,
       1,
       1000},
      {"unknown length", {.totalSamples = 0xFFFFFFFF}, 44100, 1, 0},
      {"DSD",
       {.totalSamples = 44100, .flags = kRate44100 | 0x80000000, .subBlocks = subBlock(0x0E, {0})},
       352800,
       2,
       125},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = readBytes(block(c.block));
    // After a failure there is no value to look into, so this has to stop the test before the
    // checks below.
    ASSERT_TRUE(file) << file.error().text();
    EXPECT_EQ(file->type, AudioFileType::WavPack);
    EXPECT_EQ(file->properties.sampleRate, c.sampleRate);
    EXPECT_EQ(file->properties.channels, c.channels);
    // The tolerance covers lengths that are not whole milliseconds: 44100 samples at 8000 Hz last
    // 5512.5 ms against the listed 5512.
    EXPECT_NEAR(file->properties.durationSeconds * 1000, double(c.durationMs), 1);
  }
}

TEST(WavPackProperties, TheFlagsGiveTheBitsAndWhetherTheFileAloneIsLossless) {
  struct Case {
    const char* name;
    uint32_t flags;
    std::vector<uint8_t> subBlocks;
    uint8_t bits;
    bool lossless;
  };
  // The two lowest flag bits hold the bytes per sample less one: 0x1 gives 16 bits, 0x2 gives 24
  // and 0x3 gives 32. DSD reports 1 bit whatever they would say, and the hybrid bit 0x8 turns
  // lossless off.
  const Case cases[] = {
      {"16 bits", kRate44100 | kMono | 0x1, {}, 16, true},
      {"24 bits", kRate44100 | kMono | 0x2, {}, 24, true},
      {"hybrid: lossy without its correction file", kRate44100 | kMono | 0x1 | 0x8, {}, 16, false},
      {"float", kRate44100 | kMono | 0x3 | 0x80, {}, 32, true},
      {"DSD", kRate44100 | kMono | 0x80000000, subBlock(0x0E, {0}), 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = readBytes(block({.flags = c.flags, .subBlocks = c.subBlocks}));
    ASSERT_TRUE(file) << file.error().text();
    EXPECT_EQ(file->properties.bitsPerSample, c.bits);
    EXPECT_EQ(file->properties.lossless, c.lossless);
    EXPECT_EQ(file->properties.codec, "WavPack");
  }
}

TEST(WavPackProperties, DamagedHeadersFailWithTheirMessage) {
  // block({}) is 50 bytes long: a 32-byte header and an 18-byte audio sub-block. Its size field,
  // bytes 4 to 7, holds 42, because it leaves out the first 8 bytes.
  Bytes tooBig = block({});
  tooBig[4] = 0xFF, tooBig[5] = 0xFF, tooBig[6] = 0xFF;
  Bytes cutShort = block({});
  // At 40 bytes the header is still whole, so what fails is the promised length and not the size
  // field.
  cutShort.resize(40);
  Bytes tiny = block({});
  // A size of 8 is below the 24 header bytes that the field has to count.
  tiny[4] = 8, tiny[5] = 0;
  // The sub-block claims 0x20 words, or 64 bytes, with 2 present; audioBytes = 0 keeps an audio
  // sub-block from following them.
  Bytes badSub = block({.subBlocks = {0x27, 0x20, 0, 0}, .audioBytes = 0});
  struct Case {
    const char* name;
    Bytes bytes;
    const char* text;
  };
  // Several cases sit right at a limit: version 0x411 is one above the accepted 0x410, and 0 and
  // 33 channels are just outside 1 to 32.
  const Case cases[] = {
      {"header cut short", bytesOf("wvpk\x20\0\0\0"), "WavPack: WavPack block has an invalid size"},
      {"size below the header", tiny, "WavPack: WavPack block has an invalid size"},
      {"hostile size", tooBig, "WavPack: WavPack block has an invalid size"},
      {"block cut short", cutShort, "WavPack: Block size mismatch"},
      {"sub-block past the block", badSub, "WavPack: Block size mismatch"},
      {"old version", block({.version = 0x401}), "WavPack: Unsupported stream version encountered"},
      {"future version", block({.version = 0x411}),
       "WavPack: Unsupported stream version encountered"},
      {"custom rate without its sub-block", block({.flags = kCustomRate}),
       "WavPack: Expected custom sample rate"},
      {"short custom rate", block({.flags = kCustomRate, .subBlocks = subBlock(0x27, {1, 2})}),
       "WavPack: Encountered an invalid block size for non-standard sample rate"},
      {"custom rate of zero", block({.flags = kCustomRate, .subBlocks = subBlock(0x27, {0, 0, 0})}),
       "WavPack: Invalid sample rate"},
      {"no samples", block({.totalSamples = 0}),
       "WavPack: Unable to calculate duration (sample count == 0 || sample rate == 0)"},
      {"no channels", block({.subBlocks = subBlock(0x0D, {0, 0})}),
       "WavPack: File has an invalid channel count (must be between 1 and 32 inclusive)"},
      {"too many channels", block({.subBlocks = subBlock(0x0D, {33, 0})}),
       "WavPack: File has an invalid channel count (must be between 1 and 32 inclusive)"},
      {"empty channel info", block({.subBlocks = subBlock(0x0D, {})}),
       "WavPack: Encountered invalid channel info size"},
      {"DSD without its block", block({.flags = kRate44100 | 0x80000000}),
       "WavPack: Encountered an invalid DSD block size"},
      {"DSD rate overflow",
       block({.flags = kRate44100 | 0x80000000, .subBlocks = subBlock(0x0E, {40})}),
       "WavPack: Encountered an invalid sample rate multiplier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = readBytes(c.bytes);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().text(), c.text);
  }
}

TEST(WavPackFile, ReadsTheTrailingTagsInOrderAndSavesThemInPlace) {
  Bytes audio = block({});
  // In the file the APE tag comes before the ID3v1 trailer, yet the trailer is reported first.
  Bytes bytes = cat({audio, apeTag("Ape title"), id3v1Trailer("V1 title")});
  auto file = readBytes(bytes);
  ASSERT_TRUE(file) << file.error().text();
  ASSERT_EQ(file->tags.size(), 2u);
  EXPECT_EQ(file->tags[0].format(), TagFormat::Id3v1);
  EXPECT_EQ(file->tags[1].format(), TagFormat::Ape);

  GenericTag edited(TagFormat::Ape);
  // The new title is 11 bytes longer than the stored one, while the audio in front of the tags
  // must stay byte for byte the same.
  edited.setItemText(ItemId::Title, "Longer new ape title");
  testing::SaveTarget stream(bytes);
  ASSERT_TRUE(saveTag(edited, stream.stream(), WriteSettings{}));
  Bytes saved = stream.bytes();
  EXPECT_TRUE(std::equal(audio.begin(), audio.end(), saved.begin()));
  auto reread = readBytes(saved);
  ASSERT_TRUE(reread) << reread.error().text();
  ASSERT_EQ(reread->tags.size(), 2u);
  EXPECT_EQ(reread->tags[1].find(ItemId::Title)->text, "Longer new ape title");
  EXPECT_EQ(reread->tags[0].find(ItemId::Title)->text, "V1 title");

  // A WavPack file takes no ID3v2 tag, so the save has to fail instead of writing one.
  GenericTag id3v2(TagFormat::Id3v2);
  id3v2.setItemText(ItemId::Title, "x");
  testing::SaveTarget again(saved);
  auto refused = saveTag(id3v2, again.stream(), WriteSettings{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::UnsupportedTag);
}

TEST(WavPackFile, ReadsWavPackEncoderOutputTaggedByMutagen) {
  auto file = readBytes(fixture("wavpack-ape-mutagen.wv"));
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_EQ(file->properties.sampleRate, 22050u);
  EXPECT_EQ(file->properties.channels, 1);
  EXPECT_NEAR(file->properties.durationSeconds * 1000, 1000, 1);
  ASSERT_EQ(file->tags.size(), 1u);
  EXPECT_EQ(file->tags[0].find(ItemId::Title)->text, "Ape Title");
  EXPECT_EQ(file->tags[0].find(ItemId::Album)->text, "Ape Album");
  // A file without tags is a success with an empty list, not an error.
  auto bare = readBytes(fixture("wavpack-no-tags.wv"));
  ASSERT_TRUE(bare) << bare.error().text();
  EXPECT_TRUE(bare->tags.empty());
}

}  // namespace
}  // namespace tagsmith
