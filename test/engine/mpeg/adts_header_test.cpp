/*
 * Builds ADTS frames with chosen header fields, decodes their leading bytes through parse, and
 * checks the decoded values or the error message. The bit layout comes from testing::adtsFrame, so
 * a test sets fields instead of raw bytes, apart from the one bit flipped for the CRC case.
 */
#include "engine/mpeg/adts_header.hpp"

#include <gtest/gtest.h>

#include "engine/support/mpeg_bytes.hpp"

namespace tagsmith::mpeg {
namespace {

using testing::AdtsFrameFields;

// Passes on just the fixed-size header, so bytes must hold at least kAdtsHeaderSize bytes; first<>
// does not check this at run time.
EngineResult<AdtsHeader> parse(const std::vector<uint8_t>& bytes) {
  return parseAdtsHeader(std::span(bytes).first<kAdtsHeaderSize>());
}

TEST(AdtsHeader, DecodesTheFields) {
  AdtsFrameFields fields;
  fields.profile = 1;
  fields.frequencyIndex = 3;
  fields.channels = 6;
  fields.length = 0x1234;
  auto h = parse(testing::adtsFrame(fields));
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->mpeg4);
  EXPECT_FALSE(h->crcProtected);
  EXPECT_EQ(h->headerSize(), 7u);
  // The object type is the profile field plus one: 1 gives 2.
  EXPECT_EQ(h->audioObjectType, 2);
  EXPECT_EQ(h->sampleRate, 48000u);
  EXPECT_EQ(h->channelConfiguration, 6);
  EXPECT_EQ(h->frameLength, 0x1234u);
  EXPECT_EQ(h->rawDataBlocks, 1);

  auto withCrc = testing::adtsFrame({});
  // A cleared lowest bit means a CRC is present, which adds two bytes: 7 + 2 = 9.
  withCrc[1] &= 0xFE;
  auto crc = parse(withCrc);
  ASSERT_TRUE(crc);
  EXPECT_EQ(crc->headerSize(), 9u);
}

TEST(AdtsHeader, RejectsInvalidFieldsWithTheirMessages) {
  struct Case {
    const char* name;
    bool mpeg2;
    uint8_t profile;
    uint8_t frequencyIndex;
    uint16_t length;
    const char* text;  // empty when valid
  };
  const Case cases[] = {
      {"last listed rate", false, 1, 12, 200, ""},
      {"reserved rate", false, 1, 13, 200, "Aac: File contains an invalid sample frequency index"},
      {"explicit rate", false, 1, 15, 200, "Aac: File contains an invalid sample frequency index"},
      {"MPEG-4 LTP", false, 3, 4, 200, ""},
      {"MPEG-2 reserved profile", true, 3, 4, 200, "Aac: Encountered an invalid audio object type"},
      {"shorter than its header", false, 1, 4, 6, "Aac: File contains an invalid frame"},
  };
  // Profile 3 is object type 4, accepted for MPEG-4 and rejected for MPEG-2.
  for (const auto& c : cases) {
    AdtsFrameFields fields;
    fields.mpeg2 = c.mpeg2;
    fields.profile = c.profile;
    fields.frequencyIndex = c.frequencyIndex;
    fields.length = c.length;
    auto h = parse(testing::adtsFrame(fields));
    if (std::string_view(c.text).empty()) {
      EXPECT_TRUE(h) << c.name;
    } else {
      ASSERT_FALSE(h) << c.name;
      EXPECT_EQ(h.error().text(), c.text) << c.name;
    }
  }
}

}  // namespace
}  // namespace tagsmith::mpeg
