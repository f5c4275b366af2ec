/*
 * Checks the decoding of four-byte MPEG audio headers and of the VBR headers inside a first frame.
 * Raw header bytes go through parse, whose result supplies the frame length and the version and
 * channel mode that parseVbrHeader needs to locate its data. frameWith builds the frames for the
 * VBR tests, with the magic at a chosen offset and the end cut or padded to a chosen size.
 * parseVbrHeader has three outcomes, which the tests keep apart: an error, success without a
 * header, and success with one.
 */
#include "engine/mpeg/mpeg_header.hpp"

#include <gtest/gtest.h>

#include "engine/support/mpeg_bytes.hpp"

namespace tagsmith::mpeg {
namespace {

using testing::append;
using testing::bytesOf;

// The array fixes the length at four bytes at compile time, and taking it by value keeps the bytes
// alive during the call.
std::optional<FrameHeader> parse(std::array<uint8_t, 4> bytes) {
  return parseFrameHeader(std::span<const uint8_t, 4>(bytes));
}

TEST(MpegFrameHeader, DecodesVersionLayerRatesAndFrameLength) {
  struct Case {
    std::array<uint8_t, 4> bytes;
    MpegVersion version;
    uint8_t layer;
    uint32_t kbps;
    uint32_t rate;
    uint32_t length;
    uint32_t samples;
    uint8_t channels;
  };
  // The length is samples / 8 * bitrate / rate, cut to whole slots. The first row gives 144 *
  // 128000 / 44100 = 417, and padding adds one byte. Layer 1 counts in slots of four bytes: 12 *
  // 288000 / 44100 = 78 slots or 312 bytes, and 316 with padding. The top two bits of the fourth
  // byte, when both set, mean mono.
  const Case cases[] = {
      {{0xFF, 0xFB, 0x90, 0x00}, MpegVersion::Mpeg1, 3, 128, 44100, 417, 1152, 2},
      {{0xFF, 0xFB, 0x92, 0x00}, MpegVersion::Mpeg1, 3, 128, 44100, 418, 1152, 2},  // padded
      {{0xFF, 0xFA, 0xE4, 0xC0}, MpegVersion::Mpeg1, 3, 320, 48000, 960, 1152, 1},  // CRC, mono
      {{0xFF, 0xFB, 0x18, 0x40}, MpegVersion::Mpeg1, 3, 32, 32000, 144, 1152, 2},
      {{0xFF, 0xFD, 0x94, 0x80}, MpegVersion::Mpeg1, 2, 160, 48000, 480, 1152, 2},
      {{0xFF, 0xFF, 0x90, 0x00}, MpegVersion::Mpeg1, 1, 288, 44100, 312, 384, 2},
      {{0xFF, 0xFF, 0x92, 0x00}, MpegVersion::Mpeg1, 1, 288, 44100, 316, 384, 2},  // 4-byte slot
      {{0xFF, 0xF3, 0x80, 0x00}, MpegVersion::Mpeg2, 3, 64, 22050, 208, 576, 2},
      {{0xFF, 0xF5, 0x88, 0x00}, MpegVersion::Mpeg2, 2, 64, 16000, 576, 1152, 2},
      {{0xFF, 0xF7, 0xE4, 0x00}, MpegVersion::Mpeg2, 1, 256, 24000, 512, 384, 2},
      {{0xFF, 0xE3, 0x18, 0xC0}, MpegVersion::Mpeg25, 3, 8, 8000, 72, 576, 1},
      {{0xFF, 0xE3, 0xE0, 0x00}, MpegVersion::Mpeg25, 3, 160, 11025, 1044, 576, 2},
  };
  for (const auto& c : cases) {
    auto h = parse(c.bytes);
    ASSERT_TRUE(h) << int(c.bytes[1]) << " " << int(c.bytes[2]);
    EXPECT_EQ(h->version, c.version);
    EXPECT_EQ(h->layer, c.layer);
    EXPECT_EQ(h->bitrateKbps, c.kbps);
    EXPECT_EQ(h->sampleRate, c.rate);
    EXPECT_EQ(h->frameLength, c.length) << c.kbps << " kbps " << c.rate << " Hz";
    EXPECT_EQ(h->samplesPerFrame, c.samples);
    EXPECT_EQ(h->channels(), c.channels);
  }
}

TEST(MpegFrameHeader, RejectsReservedAndUnusableFields) {
  // Each row spoils one field of the valid header FF FB 90 00. Free format is legal in the
  // standard, but its header gives no bitrate from which to compute the frame length.
  const std::array<uint8_t, 4> invalid[] = {
      {0xFF, 0x7B, 0x90, 0x00},  // no sync
      {0xFF, 0xEB, 0x90, 0x00},  // reserved version
      {0xFF, 0xF9, 0x90, 0x00},  // reserved layer
      {0xFF, 0xFB, 0xF0, 0x00},  // bad bitrate index
      {0xFF, 0xFB, 0x00, 0x00},  // free format
      {0xFF, 0xFB, 0x9C, 0x00},  // reserved sample rate
  };
  for (const auto& bytes : invalid)
    EXPECT_FALSE(parse(bytes)) << int(bytes[1]) << " " << int(bytes[2]);
}

// The first frame with a VBR header of magic at offset, cut off after size bytes in all.
std::vector<uint8_t> frameWith(const std::array<uint8_t, 4>& header, size_t offset,
                               std::string_view magic, std::vector<uint8_t> body, size_t size) {
  std::vector<uint8_t> frame(header.begin(), header.end());
  // The offset counts from the start of the frame and so includes the four header bytes.
  frame.resize(offset, 0);
  append(frame, magic);
  append(frame, body);
  // Either pads the frame with zeros or cuts it, even inside the VBR header: offset 36 and size 51
  // leave the magic and eleven more bytes.
  frame.resize(size, 0);
  return frame;
}

TEST(VbrHeader, FindsXingAndInfoAtTheSideInformationOffset) {
  struct Case {
    std::array<uint8_t, 4> header;
    size_t offset;
    std::string_view magic;
  };
  // The offsets are the four header bytes plus the side information, whose size depends on version
  // and channels: 32, 17, 17 and 9 bytes.
  const Case cases[] = {
      {{0xFF, 0xFB, 0x90, 0x00}, 36, "Xing"},  // MPEG-1 stereo
      {{0xFF, 0xFB, 0x90, 0xC0}, 21, "Info"},  // MPEG-1 mono
      {{0xFF, 0xF3, 0x80, 0x00}, 21, "Xing"},  // MPEG-2 stereo
      {{0xFF, 0xE3, 0x18, 0xC0}, 13, "Xing"},  // MPEG-2.5 mono
  };
  for (const auto& c : cases) {
    auto header = parse(c.header);
    ASSERT_TRUE(header);
    // Flags: frame count and byte count present.
    auto frame = frameWith(c.header, c.offset, c.magic,
                           {0, 0, 0, 3, 0, 0, 0x03, 0xE8, 0, 1, 0x86, 0xA0}, header->frameLength);
    auto vbr = parseVbrHeader(frame, *header);
    // The outer check is for a parse error, the inner one for a header being present at all.
    ASSERT_TRUE(vbr);
    ASSERT_TRUE(*vbr) << c.offset;
    EXPECT_EQ((*vbr)->frames, 1000u);
    EXPECT_EQ((*vbr)->bytes, 100000u);
    // The same magic one byte off is not a header.
    auto shifted =
        frameWith(c.header, c.offset + 1, c.magic, {0, 0, 0, 1, 0, 0, 0, 1}, header->frameLength);
    // A misplaced magic is no error: the call succeeds with an empty optional, as for an ordinary
    // audio frame.
    EXPECT_FALSE(*parseVbrHeader(shifted, *header));
  }
}

TEST(VbrHeader, ReadsOnlyTheFieldsItsFlagsAnnounce) {
  auto header = parse({0xFF, 0xFB, 0x90, 0x00});
  // Flag 2 announces the byte count alone, so it follows the flags directly; a reader expecting
  // the frame count first would take 0x1000 for it.
  auto frame = frameWith({0xFF, 0xFB, 0x90, 0x00}, 36, "Xing", {0, 0, 0, 2, 0, 0, 0x10, 0}, 417);
  auto vbr = parseVbrHeader(frame, *header);
  ASSERT_TRUE(vbr && *vbr);
  EXPECT_EQ((*vbr)->frames, std::nullopt);
  EXPECT_EQ((*vbr)->bytes, 0x1000u);
}

TEST(VbrHeader, FindsVbriAtOffset36) {
  auto header = parse({0xFF, 0xFB, 0x90, 0xC0});  // mono: a Xing header would be at 21
  // VBRI has no flags: after three 16-bit fields come the byte count, 0x0186A0 or 100000, and then
  // the frame count, 0x07D0 or 2000, the reverse of the Xing order.
  auto frame = frameWith({0xFF, 0xFB, 0x90, 0xC0}, 36, "VBRI",
                         {0, 1, 0, 0, 0, 50, 0, 0x01, 0x86, 0xA0, 0, 0, 0x07, 0xD0}, 417);
  auto vbr = parseVbrHeader(frame, *header);
  ASSERT_TRUE(vbr && *vbr);
  EXPECT_EQ((*vbr)->bytes, 100000u);
  EXPECT_EQ((*vbr)->frames, 2000u);
}

TEST(VbrHeader, AHeaderCutShortFails) {
  auto header = parse({0xFF, 0xFB, 0x90, 0x00});
  // Fifteen bytes from the magic on are one too few; the sixteen below are accepted.
  auto xing = parseVbrHeader(frameWith({0xFF, 0xFB, 0x90, 0x00}, 36, "Xing", {}, 36 + 15), *header);
  ASSERT_FALSE(xing);
  EXPECT_EQ(xing.error().text(), "Mpeg: Xing header has an invalid size (< 16)");
  EXPECT_TRUE(
      parseVbrHeader(frameWith({0xFF, 0xFB, 0x90, 0x00}, 36, "Xing", {}, 36 + 16), *header));

  auto mono = parse({0xFF, 0xFB, 0x90, 0xC0});
  auto vbri = parseVbrHeader(frameWith({0xFF, 0xFB, 0x90, 0xC0}, 36, "VBRI", {}, 36 + 31), *mono);
  ASSERT_FALSE(vbri);
  EXPECT_EQ(vbri.error().text(), "Mpeg: VBRI header has an invalid size (< 32)");
}

}  // namespace
}  // namespace tagsmith::mpeg
