/*
 * Builds Ogg files page by page and checks how Vorbis, Opus and Speex comments are read and saved.
 * Packet builders feed page(), which frames them and stores a checksum; readAs and saveAs run the
 * engine on the result, and pagesOf and crcHolds take the output apart again. The read tests also
 * watch which bytes are touched, since a read should stay with the header pages and the end of the
 * file. The save tests check that audio, pages of other streams, numbering and checksums survive
 * when the header grows or shrinks. Decoder programs are run where they are installed, and the
 * test is reported as skipped where they are not.
 */
#include "engine/ogg/ogg_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/byte_reader.hpp"
#include "engine/base/endian.hpp"
#include "engine/engine.hpp"
#include "engine/file_type.hpp"
#include "engine/support/bytes.hpp"
#include "engine/support/counting_stream.hpp"
#include "engine/support/save_target.hpp"
#include "engine/support/tagged_bytes.hpp"
#include "engine/support/temp_file.hpp"

namespace tagsmith::ogg {
namespace {

using tagsmith::testing::fixture;

using testing::append;
using testing::Bytes;
using testing::cat;
using testing::str;

// One page with the given lacing values; the body is filled with the packet bytes in order.
Bytes page(uint8_t flags, uint32_t sequence, const Bytes& lacing, const Bytes& body,
           uint32_t serial = 7, uint64_t granule = 0) {
  Bytes out = str("OggS");
  out.push_back(0);
  out.push_back(flags);
  appendLe64(out, granule);
  appendLe32(out, serial);
  appendLe32(out, sequence);
  // The checksum is computed over the page with this field at zero, so zeros hold the place until
  // the body is appended and the result can be stored at kCrcOffset.
  appendLe32(out, 0);
  // The segment count is a single byte, so a page takes at most 255 lacing values; callers have to
  // split longer packets themselves.
  out.push_back(uint8_t(lacing.size()));
  append(out, lacing);
  append(out, body);
  storeLe32(std::span<uint8_t, 4>(out.data() + kCrcOffset, 4), pageCrc(out));
  return out;
}

// The lacing values of a packet that ends on the page.
Bytes lacingOf(size_t size) {
  // A value of 255 means that the packet goes on, so a smaller one has to close it, even a 0. 600
  // bytes give 255, 255, 90, and 510 bytes give 255, 255, 0.
  Bytes out(size / 255, 255);
  out.push_back(uint8_t(size % 255));
  return out;
}

// Makes a packet of 30 bytes, the size that tests laying out their own pages pass to lacingOf. Its
// sample rate turns granule positions into seconds: 16000 at the default 8000 Hz is 2 s.
Bytes vorbisId(uint32_t rate = 8000) {
  Bytes out = str("\x01vorbis");
  appendLe32(out, 0);
  out.push_back(1);
  appendLe32(out, rate);
  appendLe32(out, 0);
  appendLe32(out, 16000);
  appendLe32(out, 0);
  out.push_back(0xB8);
  out.push_back(1);
  return out;
}

// The comment layout that the three codecs share: a length and the vendor text "test", a count of
// 1, then a length and the one field. The codec's own magic, where it has one, is put in front by
// the caller.
Bytes commentBody(const std::string& field) {
  Bytes out;
  appendLe32(out, 4);
  append(out, "test");
  appendLe32(out, 1);
  appendLe32(out, uint32_t(field.size()));
  append(out, field);
  return out;
}

// Vorbis wraps the shared body in its packet type and name and closes it with a framing byte,
// which the Opus and Speex comments in these tests do without.
Bytes vorbisComment(const std::string& field) {
  Bytes out = str("\x03vorbis");
  append(out, commentBody(field));
  out.push_back(1);
  return out;
}

// An Ogg file from header packets each alone on a page, then one audio page.
Bytes oggFile(const std::vector<Bytes>& headers, uint64_t lastGranule = 16000) {
  Bytes out;
  uint32_t sequence = 0;
  // Each header must fit on one page, so packets may have up to 65024 bytes: 254 full segments and
  // one of 254. Longer ones need pages laid out by hand or by paginate.
  for (const Bytes& packet : headers) {
    append(out,
           page(sequence == 0 ? kFirstPageFlag : 0, sequence, lacingOf(packet.size()), packet));
    ++sequence;
  }
  append(out, page(kLastPageFlag, sequence, {3}, {1, 2, 3}, 7, lastGranule));
  return out;
}

Bytes vorbisFile(const Bytes& id, const Bytes& comment) {
  return oggFile({id, comment, str("\x05vorbis-setup")});
}

// The type is given by the caller, so file type detection plays no part and a file can be read as
// the wrong codec on purpose.
EngineResult<TaggedAudioFile> readAs(const Bytes& bytes, AudioFileType type) {
  MemoryStream stream(bytes);
  return readTaggedFile(stream, type);
}

// Saves as Vorbis, with the given tag as the sole one, on a target made from the bytes. The input
// stays unchanged, so one original can serve several saves; a failed save comes back as the error.
EngineResult<Bytes> saveAs(const Bytes& bytes, const GenericTag& tag) {
  testing::SaveTarget target(bytes);
  TaggedAudioFile file{AudioFileType::Vorbis, {tag}, {}};
  TRY(saveTags(file, target.stream(), WriteSettings{}));
  return target.bytes();
}

std::vector<PageHeader> pagesOf(const Bytes& bytes) {
  MemoryStream stream(bytes);
  std::vector<PageHeader> pages;
  for (uint64_t position = 0; position < bytes.size();) {
    // The next position comes from the page just read, so pages must follow each other without
    // gaps. A bad header records a test failure and ends the walk, because there is no end to go
    // on from; the caller gets the pages found up to there.
    auto header = readPageHeader(stream, position);
    EXPECT_TRUE(header) << header.error().text();
    if (!header) break;
    position = header->end();
    pages.push_back(std::move(*header));
  }
  return pages;
}

// Works on a copy of the page, because the stored checksum has to be read first and then zeroed
// before the page is summed again.
bool crcHolds(const Bytes& bytes, const PageHeader& header) {
  Bytes copy(bytes.begin() + std::ptrdiff_t(header.offset),
             bytes.begin() + std::ptrdiff_t(header.end()));
  uint32_t stored = loadLe32(std::span<const uint8_t, 4>(copy.data() + kCrcOffset, 4));
  storeLe32(std::span<uint8_t, 4>(copy.data() + kCrcOffset, 4), 0);
  return pageCrc(copy) == stored;
}

// Whether the command's program is installed: the decoders are checks beyond the README's set-up,
// so a test without them says so and skips the check.
bool installed(const std::string& command) {
  // The program is the text up to the first space; a command without a space is taken whole.
  const std::string program = command.substr(0, command.find(' '));
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Whether a decoder accepts the whole file; "@" in the command stands for its path.
bool decodes(const Bytes& bytes, std::string command) {
  // The temporary file has to exist until the decoder has run, so it is held in a local for the
  // whole call. The command must contain an "@", as replace throws without one, and only the first
  // is replaced.
  testing::TempFile file(bytes);
  command.replace(command.find('@'), 1, "'" + file.path() + "'");
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(OggPage, CrcIsTheUnreflectedPolynomialWithZeroStartAndEveryEncoderPageChecks) {
  // The cksum check value of "123456789" is this CRC with its result inverted.
  EXPECT_EQ(pageCrc(str("123456789")) ^ 0xFFFFFFFFu, 0x765E7680u);
  for (const char* name :
       {"vorbis-oggenc-tags.ogg", "opus-opusenc-tags.opus", "speex-speexenc-tags.spx"}) {
    Bytes bytes = fixture(name);
    auto pages = pagesOf(bytes);
    // Asserting on the page count keeps the checksum loop from passing on an empty list.
    ASSERT_GT(pages.size(), 2u) << name;
    for (const PageHeader& header : pages) EXPECT_TRUE(crcHolds(bytes, header)) << name;
  }
}

TEST(OggPage, PaginationSpansLongPacketsAndMarksContinuations) {
  // 65035 bytes are 10 more than the 255 * 255 = 65025 that one page can hold, so the packet has
  // to break across two pages.
  Bytes big(255 * 255 + 10, 0xAB);
  std::vector<PacketPiece> packets = {{big, true}, {Bytes(510, 1), true}};
  // The layout values show up again below: serial 9, first sequence number 4, the first-page and
  // last-page marks, and granule position 77, which goes to the page where the last packet ends.
  auto laid = paginate(packets, {9, 4, true, true, 77});
  ASSERT_TRUE(laid);
  ASSERT_EQ(laid->size(), 2u);
  Bytes bytes;
  for (const Bytes& one : *laid) append(bytes, one);
  auto pages = pagesOf(bytes);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].lacing, Bytes(255, 255));
  EXPECT_EQ(pages[0].granule, kNoGranule) << "no packet ends on the first page";
  EXPECT_EQ(pages[0].flags, kFirstPageFlag);
  EXPECT_EQ(pages[0].sequence, 4u);
  // The rest of the long packet, then a packet of exactly two full segments and its 0 terminator.
  EXPECT_EQ(pages[1].lacing, (Bytes{10, 255, 255, 0}));
  EXPECT_EQ(pages[1].flags, kContinuedFlag | kLastPageFlag);
  EXPECT_EQ(pages[1].granule, 77u);
  EXPECT_EQ(pages[1].serial, 9u);
  for (const PageHeader& header : pages) EXPECT_TRUE(crcHolds(bytes, header));

  // A packet that fills a page's 255 segments exactly, then the empty head of another: the page
  // is the last one and says so; the empty head leaves no page of no segments behind.
  std::vector<PacketPiece> exact = {{Bytes(254 * 255, 1), true}, {{}, false}};
  auto one = paginate(exact, {9, 0, false, true, 77});
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  auto onePage = pagesOf((*one)[0]);
  ASSERT_EQ(onePage.size(), 1u);
  // 254 * 255 = 64770 bytes need 254 full segments and a closing 0, which makes exactly 255.
  EXPECT_EQ(onePage[0].lacing.size(), 255u);
  EXPECT_EQ(onePage[0].flags, kLastPageFlag);
  EXPECT_EQ(onePage[0].granule, 77u);
  // A lone unfinished piece without bytes gives an empty result and not an error, so no page
  // carries the last-page mark in this case.
  auto none = paginate(std::vector<PacketPiece>{{{}, false}}, {9, 0, false, true, 77});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // Sequence numbers are 32 bits: the last one may be used, but none past it.
  EXPECT_TRUE(paginate(packets, {9, 0xFFFFFFFEu, false, false, 0}));
  // These packets take two pages. Starting at 0xFFFFFFFE they use the last two numbers; starting
  // one later, the second page would need a 33rd bit, and the call must fail rather than wrap to
  // 0.
  auto past = paginate(packets, {9, 0xFFFFFFFFu, false, false, 0});
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().kind(), ErrorKind::TooMuchData);
}

TEST(OggFile, AssemblesAPacketSpanningPagesAndTakesTheDurationFromTheLastPage) {
  // The comment packet has 630 bytes: 510 go on the second page as two full segments without a
  // closing value, and the other 120 share the third page with the 13-byte setup packet.
  Bytes comment = vorbisComment("TITLE=" + std::string(600, 'x'));
  Bytes file = page(kFirstPageFlag, 0, lacingOf(30), vorbisId());
  append(file, page(0, 1, {255, 255}, Bytes(comment.begin(), comment.begin() + 510)));
  Bytes rest(comment.begin() + 510, comment.end());
  Bytes setup = str("\x05vorbis-setup");
  Bytes lacing = lacingOf(rest.size());
  append(lacing, lacingOf(setup.size()));
  append(rest, setup);
  append(file, page(kContinuedFlag, 2, lacing, rest));
  append(file, page(kLastPageFlag, 3, {3}, {1, 2, 3}, 7, 12000));

  auto read = readAs(file, AudioFileType::Vorbis);
  ASSERT_TRUE(read) << read.error().text();
  ASSERT_EQ(read->tags.size(), 1u);
  ASSERT_NE(read->tags[0].find(ItemId::Title), nullptr);
  EXPECT_EQ(read->tags[0].find(ItemId::Title)->text, std::string(600, 'x'));
  // The last page's granule position of 12000 at 8000 Hz gives 1.5 s.
  EXPECT_NEAR(read->properties.durationSeconds * 1000, 1500, 1);
  EXPECT_EQ(read->properties.sampleRate, 8000u);
  EXPECT_EQ(read->properties.codec, "Vorbis");
}

// A 19-byte stereo header for the duration test. It states an input rate of 44100, while the
// properties must report 48000, the rate at which Opus counts its granule positions.
Bytes opusHead(uint16_t preSkip) {
  Bytes out = str("OpusHead");
  out.insert(out.end(), {1, 2});
  appendLe16(out, preSkip);
  appendLe32(out, 44100);
  appendLe16(out, 0);
  out.push_back(0);
  return out;
}

TEST(OggFile, OpusDropsItsPreSkipAndTheBitRateCountsThePagesAfterTheHeaders) {
  Bytes opusTags = str("OpusTags");
  append(opusTags, commentBody("TITLE=a"));
  struct Case {
    const char* name;
    uint16_t preSkip;
    uint64_t lastGranule;
    double seconds;
    uint32_t kbps;
  };
  // The audio page: a header of 27 bytes, 24 lacing values and 6000 bytes.
  const Case cases[] = {
      {"a second after the pre-skip", 312, 48312, 1, 48},
      {"no pre-skip", 0, 96000, 2, 24},
      {"a pre-skip longer than the stream", 4000, 3000, 0, 0},
  };
  // In the first case 48312 - 312 = 48000 samples are one second, and the audio page of 27 + 24 +
  // 6000 = 6051 bytes makes 48408 bits, so 48 kbps. Twice the time halves the rate to 24. In the
  // last case 3000 - 4000 would wrap as an unsigned number, so the duration has to stop at 0, and
  // the bit rate is then 0 as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = page(kFirstPageFlag, 0, lacingOf(19), opusHead(c.preSkip));
    append(file, page(0, 1, lacingOf(opusTags.size()), opusTags));
    append(file, page(kLastPageFlag, 2, lacingOf(6000), Bytes(6000, 0x5A), 7, c.lastGranule));
    auto read = readAs(file, AudioFileType::Opus);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_NEAR(read->properties.durationSeconds, c.seconds, 1e-9);
    EXPECT_EQ(read->properties.bitrateKbps, c.kbps);
    EXPECT_EQ(read->properties.sampleRate, 48000u);
    EXPECT_EQ(read->properties.channels, 2);
    EXPECT_EQ(read->properties.codec, "Opus");
    EXPECT_EQ(read->properties.lossless, false);
  }
}

// Audio pages of 4000 bytes each, the last with the end-of-stream flag.
void appendAudioPages(Bytes& file, uint32_t serial, uint32_t firstSequence, size_t count,
                      uint64_t lastGranule) {
  for (size_t i = 0; i < count; ++i) {
    bool last = i + 1 == count;
    // Sixteen segments of 250 bytes are sixteen whole packets, so packets end on each page and no
    // page needs the continued flag. With the 27-byte header a page takes 4043 bytes.
    append(file, page(last ? kLastPageFlag : 0, firstSequence + uint32_t(i), Bytes(16, 250),
                      Bytes(4000, 0x5A), serial, last ? lastGranule : 100 * i));
  }
}

TEST(OggFile, AReadTouchesTheHeaderPagesAndTheEndOfTheFileOnly) {
  Bytes headers = vorbisFile(vorbisId(), vorbisComment("TITLE=a"));
  // Keeps the three header pages and cuts off the audio page, so that the pages added below can go
  // on with sequence number 3.
  headers.resize(pagesOf(headers)[2].end());
  struct Case {
    const char* what;
    size_t otherPagesAtTheEnd;
  };
  for (const Case& c :
       {Case{"the stream's page last", 0}, Case{"another stream's pages last", 10}}) {
    Bytes file = headers;
    appendAudioPages(file, 7, 3, 2000, 24000);
    // These pages carry another serial, their own last-page flag and a granule position of 1. The
    // reader has to go back past about 40 KB of them to find the last page of serial 7; taking the
    // file's final page would give a wrong duration.
    if (c.otherPagesAtTheEnd > 0) appendAudioPages(file, 99, 0, c.otherPagesAtTheEnd, 1);
    MemoryStream inner(file);
    testing::CountingStream stream(inner);
    auto read = readTaggedFile(stream, AudioFileType::Vorbis);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_NEAR(read->properties.durationSeconds * 1000, 3000, 1) << c.what;
    // The file is about 8 MB, so this allows roughly 400 KB. The limit on calls below catches a
    // walk over page headers, which would read few bytes but need some 2000 reads.
    EXPECT_LT(stream.bytesRead(), file.size() / 20) << c.what;
    // A few exact reads per header page and a few at the end, never one per audio page.
    EXPECT_LE(stream.readCalls(), 16u) << c.what;
  }
}

// Forwards to another stream and keeps the byte range of every read.
class RecordingStream final : public Stream {
 public:
  struct Range {
    uint64_t start;
    uint64_t end;
  };
  explicit RecordingStream(Stream& inner) : inner_(inner) {}

  EngineResult<size_t> read(std::span<uint8_t> out) override {
    // The position has to be taken before the read moves it. Reads that return nothing, as at the
    // end of the stream, are left out of the record.
    uint64_t start = inner_.tell();
    TRY_ASSIGN(size_t got, inner_.read(out));
    if (got > 0) reads_.push_back({start, start + got});
    return got;
  }
  EngineResult<void> seek(uint64_t position) override { return inner_.seek(position); }
  uint64_t tell() const override { return inner_.tell(); }
  EngineResult<uint64_t> length() override { return inner_.length(); }

  const std::vector<Range>& reads() const { return reads_; }

 private:
  // Held by reference, so the inner stream has to outlive this one.
  Stream& inner_;
  std::vector<Range> reads_;
};

// The end of the header pages (those before the first page with a granule position) and the
// start of the last page.
struct PageSpans {
  uint64_t headerEnd = 0;
  uint64_t lastPage = 0;
};
// Expects at least one page, as the last one is taken without a check. A page on which no packet
// ends has kNoGranule, so a long comment packet still counts as header; the first real granule
// position marks the audio.
PageSpans spansOf(const Bytes& file) {
  std::vector<PageHeader> pages = pagesOf(file);
  PageSpans spans;
  for (const PageHeader& header : pages) {
    if (header.granule != 0 && header.granule != kNoGranule) break;
    spans.headerEnd = header.end();
  }
  spans.lastPage = pages.back().offset;
  return spans;
}

TEST(OggFile, AReadLeavesTheAudioPagesBetweenTheHeaderPagesAndTheLastPageUnread) {
  Bytes original = fixture("opus-paged-picture-mutagen.opus");
  // The same file with a cover of 200 KB, whose comment packet our save spreads over pages of
  // 255 full segments.
  auto file = readAs(original, AudioFileType::Opus);
  ASSERT_TRUE(file) << file.error().text();
  ASSERT_EQ(file->tags[0].pictures().size(), 1u);
  GenericTag bigCover = file->tags[0];
  // In the comment the picture is stored as base64 text, so 200000 bytes become at least 266668
  // characters, more than the 4 * 65025 = 260100 that four pages hold.
  bigCover.pictures()[0].data.resize(200000, 0x5A);
  testing::SaveTarget saving(original);
  TaggedAudioFile toSave{AudioFileType::Opus, {bigCover}, {}};
  ASSERT_TRUE(saveTags(toSave, saving.stream(), WriteSettings{}));

  struct Case {
    const char* what;
    Bytes bytes;
    size_t pictureSize;
  };
  for (const Case& c : {Case{"mutagen's pages", original, 4848},
                        Case{"a comment packet over four full pages", saving.bytes(), 200000}}) {
    PageSpans spans = spansOf(c.bytes);
    // The check below tolerates reads from 1024 bytes before the last page onwards. A gap of more
    // than 2048 bytes makes sure that a stretch remains which no read may touch.
    ASSERT_GT(spans.lastPage - spans.headerEnd, 2048u) << c.what;
    MemoryStream inner(c.bytes);
    RecordingStream stream(inner);
    auto read = readTaggedFile(stream, AudioFileType::Opus);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_NEAR(read->properties.durationSeconds * 1000, 3000, 1) << c.what;
    ASSERT_EQ(read->tags[0].pictures().size(), 1u) << c.what;
    EXPECT_EQ(read->tags[0].pictures()[0].data.size(), c.pictureSize) << c.what;
    EXPECT_EQ(read->tags[0].pictures()[0].description, "paged") << c.what;
    for (const RecordingStream::Range& range : stream.reads()) {
      // The search for the last page, backwards from the end, passes at most its first KiB of
      // the pages before it.
      EXPECT_TRUE(range.end <= spans.headerEnd || range.start + 1024 >= spans.lastPage)
          << c.what << ": a read of [" << range.start << ", " << range.end << ") between "
          << spans.headerEnd << " and " << spans.lastPage;
    }
  }
}

// Takes the bytes by value, so the intact file can be reused for the next case.
Bytes withByte(Bytes bytes, size_t offset, uint8_t value) {
  bytes[offset] = value;
  return bytes;
}

// The final resize pads with zeros or cuts: 12 makes the header too short, while 261 leaves room
// for the mapping table of 240 channels (19 + 2 + 240).
Bytes opusHead(uint8_t channels, uint8_t family, size_t size = 19) {
  Bytes out = str("OpusHead");
  out.push_back(1);
  out.push_back(channels);
  appendLe16(out, 312);
  appendLe32(out, 8000);
  appendLe16(out, 0);
  out.push_back(family);
  out.resize(size, 0);
  return out;
}

// The name field is padded up to offset 28, where the version stands. A size of 60 cuts into the
// zeros at the end and leaves the fields written here whole.
Bytes speexHeader(uint32_t version, size_t size = 80) {
  Bytes out = str("Speex   ");
  out.resize(28, ' ');
  appendLe32(out, version);
  appendLe32(out, 80);
  appendLe32(out, 8000);
  out.resize(size, 0);
  return out;
}

// The comment packet may start on the page where the identification packet ends (here an OpusHead
// of many channels, which spans two pages) and go on past it. That page cannot be kept as it is:
// the save rewrites it with the new comment, or fails where the rewritten pages would no longer be
// recognised; it never keeps the old comment's head.
TEST(OggFile, ACommentStartingOnTheIdentificationPageIsNeverLeftHalfOld) {
  const Bytes head = opusHead(240, 1, 261);
  Bytes tags = str("OpusTags");
  append(tags, commentBody("TITLE=" + std::string(300, 'o')));
  // The 261-byte head fills the first page's single segment with 255 bytes and leaves 6 for the
  // second page. The 330-byte comment packet puts 255 bytes behind them, and its other 75 go on
  // the third page.
  Bytes file = page(kFirstPageFlag, 0, {255}, Bytes(head.begin(), head.begin() + 255));
  append(
      file,
      page(kContinuedFlag, 1, {6, 255},
           cat({Bytes(head.begin() + 255, head.end()), Bytes(tags.begin(), tags.begin() + 255)})));
  append(file, page(kContinuedFlag, 2, lacingOf(tags.size() - 255),
                    Bytes(tags.begin() + 255, tags.end())));
  append(file, page(kLastPageFlag, 3, {3}, {1, 2, 3}, 7, 48000));
  auto read = readAs(file, AudioFileType::Opus);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->tags[0].find(ItemId::Title)->text, std::string(300, 'o'));

  GenericTag tag(TagFormat::VorbisComments);
  tag.setItemText(ItemId::Title, "new");
  testing::SaveTarget target(file);
  auto saved = saveTags({AudioFileType::Opus, {tag}, {}}, target.stream(), WriteSettings{});
  // Both outcomes are accepted, but a refusal must be an encoding error; other kinds fail the
  // test.
  if (!saved) {
    EXPECT_EQ(saved.error().kind(), ErrorKind::FileEncoding) << saved.error().text();
    return;
  }
  auto back = readAs(target.bytes(), AudioFileType::Opus);
  ASSERT_TRUE(back) << back.error().text();
  ASSERT_NE(back->tags[0].find(ItemId::Title), nullptr);
  EXPECT_EQ(back->tags[0].find(ItemId::Title)->text, "new");
}

TEST(OggFile, BrokenStructuresFailWithTheirMessages) {
  Bytes good = vorbisFile(vorbisId(), vorbisComment("TITLE=a"));
  // The damage goes into the comment page, at offsets from its start: 0 is the capture pattern, 4
  // the structure version and 26 the segment count. The shortened file ends 30 bytes in, after the
  // 27-byte header, one lacing value and 2 of the 31 body bytes.
  size_t second = pagesOf(good)[1].offset;
  Bytes opusTags = str("OpusTags");
  append(opusTags, commentBody("TITLE=a"));
  struct Case {
    const char* what;
    Bytes bytes;
    AudioFileType type;
    const char* text;
  };
  const Case cases[] = {
      {"no capture pattern", withByte(good, second, 'X'), AudioFileType::Vorbis,
       "Page is missing a magic signature"},
      {"stream structure version 1", withByte(good, second + 4, 1), AudioFileType::Vorbis,
       "Invalid stream structure version (Should always be 0)"},
      {"no segments", withByte(good, second + 26, 0), AudioFileType::Vorbis,
       "Page has a segment count < 1"},
      {"page cut short", Bytes(good.begin(), good.begin() + std::ptrdiff_t(second + 30)),
       AudioFileType::Vorbis, "Too little data is available for the expected read"},
      {"not a Vorbis identification", vorbisFile(str("\x01vorbiz-------"), vorbisComment("A=b")),
       AudioFileType::Vorbis, "Vorbis: File missing magic signature"},
      {"second packet not a comment", vorbisFile(vorbisId(), str("\x05vorbis")),
       AudioFileType::Vorbis, "Vorbis: OGG: Expected comment packet"},
      {"Opus without OpusHead", oggFile({vorbisId(), opusTags}), AudioFileType::Opus,
       "Opus: OGG: Expected identification packet"},
      {"short OpusHead", oggFile({opusHead(1, 0, 12), opusTags}), AudioFileType::Opus,
       "Opus: Header packet too small"},
      {"three channels in family 0", oggFile({opusHead(3, 0), opusTags}), AudioFileType::Opus,
       "Opus: Invalid channel count for mapping family"},
      {"no OpusTags", oggFile({opusHead(1, 0), commentBody("A=b")}), AudioFileType::Opus,
       "OGG: Expected metadata packet"},
      {"not a Speex header", oggFile({vorbisId(), commentBody("A=b")}), AudioFileType::Speex,
       "Speex: Identification packet expected"},
      {"short Speex header", oggFile({speexHeader(1, 60), commentBody("A=b")}),
       AudioFileType::Speex, "Speex: Header packet too small"},
      {"Speex version 2", oggFile({speexHeader(2), commentBody("A=b")}), AudioFileType::Speex,
       "Speex: Unknown Speex stream version"},
  };
  for (const Case& c : cases) {
    auto read = readAs(c.bytes, c.type);
    ASSERT_FALSE(read) << c.what;
    EXPECT_EQ(read.error().text(), c.text) << c.what;
  }
  // The same structures read when intact.
  EXPECT_TRUE(readAs(oggFile({opusHead(2, 0), opusTags}), AudioFileType::Opus));
  EXPECT_TRUE(readAs(oggFile({speexHeader(1), commentBody("A=b")}), AudioFileType::Speex));
}

TEST(OggFile, AnUnchangedSaveKeepsEveryAudioPageByteForByte) {
  for (const char* name :
       {"vorbis-oggenc-tags.ogg", "opus-opusenc-tags.opus", "speex-speexenc-tags.spx"}) {
    Bytes original = fixture(name);
    testing::SaveTarget target(original);
    EditOverlay& stream = target.stream();
    auto type = detectFileType(stream);
    ASSERT_TRUE(type && *type) << name;
    auto file = readTaggedFile(stream, *type);
    ASSERT_TRUE(file) << file.error().text();
    // The header's old end has to be taken before the save, which changes this same stream; the
    // second call then sees the new layout.
    auto headers = locateHeaders(stream, **type);
    ASSERT_TRUE(headers);
    ASSERT_TRUE(saveTags(*file, stream, WriteSettings{}));
    const Bytes saved = target.bytes();
    auto after = locateHeaders(stream, **type);
    ASSERT_TRUE(after);
    // Equal page counts are what allows the audio to match byte for byte: with another count the
    // later pages would get new sequence numbers, and so new checksums.
    EXPECT_EQ(after->pages.size(), headers->pages.size()) << name;
    EXPECT_EQ(Bytes(saved.begin() + std::ptrdiff_t(after->end), saved.end()),
              Bytes(original.begin() + std::ptrdiff_t(headers->end), original.end()))
        << name;
  }
}

TEST(OggFile, AHeaderThatNeedsMorePagesRenumbersTheLaterPagesAndStillDecodes) {
  Bytes original = fixture("vorbis-oggenc-tags.ogg");
  auto file = readAs(original, AudioFileType::Vorbis);
  ASSERT_TRUE(file);
  GenericTag tag = file->tags[0];
  // One page holds at most 65025 bytes of packet data, so this comment needs at least four.
  tag.setItemText(ItemId::Comment, std::string(200000, 'c'));
  auto grown = saveAs(original, tag);
  ASSERT_TRUE(grown) << grown.error().text();

  auto oldPages = pagesOf(original);
  auto newPages = pagesOf(*grown);
  ASSERT_GT(newPages.size(), oldPages.size());
  for (size_t i = 0; i < newPages.size(); ++i) {
    // The sequence number is covered by the checksum, so each renumbered page also needs a new
    // one; both are checked here for the whole file.
    EXPECT_EQ(newPages[i].sequence, i);
    EXPECT_TRUE(crcHolds(*grown, newPages[i])) << "page " << i;
  }
  const std::string decoder = "oggdec -Q -o /dev/null @";
  // The result is kept for the end of the test, because GTEST_SKIP returns at once and would drop
  // the checks that need no decoder.
  const bool checked = installed(decoder);
  if (checked) {
    EXPECT_TRUE(decodes(*grown, decoder));
  }
  auto reread = readAs(*grown, AudioFileType::Vorbis);
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->tags[0].find(ItemId::Comment)->text.size(), 200000u);
  EXPECT_DOUBLE_EQ(reread->properties.durationSeconds, file->properties.durationSeconds);

  // Saving the first tag again shrinks the header back to the pages of an unchanged save.
  auto shrunk = saveAs(*grown, file->tags[0]);
  auto unchanged = saveAs(original, file->tags[0]);
  ASSERT_TRUE(shrunk && unchanged);
  EXPECT_EQ(*shrunk, *unchanged);
  if (!checked) GTEST_SKIP() << "oggdec is not installed: the audio was not decoded";
}

TEST(OggFile, AClearKeepsAValidCommentHeaderThatDecodersAccept) {
  std::string missing;
  struct Case {
    const char* name;
    const char* decoder;
  };
  for (const Case& c :
       {Case{"vorbis-oggenc-tags.ogg", "oggdec -Q -o /dev/null @"},
        Case{"opus-opusenc-tags.opus", "opusdec --quiet @ /dev/null"},
        Case{"speex-speexenc-tags.spx", "ffmpeg -nostdin -v error -xerror -i @ -f null -"}}) {
    if (!installed(c.decoder)) {
      // A missing decoder passes over the whole case, the checks on the cleared tag included. The
      // commands are collected so that the remaining cases still run and a single message names
      // what was left out.
      missing += std::string(missing.empty() ? "" : ", ") + c.decoder;
      continue;
    }
    Bytes original = fixture(c.name);
    testing::SaveTarget target(original);
    EditOverlay& stream = target.stream();
    auto type = detectFileType(stream);
    ASSERT_TRUE(type && *type);
    TaggedAudioFile empty{**type, {GenericTag(TagFormat::VorbisComments)}, {}};
    ASSERT_TRUE(saveTags(empty, stream, WriteSettings{})) << c.name;
    Bytes cleared = target.bytes();
    auto reread = readAs(cleared, **type);
    ASSERT_TRUE(reread) << c.name;
    ASSERT_EQ(reread->tags.size(), 1u);
    EXPECT_TRUE(reread->tags[0].empty());
    auto headers = locateHeaders(stream, **type);
    ASSERT_TRUE(headers);
    if (**type == AudioFileType::Vorbis) {
      // What is left is the packet type and name, a vendor length of 0, a field count of 0 and the
      // framing byte. The vendor text is therefore cleared along with the fields.
      EXPECT_EQ(headers->packets[1],
                (Bytes{3, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    }
    EXPECT_TRUE(decodes(cleared, c.decoder)) << c.name;
  }
  if (!missing.empty()) GTEST_SKIP() << "not installed, so not checked: " << missing;
}

TEST(OggFile, ALegacyCoverartReadsAsAPictureOfTypeOtherAndIsWrittenBackAsBlockPicture) {
  Bytes original = fixture("vorbis-coverart-mutagen.ogg");
  auto file = readAs(original, AudioFileType::Vorbis);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->tags[0].pictures().size(), 1u);
  EXPECT_EQ(file->tags[0].pictures()[0].picType, 0);
  EXPECT_EQ(file->tags[0].pictures()[0].data, fixture("cover-back.jpg"));

  auto saved = saveAs(original, file->tags[0]);
  ASSERT_TRUE(saved);
  MemoryStream stream(*saved);
  auto headers = locateHeaders(stream, AudioFileType::Vorbis);
  ASSERT_TRUE(headers);
  // The view does not own its text, so headers has to stay alive while it is searched.
  std::string_view comment = asText(headers->packets[1]);
  EXPECT_NE(comment.find("METADATA_BLOCK_PICTURE="), std::string_view::npos);
  EXPECT_EQ(comment.find("COVERART="), std::string_view::npos);
  auto reread = readAs(*saved, AudioFileType::Vorbis);
  ASSERT_TRUE(reread);
  ASSERT_EQ(reread->tags[0].pictures().size(), 1u);
  EXPECT_EQ(reread->tags[0].pictures()[0].data, fixture("cover-back.jpg"));
}

// Vorbis headers of serial 7 with pages of serial 99 among them: the other stream's first page
// behind the identification page (as muxers put every first page in front), and with a long
// comment also one of its pages between the two pages of the comment packet.
Bytes multiplexedFile(bool longComment) {
  Bytes file = page(kFirstPageFlag, 0, lacingOf(30), vorbisId());
  append(file, page(kFirstPageFlag, 0, {4}, {9, 9, 9, 9}, 99));
  // With the long title the packet has 70030 bytes: 65025 fill a page of 255 full segments, and
  // the remaining 5005 go on the next page of serial 7 together with the setup packet.
  Bytes comment = vorbisComment("TITLE=" + std::string(longComment ? 70000 : 1, 'a'));
  Bytes setup = str("\x05vorbis-setup");
  uint32_t sequence = 1;
  uint8_t flags = 0;
  if (longComment) {
    size_t head = 255 * 255;
    append(file,
           page(0, sequence++, Bytes(255, 255), Bytes(comment.begin(), comment.begin() + head)));
    append(file, page(0, 1, {5}, {8, 8, 8, 8, 8}, 99, 0));
    // After the head is erased, the code below can lay out what remains in the same way for both
    // lengths, the continued flag being the one difference.
    comment.erase(comment.begin(), comment.begin() + head);
    flags = kContinuedFlag;
  }
  Bytes lacing = lacingOf(comment.size());
  append(lacing, lacingOf(setup.size()));
  append(comment, setup);
  append(file, page(flags, sequence++, lacing, comment));
  append(file, page(0, 2, {3}, {7, 7, 7}, 99, 500));
  append(file, page(kLastPageFlag, sequence, {3}, {1, 2, 3}, 7, 8000));
  // The file ends with a page of the other stream. Its granule position of 900 must not be used;
  // the 8000 of serial 7 gives the duration of 1 s.
  append(file, page(kLastPageFlag, 3, {3}, {6, 6, 6}, 99, 900));
  return file;
}

Bytes pageBytes(const Bytes& file, const PageHeader& header) {
  return Bytes(file.begin() + std::ptrdiff_t(header.offset),
               file.begin() + std::ptrdiff_t(header.end()));
}

TEST(OggFile, PagesOfAnotherStreamKeepTheirPlaceAmongTheRewrittenHeaderPages) {
  for (bool longComment : {false, true}) {
    const Bytes original = multiplexedFile(longComment);
    std::vector<Bytes> otherBefore;
    for (const PageHeader& header : pagesOf(original)) {
      // The other stream's pages are compared as whole byte strings, so changing their numbers,
      // checksums or order would fail the test.
      if (header.serial == 99) otherBefore.push_back(pageBytes(original, header));
    }
    auto read = readAs(original, AudioFileType::Vorbis);
    ASSERT_TRUE(read) << read.error().text();
    MemoryStream before(original);
    auto oldLayout = locateHeaders(before, AudioFileType::Vorbis);
    ASSERT_TRUE(oldLayout);

    // A comment that needs more pages, one that needs fewer, and the one the file had.
    for (size_t title : {size_t(150000), size_t(1), longComment ? size_t(70000) : size_t(1)}) {
      SCOPED_TRACE(::testing::Message() << "long comment " << longComment << ", title " << title);
      GenericTag tag = read->tags[0];
      tag.setItemText(ItemId::Title, std::string(title, 'b'));
      auto saved = saveAs(original, tag);
      ASSERT_TRUE(saved) << saved.error().text();

      auto pages = pagesOf(*saved);
      std::vector<Bytes> otherAfter;
      bool seenLaterPage = false;
      uint32_t sequence = 0;
      for (const PageHeader& header : pages) {
        EXPECT_TRUE(crcHolds(*saved, header));
        bool first = (header.flags & kFirstPageFlag) != 0;
        // Ogg wants the first pages of all streams ahead of any other page, so a header that is
        // laid out again must not push one of them back.
        EXPECT_FALSE(first && seenLaterPage) << "a first page behind another stream's page";
        seenLaterPage = seenLaterPage || !first;
        if (header.serial == 99) {
          otherAfter.push_back(pageBytes(*saved, header));
        } else {
          // Each stream counts its own pages, so the rewritten one must run from 0 without gaps,
          // whatever stands between its pages.
          EXPECT_EQ(header.sequence, sequence++);
        }
      }
      EXPECT_EQ(otherAfter, otherBefore);
      // The other stream's first page lies in front of everything that changed, so it stays.
      EXPECT_EQ(pageBytes(*saved, pages[1]), otherBefore[0]);

      MemoryStream after(*saved);
      auto layout = locateHeaders(after, AudioFileType::Vorbis);
      ASSERT_TRUE(layout);
      for (size_t i = 0; i < layout->otherPages.size(); ++i) {
        // A foreign page keeps the number of header pages in front of it. If the shorter header
        // has fewer pages than that, the page ends up behind the last of them.
        EXPECT_EQ(layout->otherPages[i].headerPagesBefore,
                  std::min(oldLayout->otherPages[i].headerPagesBefore, layout->pages.size()));
      }
      auto reread = readAs(*saved, AudioFileType::Vorbis);
      ASSERT_TRUE(reread) << reread.error().text();
      EXPECT_EQ(reread->tags[0].find(ItemId::Title)->text.size(), title);
      EXPECT_NEAR(reread->properties.durationSeconds * 1000, 1000, 1);
    }
  }
}

TEST(OggFile, AudioThatSharesTheLastHeaderPageStaysInFrontOfTheRestOfItsPacket) {
  Bytes comment = vorbisComment("TITLE=a");
  Bytes setup = str("\x05vorbis-setup");
  // The page's lacing becomes 31, 13, 4, 255: the comment, the setup, one finished audio packet,
  // and a packet left open by the 255, whose last 5 bytes stand on the next page.
  Bytes lacing = lacingOf(comment.size());
  append(lacing, lacingOf(setup.size()));
  lacing.push_back(4);    // a whole audio packet
  lacing.push_back(255);  // and the head of one that goes on
  Bytes body = comment;
  append(body, setup);
  append(body, Bytes{1, 2, 3, 4});
  append(body, Bytes(255, 0x55));
  Bytes file = page(kFirstPageFlag, 0, lacingOf(30), vorbisId());
  append(file, page(0, 1, lacing, body, 7, 100));
  append(file, page(kContinuedFlag | kLastPageFlag, 2, {5}, Bytes(5, 0x66), 7, 900));

  auto read = readAs(file, AudioFileType::Vorbis);
  ASSERT_TRUE(read) << read.error().text();
  GenericTag tag = read->tags[0];
  // 70000 bytes do not fit on one page, so the header grows and the audio behind the setup packet
  // has to move to the new last header page.
  tag.setItemText(ItemId::Comment, std::string(70000, 'c'));
  auto saved = saveAs(file, tag);
  ASSERT_TRUE(saved) << saved.error().text();

  MemoryStream stream(*saved);
  auto layout = locateHeaders(stream, AudioFileType::Vorbis);
  ASSERT_TRUE(layout);
  ASSERT_EQ(layout->trailing.size(), 2u);
  EXPECT_EQ(layout->trailing[0].bytes, (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(layout->trailing[1].bytes, Bytes(255, 0x55));
  EXPECT_FALSE(layout->trailing[1].complete);
  // The granule position belongs to the 4-byte audio packet that ends on this page, so it has to
  // move along with that packet.
  EXPECT_EQ(layout->pages.back().granule, 100u);
  auto pages = pagesOf(*saved);
  // Just one page follows the headers. It still has the continued flag, so the open packet's head
  // has to be the last thing in front of it, or the two halves would no longer join.
  ASSERT_EQ(pages.size(), layout->pages.size() + 1);
  EXPECT_EQ(pages.back().sequence, pages.size() - 1);
  EXPECT_EQ(pages.back().flags, kContinuedFlag | kLastPageFlag);
  EXPECT_TRUE(crcHolds(*saved, pages.back()));
  auto reread = readAs(*saved, AudioFileType::Vorbis);
  ASSERT_TRUE(reread);
  // 900 samples at 8000 Hz are 112.5 ms, which the tolerance of 1 covers.
  EXPECT_NEAR(reread->properties.durationSeconds * 1000, 112, 1);
}

}  // namespace
}  // namespace tagsmith::ogg
