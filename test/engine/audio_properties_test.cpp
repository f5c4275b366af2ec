// The engine's audio properties of every fixture against what ffprobe and TagLib read from it,
// as make-audio-properties.sh wrote them into audio-properties.tsv.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/file_type.hpp"

namespace tagsmith {
namespace {

// One row of the table: the fixture's name and the figures the engine has to match.
struct Expected {
  std::string file;
  double seconds = 0;
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
  uint32_t bitrateKbps = 0;
  std::string ffprobeCodec;
  uint32_t bitsPerSample = 0;
  bool lossless = false;
};

// A table that cannot be opened gives no rows and no error here; the test's check on the row count
// catches that.
std::vector<Expected> expectedTable() {
  std::ifstream in(std::string(TAGSMITH_FIXTURES_DIR) + "/audio-properties.tsv");
  std::vector<Expected> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream cells(line);
    // getline yields no cell after a final tab, so a row whose last cell is empty comes out one
    // field short and is reported.
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    if (fields.size() != 10) {
      ADD_FAILURE() << "a row of audio-properties.tsv without its ten fields: " << line;
      // Skipping the bad row keeps the indexing below within the fields and lets the remaining
      // rows be checked.
      continue;
    }
    // The third and seventh columns (indexes 2 and 6) are not used. The number conversions throw
    // on a cell that does not start with a number.
    rows.push_back({fields[0], std::stod(fields[1]), uint32_t(std::stoul(fields[3])),
                    uint32_t(std::stoul(fields[4])), uint32_t(std::stoul(fields[5])), fields[7],
                    uint32_t(std::stoul(fields[8])), fields[9] == "1"});
  }
  return rows;
}

// ffprobe's codec names and ours.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kCodecNames = {{
    {"mp3", "MP3"},
    {"mp2", "MP2"},
    {"aac", "AAC"},
    {"alac", "ALAC"},
    {"flac", "FLAC"},
    {"opus", "Opus"},
    {"vorbis", "Vorbis"},
    {"speex", "Speex"},
    {"pcm_u8", "PCM"},
    {"pcm_s16le", "PCM"},
    {"pcm_s16be", "PCM"},
    {"pcm_f32le", "IEEE float"},
    {"pcm_mulaw", "mu-law"},
    {"wavpack", "WavPack"},
    {"musepack8", "Musepack"},
}};

// A name missing from the list yields a text meant to equal no codec of the engine, so the
// comparison fails and shows the reason.
std::string_view ourCodec(std::string_view ffprobeName) {
  for (auto [theirs, ours] : kCodecNames) {
    if (theirs == ffprobeName) return ours;
  }
  return "(not in the test's list)";
}

// The duration tolerance is the smaller of two bounds: 4 s allows 20 ms, while 60 s would allow
// 300 ms and is held to 50 ms. The bitrate tolerance is the larger of two: 128 kbps allows 6.4,
// while 16 kbps would allow 0.8 and gets 1.
TEST(AudioProperties, EveryFixtureReadsAsFfprobeAndTagLibReadIt) {
  std::vector<Expected> table = expectedTable();
  // Without a minimum, an empty table would pass with nothing compared.
  ASSERT_GE(table.size(), 40u);
  for (const Expected& want : table) {
    SCOPED_TRACE(want.file);
    auto stream = FileStream::open(std::string(TAGSMITH_FIXTURES_DIR) + "/" + want.file,
                                   FileStream::Mode::ReadOnly);
    // A fixture that cannot be opened, recognised or read ends the whole test, while a differing
    // figure is noted and the loop goes on.
    ASSERT_TRUE(stream) << stream.error().text();
    auto type = detectFileType(**stream);
    ASSERT_TRUE(type) << type.error().text();
    auto file = readTaggedFile(**stream, *type);
    ASSERT_TRUE(file) << file.error().text();
    const AudioProperties& got = file->properties;

    // Within 0.5 % and within 50 ms.
    EXPECT_NEAR(got.durationSeconds, want.seconds, std::min(want.seconds * 0.005, 0.050));
    EXPECT_EQ(got.sampleRate, want.sampleRate);
    EXPECT_EQ(got.channels, want.channels);
    // Within 5 %, and a unit for the figures' rounding.
    EXPECT_NEAR(double(got.bitrateKbps), double(want.bitrateKbps),
                std::max(want.bitrateKbps * 0.05, 1.0));
    EXPECT_EQ(got.codec, ourCodec(want.ffprobeCodec));
    EXPECT_EQ(got.bitsPerSample, want.bitsPerSample);
    EXPECT_EQ(got.lossless, want.lossless);
  }
}

}  // namespace
}  // namespace tagsmith
