/*
 * Checks how Musepack streams are read and how their tags are saved. Two table-driven tests feed
 * byte buffers to the reader: intact version 7 and version 8 streams must give the right
 * properties, and damaged ones must fail with an exact message. The other tests go through whole
 * files, one built from a leading ID3v2 tag, audio, an APE tag and an ID3v1 trailer, the rest
 * taken from fixtures. The save test depends on its order: a refused save comes first and must
 * leave the bytes alone, then the leading tag is emptied and the same edit goes through on a fresh
 * target.
 */
#include "engine/musepack/musepack_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/ape/ape_tag.hpp"
#include "engine/engine.hpp"
#include "engine/file_type.hpp"
#include "engine/id3v2/tag_builder.hpp"
#include "engine/musepack/musepack_builder.hpp"
#include "engine/support/mpeg_bytes.hpp"
#include "engine/support/save_target.hpp"
#include "engine/support/tagged_bytes.hpp"

namespace tagsmith {
namespace {

using namespace tagsmith::testing;
using namespace tagsmith::testing::musepack;
namespace v2 = tagsmith::testing::id3v2;

TEST(MusepackProperties, ComeFromTheStreamHeader) {
  struct Case {
    const char* name;
    Bytes bytes;
    uint32_t sampleRate;
    uint8_t channels;
    uint64_t durationMs;
  };
  // The silence at the start does not count as playing time: (88200 - 44100) / 32000 Hz gives
  // 1.378 s. The 300-byte payload pushes the packet size past the 127 that a single 7-bit size
  // byte can hold.
  Bytes bigSize = sv8({streamHeader({.samples = 88200, .silence = 44100, .rateIndex = 3}),
                       replayGain(), packet("AP", Bytes(300, 1)), streamEnd()});
  // Version 7 durations come from frames of 1152 samples. Ten frames at 48 kHz are 11520 samples,
  // or 240 ms, which shows that a last frame length of 0 counts as a full frame. Zero frames must
  // give a duration of 0 and not an error.
  const Case cases[] = {
      {"version 8", sv8(), 44100, 2, 1000},
      {"version 8, silence and a two-byte packet size", bigSize, 32000, 2, 1378},
      {"version 8 mono",
       sv8({streamHeader({.channels = 1}), replayGain(), audioPacket(), streamEnd()}), 44100, 1,
       1000},
      {"version 8 without packets after the end", cat({sv8(), str("junk that is never read")}),
       44100, 2, 1000},
      {"version 7", sv7({}), 44100, 2, 1030},
      {"version 7 at 48 kHz, last frame full",
       sv7({.frames = 10, .flags = 1u << 16, .lastFrameLength = 0}), 48000, 2, 240},
      {"version 7 without frames", sv7({.frames = 0}), 44100, 2, 0},
      {"version 7 mid-side stereo", sv7({.flags = 1u << 30}), 44100, 2, 1030},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = readBytes(c.bytes);
    ASSERT_TRUE(file) << file.error().text();
    EXPECT_EQ(file->type, AudioFileType::Mpc);
    EXPECT_EQ(file->properties.sampleRate, c.sampleRate);
    EXPECT_EQ(file->properties.channels, c.channels);
    // The expected durations are whole milliseconds, so the tolerance of 1 absorbs fractions such
    // as the .125 of 1378.125.
    EXPECT_NEAR(file->properties.durationSeconds * 1000, double(c.durationMs), 1);
  }
}

TEST(MusepackProperties, DamagedStreamsFailWithTheirMessage) {
  Bytes endless = sv8();
  endless.resize(endless.size() - 3);  // the stream end packet is gone
  // Each of the twelve size bytes has its top bit set, which announces a further size byte, so the
  // size does not end within the data.
  Bytes hugeSize = cat({str("MPCK"), str("SH"), Bytes(12, 0xFF)});
  struct Case {
    const char* name;
    Bytes bytes;
    const char* text;
  };
  // Each bad value sits just past its limit where there is one: 1153 samples in a frame of 1152,
  // 11 samples of silence in a stream of 10. A packet size counts the key and the size byte
  // themselves, so "SH" with size 1 is too small, 3 being the least possible. In the last case the
  // error about the missing Stream Header shows that the reader got past the tag to the bare
  // "MPCK".
  const Case cases[] = {
      {"version 7 header of another version", sv7({.version = 0x06}),
       "Mpc: Expected stream version 7"},
      {"version 7 intensity stereo", sv7({.flags = 1u << 31}),
       "Mpc: Stream uses intensity stereo coding"},
      {"version 7 last frame too long", sv7({.lastFrameLength = 1153}),
       "Mpc: Invalid last frame length"},
      {"version 7 header cut short", bytesOf("MP+\x17\x01\x02"),
       "Encountered an invalid item size, either too big or too small to be valid"},
      {"version 8 without a stream header", sv8({replayGain(), audioPacket(), streamEnd()}),
       "Mpc: File is missing a Stream Header packet"},
      {"version 8 without replay gain", sv8({streamHeader({}), audioPacket(), streamEnd()}),
       "Mpc: File is missing a ReplayGain packet"},
      {"version 8 without audio", sv8({streamHeader({}), replayGain(), streamEnd()}),
       "Mpc: File is missing an Audio packet"},
      {"version 8 without an end", endless, "Mpc: File is missing a Stream End packet"},
      {"lower-case packet key", sv8({streamHeader({}), packet("rG", {1}), streamEnd()}),
       "Mpc: Packet key contains characters that are out of the allowed range"},
      {"silence longer than the stream",
       sv8({streamHeader({.samples = 10, .silence = 11}), replayGain(), audioPacket(),
            streamEnd()}),
       "Mpc: Beginning silence is greater than the total sample count"},
      {"stream header of another version",
       sv8({streamHeader({.version = 7}), replayGain(), audioPacket(), streamEnd()}),
       "Mpc: Invalid stream version encountered"},
      {"reserved sample rate",
       sv8({streamHeader({.rateIndex = 5}), replayGain(), audioPacket(), streamEnd()}),
       "Mpc: Invalid sample rate"},
      {"packet size past the end", hugeSize,
       "Encountered an invalid item size, either too big or too small to be valid"},
      {"packet size below its own header", sv8({str("SH\x01")}),
       "Encountered an invalid item size, either too big or too small to be valid"},
      {"leading tag before something else",
       cat({v2::tag(4, v2::frame(4, "TIT2", v2::latin1("t"))), str("MPCK")}),
       "Mpc: File is missing a Stream Header packet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = readBytes(c.bytes);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().text(), c.text);
  }
}

TEST(MusepackFile, ReadsTheTagsInOrderAndKeepsTheLeadingId3v2ReadOnly) {
  Bytes leading = v2::tag(4, v2::frame(4, "TIT2", v2::latin1("Leading title")));
  Bytes audio = sv8();
  Bytes bytes = cat({leading, audio, apeTag("Ape title"), id3v1Trailer("V1 title")});
  auto file = readBytes(bytes);
  ASSERT_TRUE(file) << file.error().text();
  // The order of the list is not the order in the file: the APE tag stands before the ID3v1
  // trailer in the bytes but comes after it here. The indexes used below rely on this order.
  ASSERT_EQ(file->tags.size(), 3u);
  EXPECT_EQ(file->tags[0].format(), TagFormat::Id3v2);
  EXPECT_EQ(file->tags[1].format(), TagFormat::Id3v1);
  EXPECT_EQ(file->tags[2].format(), TagFormat::Ape);
  EXPECT_EQ(primaryTag(*file)->find(ItemId::Title)->text, "Ape title");

  // Saving the file as read fails on the leading tag, before the other tags are written.
  file->tags[2].setItemText(ItemId::Title, "Changed");
  testing::SaveTarget stream(bytes);
  auto refused = saveTags(*file, stream.stream(), WriteSettings{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "Attempted to write a tag to a format that does not support it");
  // The changed APE title exists in memory at this point, yet the target must still equal the
  // input: a refused save may not leave a partial write.
  EXPECT_EQ(stream.bytes(), bytes);

  // An empty ID3v2 tag removes the leading one; the APE edit lands behind the untouched audio.
  file->tags[0] = GenericTag(TagFormat::Id3v2);
  testing::SaveTarget again(bytes);
  ASSERT_TRUE(saveTags(*file, again.stream(), WriteSettings{}));
  Bytes saved = again.bytes();
  // std::equal reads audio.size() bytes from the saved data without a bound of its own, so the
  // size has to be asserted first.
  ASSERT_GE(saved.size(), audio.size());
  EXPECT_TRUE(std::equal(audio.begin(), audio.end(), saved.begin()));
  auto reread = readBytes(saved);
  ASSERT_TRUE(reread) << reread.error().text();
  // With the ID3v2 tag gone, the remaining tags move up by one and the APE tag is found at index
  // 1.
  ASSERT_EQ(reread->tags.size(), 2u);
  EXPECT_EQ(reread->tags[1].find(ItemId::Title)->text, "Changed");
}

TEST(MusepackFile, ReadsMpcencOutputTaggedByMutagen) {
  // Both fixtures must report the APE title through primaryTag, whatever other tags they carry.
  for (const char* name : {"musepack-sv8-ape-mutagen.mpc", "musepack-id3v2-ape.mpc"}) {
    SCOPED_TRACE(name);
    auto file = readBytes(fixture(name));
    ASSERT_TRUE(file) << file.error().text();
    EXPECT_EQ(file->properties.sampleRate, 32000u);
    EXPECT_EQ(file->properties.channels, 1);
    EXPECT_NEAR(file->properties.durationSeconds * 1000, 1000, 1);
    const GenericTag* ape = primaryTag(*file);
    ASSERT_NE(ape, nullptr);
    EXPECT_EQ(ape->find(ItemId::Title)->text, "Ape Title");
  }
}

}  // namespace
}  // namespace tagsmith
