/*
 * Checks how ID3v2 tags of versions 2.2, 2.3 and 2.4 turn into the generic tag model. Tests build
 * a tag from frames, pass it through decode by way of decoded or errorOf, and compare the summary
 * lines or the exact error text. One test also reads tags from a stream with readTag and uses
 * decode on the same bytes as its reference. The cases run from text, genres, comments and
 * pictures to the transformations a frame can undergo, and end with sizes and bytes that are
 * damaged.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <string>

#include "engine/id3v2/id3v2.hpp"
#include "engine/id3v2/tag_builder.hpp"
#include "engine/id3v2/tag_summary.hpp"
#include "engine/io/stream.hpp"

namespace tagsmith::id3v2 {
namespace {

using namespace std::string_view_literals;
using namespace testing::id3v2;
using Lines = std::vector<std::string>;

// For tags that have to decode. A failure is recorded with its text, and the caller continues with
// an empty tag.
GenericTag decoded(const Bytes& bytes) {
  auto result = decode(bytes);
  EXPECT_TRUE(result.ok()) << result.error().text();
  return result ? std::move(result).value() : GenericTag(TagFormat::Id3v2);
}

// For tags that have to fail. If decoding succeeds, the text "(decoded)" shows up in the
// comparison in place of a message.
std::string errorOf(const Bytes& bytes) {
  auto result = decode(bytes);
  return result ? "(decoded)" : result.error().text();
}

// compressBound gives the largest size the output can have, and compress2 then stores the real one
// in size. Without the resize the frame would carry unused bytes behind the zlib data.
Bytes zlibCompress(const Bytes& data) {
  uLongf size = compressBound(uLong(data.size()));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), uLong(data.size()), 9), Z_OK);
  out.resize(size);
  return out;
}

TEST(Id3v2Reading, EachVersionReadsWithItsIdsTranslatedToVersion24) {
  // Version 2.2 has three-letter frame ids. TCM and TOR have no item name of their own in the
  // summary, so their lines show the version 2.4 ids TCOM and TDOR.
  Bytes v22 = tag(2, cat({frame(2, "TT2", latin1("Song")), frame(2, "TP1", latin1("Band")),
                          frame(2, "TYE", latin1("1999")), frame(2, "TCM", latin1("Bach")),
                          frame(2, "TOR", latin1("1970"))}));
  EXPECT_EQ(summary(decoded(v22)),
            (Lines{"Title=Song", "Artist=Band", "RecordingDate=1999", "TCOM=Bach", "TDOR=1970"}));

  // Version 2.3 spreads a date over three frames. TDAT is day and month, so "3112" is 31 December,
  // and TIME is hours and minutes. Together with TYER they make one timestamp at the place of the
  // year.
  Bytes v23 = tag(3, cat({frame(3, "TIT2", latin1("Song")), frame(3, "TYER", latin1("2004")),
                          frame(3, "TDAT", latin1("3112")), frame(3, "TIME", latin1("2359")),
                          frame(3, "TORY", latin1("1970")), frame(3, "TPE2", latin1("Various"))}));
  EXPECT_EQ(summary(decoded(v23)), (Lines{"Title=Song", "RecordingDate=2004-12-31T23:59",
                                          "TDOR=1970", "AlbumArtist=Various"}));

  // TDRC already holds a timestamp, and one that stops at the month is kept as it is.
  Bytes v24 = tag(4, cat({frame(4, "TIT2", utf8("S\xC3\xB6ng")), frame(4, "TALB", utf8("LP")),
                          frame(4, "TDRC", utf8("2004-05"))}));
  EXPECT_EQ(summary(decoded(v24)),
            (Lines{"Title=S\xC3\xB6ng", "Album=LP", "RecordingDate=2004-05"}));
}

TEST(Id3v2Reading, FramesWithoutAVersion24EquivalentAreDropped) {
  // RVAD and TSIZ ceased to exist in version 2.4. They are not even carried as raw bodies, unlike
  // the frames in OtherFramesAreCarriedAsTheirBody.
  Bytes v23 = tag(3, cat({frame(3, "RVAD", str("\x03\x10\x00\x00\x00\x00"sv)),
                          frame(3, "TSIZ", latin1("1000")), frame(3, "TIT2", latin1("Kept"))}));
  EXPECT_EQ(summary(decoded(v23)), (Lines{"Title=Kept"}));
  Bytes v22 = tag(2, cat({frame(2, "CRM", str("owner\0x"sv)), frame(2, "TT2", latin1("Kept"))}));
  EXPECT_EQ(summary(decoded(v22)), (Lines{"Title=Kept"}));
}

TEST(Id3v2Reading, AnIncompleteVersion23DateKeepsTheYearAlone) {
  // A time without a day has no place in a timestamp, so it is dropped and no error is raised.
  Bytes noDay = tag(3, cat({frame(3, "TYER", latin1("2004")), frame(3, "TIME", latin1("1200"))}));
  EXPECT_EQ(summary(decoded(noDay)), (Lines{"RecordingDate=2004"}));
  // "31.12" has five characters where four digits are due. TDAT also comes before TYER here, so
  // the year is found wherever it stands.
  Bytes badDay = tag(3, cat({frame(3, "TDAT", latin1("31.12")), frame(3, "TYER", latin1("2004"))}));
  EXPECT_EQ(summary(decoded(badDay)), (Lines{"RecordingDate=2004"}));
}

struct TextCase {
  const char* name;
  Bytes body;  // a TIT2 body: encoding byte and text
  Lines want;  // the Title values, or the one error text
};

TEST(Id3v2Reading, TextEncodingsDecodeOrFailWithTheirMessage) {
  // Zero terminators separate values: "a\0\0b" gives "a", an empty value and "b", while a
  // terminator at the end adds nothing. In UTF-16 the byte order mark of the first value holds for
  // later ones without a mark. The positions in the UTF-8 messages count from the text behind the
  // encoding byte, so in "a\xC3(b" the bad byte is at index 1.
  const TextCase cases[] = {
      {"latin-1", latin1("caf\xE9"), {"Title=caf\xC3\xA9"}},
      {"utf-16 little endian", text(1, utf16le(u"h\u00E9")), {"Title=h\xC3\xA9"}},
      {"utf-16 big endian mark", text(1, cat({{0xFE, 0xFF}, utf16be(u"A")})), {"Title=A"}},
      {"utf-16 each value with its mark",
       text(1, cat({utf16le(u"A"), {0, 0}, {0xFE, 0xFF}, utf16be(u"B"), {0, 0}})),
       {"Title=A", "Title=B"}},
      {"utf-16 later value takes the first mark",
       text(1, cat({utf16le(u"A"), {0, 0}, utf16le(u"B", false)})),
       {"Title=A", "Title=B"}},
      {"utf-16 surrogate pair", text(1, utf16le(u"\U0001F600")), {"Title=\xF0\x9F\x98\x80"}},
      {"utf-16 with a one-byte terminator", text(1, cat({utf16le(u"A"), {0}})), {"Title=A"}},
      {"utf-16be", text(2, utf16be(u"\u00E9t\u00E9")), {"Title=\xC3\xA9t\xC3\xA9"}},
      {"utf-8 values and closing terminator", utf8("a\0b\0"sv), {"Title=a", "Title=b"}},
      {"empty text is one empty value", utf8(""), {"Title="}},
      {"empty value inside is kept", latin1("a\0\0b"sv), {"Title=a", "Title=", "Title=b"}},
      {"utf-16 without mark",
       text(1, utf16le(u"A", false)),
       {"Text decoding: UTF-16 string has no BOM"}},
      {"utf-16 broken mark",
       text(1, str("\xFF\xFF\x41\x00"sv)),
       {"Text decoding: UTF-16 string has an invalid byte order mark"}},
      {"utf-16 odd length",
       text(1, str("\xFF\xFE\x41\x00\x42"sv)),
       {"Text decoding: UTF-16 string has an odd length"}},
      {"utf-16 single byte",
       text(1, str("\x41")),
       {"Text decoding: UTF-16 string has an invalid length (< 2)"}},
      {"utf-16 lone surrogate",
       text(1, str("\xFF\xFE\x00\xD8\x41\x00"sv)),
       {"Text decoding: Given an invalid UTF-16 string"}},
      {"unknown encoding", text(4, str("A")), {"Text decoding: Found invalid encoding"}},
      {"invalid utf-8", utf8("a\xC3(b"), {"invalid utf-8 sequence of 1 bytes from index 1"}},
      {"utf-8 cut inside a character",
       utf8("ab\xE2\x82"),
       {"incomplete utf-8 byte sequence from index 2"}},
  };
  for (const TextCase& c : cases) {
    auto result = decode(tag(4, frame(4, "TIT2", c.body)));
    // Puts an error text in the same list as decoded lines, so one table holds both the cases that
    // decode and those that fail.
    Lines got = result ? summary(*result) : Lines{result.error().text()};
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// The text is a string_view, so cases with a zero byte inside need the sv suffix to keep what
// follows it.
struct PairCase {
  std::string_view text;
  Lines want;
};

TEST(Id3v2Reading, TrackAndDiscFramesSplitIntoNumberAndTotal) {
  // Blanks around the parts go, but leading zeros stay, as in "03". A zero byte splits number and
  // total just as a slash does. That literal is written in two pieces because "\012" would be read
  // as one octal escape. Empty or blank text gives no item.
  const PairCase cases[] = {
      {"3/12", {"TrackNumber=3", "TrackTotal=12"}},
      {" 3 / 12 ", {"TrackNumber=3", "TrackTotal=12"}},
      {"03", {"TrackNumber=03"}},
      {"/12", {"TrackTotal=12"}},
      {"3/", {"TrackNumber=3"}},
      {"3/12\0"sv, {"TrackNumber=3", "TrackTotal=12"}},
      {"3\0"
       "12"sv,
       {"TrackNumber=3", "TrackTotal=12"}},
      // Not a number: no number item, but the text is kept for a save to write back.
      {"A1/12", {"TRCK=A1", "TrackTotal=12"}},
      {"-1", {"TRCK=-1"}},
      {"", {}},
      {"  ", {}},
  };
  for (const PairCase& c : cases) {
    EXPECT_EQ(summary(decoded(tag(4, frame(4, "TRCK", utf8(c.text))))), c.want) << c.text;
  }
  // TPOS takes the same path as TRCK, with the disc items as its targets.
  EXPECT_EQ(summary(decoded(tag(3, frame(3, "TPOS", latin1("1/2"))))),
            (Lines{"DiscNumber=1", "DiscTotal=2"}));
}

struct GenreCase {
  std::string_view text;
  Lines want;
};

TEST(Id3v2Reading, GenreTokensBecomeNames) {
  // A number from the genre table becomes its name, with or without brackets, a plus sign or one
  // leading zero. 191 is the last one that has a name, so 192 stays as text. So do four digits,
  // text behind the brackets and the lower-case "rx"; unresolved text keeps its brackets.
  const GenreCase cases[] = {
      {"(17)", {"Genre=Rock"}},
      {"17", {"Genre=Rock"}},
      {"+17", {"Genre=Rock"}},
      {"017", {"Genre=Rock"}},
      {"0", {"Genre=Blues"}},
      {"191", {"Genre=Psybient"}},
      {"(RX)", {"Genre=Remix"}},
      {"CR", {"Genre=Cover"}},
      {"Rock\0(9)\0Jazzy"sv, {"Genre=Rock", "Genre=Metal", "Genre=Jazzy"}},
      {"192", {"Genre=192"}},
      {"(192)", {"Genre=(192)"}},
      {"0017", {"Genre=0017"}},
      {"(17)Rock", {"Genre=(17)Rock"}},
      {"(Unknown)", {"Genre=(Unknown)"}},
      {"rx", {"Genre=rx"}},
  };
  for (const GenreCase& c : cases) {
    EXPECT_EQ(summary(decoded(tag(4, frame(4, "TCON", utf8(c.text))))), c.want) << c.text;
  }
}

TEST(Id3v2Reading, UserTextNamesItsItemByDescriptionWithoutCollidingWithFrames) {
  // "ARTISTS" and "artists" lead to the same item, so descriptions are matched without regard to
  // case, and the values of both frames follow each other.
  Bytes bytes = tag(
      3, cat({frame(3, "TXXX", latin1("ARTISTS\0A\0B"sv)), frame(3, "TXXX", latin1("artists\0C"sv)),
              frame(3, "TXXX", latin1("TIT2\0not a title"sv)),
              frame(3, "TXXX", latin1("MusicBrainz Album Id\0x-1"sv))}));
  GenericTag got = decoded(bytes);
  EXPECT_EQ(summary(got), (Lines{"Artists=A", "Artists=B", "Artists=C", "TIT2=not a title",
                                 "MusicBrainz Album Id=x-1"}));
  // A description that happens to read "TIT2" must not fill the Title. It stays a custom name
  // although the summary line looks like a frame id.
  EXPECT_EQ(got.find(ItemId::Title), nullptr);
}

TEST(Id3v2Reading, CommentsKeepLanguageAndDescription) {
  // The language is three single bytes even in a UTF-16 comment, and description and text each
  // bring their own byte order mark. The separator is two zero bytes.
  Bytes utf16Comment = text(1, cat({str("deu"), utf16le(u"Kurz"), {0, 0}, utf16le(u"Lang")}));
  // In "eng\0one\0two" the description is empty and two values follow, which makes two comments.
  // Language bytes that are not letters become "XXX". The last frame ends behind the language and
  // still reads, as an empty comment. The literal with \xE9 is split because the escape would
  // otherwise take in the following "d".
  Bytes bytes =
      tag(3, cat({frame(3, "COMM", latin1("eng\0one\0two"sv)), frame(3, "COMM", utf16Comment),
                  frame(3, "COMM",
                        latin1("\xE9\xE9\xE9"
                               "d\0x"sv)),
                  frame(3, "COMM", latin1("eng"))}));
  EXPECT_EQ(summary(decoded(bytes)),
            (Lines{"Comment[eng:]=one", "Comment[eng:]=two", "Comment[deu:Kurz]=Lang",
                   "Comment[XXX:d]=x", "Comment[eng:]="}));
}

TEST(Id3v2Reading, PicturesKeepTypeMimeDescriptionAndData) {
  // After the encoding byte come the MIME type, the picture type 4, the description and the data.
  // The zero inside the data shows that the data runs to the end of the frame.
  Bytes apic = cat({{3}, str("image/png\0"sv), {4}, str("back\0"sv), {0x89, 'P', 0, 0xFF}});
  // An empty MIME type and an empty description come out as none and nullopt, not as empty
  // strings.
  Bytes bare = cat({{0}, str("\0"sv), {3}, str("\0"sv), {1, 2}});
  GenericTag got = decoded(tag(4, cat({frame(4, "APIC", apic), frame(4, "APIC", bare)})));
  ASSERT_EQ(got.pictures().size(), 2u);
  EXPECT_EQ(got.pictures()[0],
            (Picture{4, MimeType::known(MimeKind::Png), "back", {0x89, 'P', 0, 0xFF}}));
  EXPECT_EQ(got.pictures()[1], (Picture{3, MimeType::none(), std::nullopt, {1, 2}}));
  EXPECT_TRUE(got.items().empty());
}

TEST(Id3v2Reading, Version22PicturesMapTheirImageFormat) {
  // Version 2.2 has a three-letter image format without a terminator in place of the MIME type.
  // The description is UTF-16, so its terminator takes two bytes.
  Bytes pic = cat({{1}, str("JPG"), {3}, utf16le(u"d"), {0, 0}, {0xFF, 0xD8}});
  GenericTag got = decoded(tag(2, frame(2, "PIC", pic)));
  ASSERT_EQ(got.pictures().size(), 1u);
  EXPECT_EQ(got.pictures()[0], (Picture{3, MimeType::known(MimeKind::Jpeg), "d", {0xFF, 0xD8}}));
  // An unknown format fails the whole tag, where an empty MIME type in an APIC frame does not.
  EXPECT_EQ(errorOf(tag(2, frame(2, "PIC", cat({{0}, str("XYZ"), {3}, {0}, {1}})))),
            "ID3v2: Picture: Found unexpected format \"XYZ\"");
}

// A large picture is read from a stream straight into place, not with the rest of the tag; what
// comes out is what decoding the whole tag gives, for every tag that way takes and every one it
// leaves to the whole read.
TEST(Id3v2Reading, TagsReadFromAStreamDecodeAsTheirWholeBytesWould) {
  Bytes data(40000);
  uint32_t seed = 1;
  // Fixed-seed noise: the 32-bit arithmetic wraps, so each run gets the same bytes. Noise hardly
  // shrinks under zlib, which keeps the compressed picture large too.
  for (uint8_t& byte : data) byte = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
  // Puts the same 40000 bytes behind different fields, so the pictures differ in what has to be
  // looked at before the data starts.
  auto apic = [&](uint8_t encoding, const Bytes& description) {
    return cat({{encoding}, str("image/jpeg\0"sv), {3}, description, data});
  };
  const Bytes plain = apic(0, str("front\0"sv));
  const Bytes wide = apic(1, cat({utf16le(u"f\u00f6rne"), {0, 0}}));
  const Bytes longFields = apic(0, cat({Bytes(3000, 'd'), {0}}));
  const Bytes small = cat({{0}, str("image/png\0"sv), {4}, {0}, {1, 2, 3}});
  const Bytes title = frame(4, "TIT2", utf8("T"));
  // The last argument writes the size as a plain number. The body of 301 bytes has the size bytes
  // 0, 0, 1, 45, which are valid as synchsafe too but would then mean 173, so the reader has to
  // work out which form is meant.
  const Bytes longTitle = frame(4, "TIT2", utf8(std::string(300, 't')), 0, true);
  Bytes footer = tag(4, cat({title, frame(4, "APIC", plain)}), 0x10);
  footer.insert(footer.end(), {'3', 'D', 'I', 4, 0, 0x10, 0, 0, 0, 0});
  Bytes extended =
      tag(4, cat({testing::id3v2::synchsafe(6), {1, 0}, frame(4, "APIC", plain)}), 0x40);
  // The second frame header claims 0x7F00 = 32512 bytes, and nothing follows it. Both ways of
  // reading have to agree on what to make of that.
  Bytes overrun = tag(3, cat({frame(3, "APIC", plain), str("TALB"), {0, 0, 0x7F, 0}, {0, 0}}));
  Bytes cut = tag(4, cat({title, frame(4, "APIC", plain)}));
  cut.resize(cut.size() - 100);
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"v2.4, picture behind text", tag(4, cat({title, frame(4, "APIC", plain), title}))},
      {"v2.3, two pictures", tag(3, cat({frame(3, "TIT2", latin1("T")), frame(3, "APIC", plain),
                                         frame(3, "APIC", small), Bytes(64, 0)}))},
      {"UTF-16 description", tag(4, cat({frame(4, "APIC", wide), Bytes(10, 0)}))},
      {"plain picture size in v2.4", tag(4, cat({title, frame(4, "APIC", plain, 0, true)}))},
      {"plain frame sizes in v2.4", tag(4, cat({longTitle, frame(4, "APIC", plain, 0, true)}))},
      {"long fields, a plain size and damage behind",
       tag(4, cat({frame(4, "APIC", apic(0, cat({Bytes(300, 'd'), {0}})), 0, true), str("tttt"),
                   Bytes(200, 0)}))},
      {"fields longer than looked at", tag(4, frame(4, "APIC", longFields))},
      {"small picture first", tag(4, cat({frame(4, "APIC", small), frame(4, "APIC", plain)}))},
      {"compressed picture",
       tag(3, frame(3, "APIC",
                    cat({testing::id3v2::be32(uint32_t(plain.size())), zlibCompress(plain)}),
                    0x0080))},
      {"unsynchronised tag", tag(3, testing::id3v2::unsynchronise(frame(3, "APIC", plain)), 0x80)},
      {"extended header", extended},
      {"footer", footer},
      {"bytes behind the tag, as in a chunk", cat({tag(4, frame(4, "APIC", plain)), Bytes(9, 1)})},
      {"frame running past the tag", overrun},
  };
  for (const Case& c : cases) {
    // Adds the case name to each failure in the loop body, the plain comparisons included.
    SCOPED_TRACE(c.name);
    MemoryStream stream(c.bytes);
    auto got = readTag(stream, 0, c.bytes.size());
    auto expected = decode(c.bytes);
    ASSERT_EQ(got.ok(), expected.ok()) << (got ? expected.error().text() : got.error().text());
    // If both ways fail, the messages must match as well. The continue is needed because neither
    // result holds a tag to compare.
    if (!got) {
      EXPECT_EQ(got.error().text(), expected.error().text());
      continue;
    }
    EXPECT_EQ(summary(*got), summary(*expected));
    // The summary leaves pictures out, so they need a comparison of their own.
    EXPECT_EQ(got->pictures(), expected->pictures());
  }
  // A stream that ends inside the tag fails, as reading the whole tag would.
  MemoryStream stream(cut);
  // cut was shortened by 100 bytes, so the size passed is that of the full tag and reaches past
  // the end of the stream.
  EXPECT_FALSE(readTag(stream, 0, cut.size() + 100));
}

TEST(Id3v2Reading, ShortFramesFailCleanly) {
  // Each frame ends before a part its layout requires. The last has one byte where the data length
  // indicator needs four. Literals such as "\x03" and "en" are separate pieces because the hex
  // escape would otherwise take in the "e".
  const Bytes cases[] = {
      frame(4, "APIC", str("\x03image/png")),      // no terminator after the MIME type
      frame(4, "APIC", str("\x03image/png\0"sv)),  // no picture type
      frame(4, "COMM",
            str("\x03"
                "en")),
      frame(4, "TXXX",
            str("\x03"
                "desc")),
      frame(4, "TIT2", {1}, 0x0001),  // no room for the data length indicator
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(errorOf(tag(4, cases[i])),
              "ID3v2: Frame isn't long enough to extract the necessary information")
        << i;
  }
}

TEST(Id3v2Reading, OtherFramesAreCarriedAsTheirBody) {
  // Five letters, a zero and two bytes make the 8 bytes in the summary below.
  Bytes priv = str("owner\0\x01\x02"sv);
  // 1 encoding byte, 3 for the language, a mark and a terminator of 2 bytes each, then a mark and
  // five characters in 12: together 20.
  Bytes uslt = cat({{1}, str("eng"), utf16le(u""), {0, 0}, utf16le(u"la la")});
  Bytes wxxx = str("\0desc\0http://x"sv);
  GenericTag got = decoded(tag(4, cat({frame(4, "PRIV", priv), frame(4, "USLT", uslt),
                                       frame(4, "WXXX", wxxx), frame(4, "XABC", {7})})));
  EXPECT_EQ(summary(got),
            (Lines{"PRIV=<8 bytes>", "USLT=<20 bytes>", "WXXX=<14 bytes>", "XABC=<1 bytes>"}));
  // The body is kept whole, encoding byte and separators included, since nothing in it has been
  // interpreted.
  EXPECT_EQ(got.items()[0].binary, priv);
  EXPECT_EQ(got.items()[1].binary, uslt);
}

TEST(Id3v2Reading, TagLevelUnsynchronisationIsUndoneBeforeFramesAreRead) {
  // The frame size counts the bytes after unsynchronisation was undone.
  Bytes picture = cat({{0}, str("image/jpeg\0"sv), {3}, {0}, {0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0x00}});
  Bytes body = cat({frame(3, "APIC", picture), frame(3, "TIT2",
                                                     latin1("\xFF"
                                                            "A"))});
  // Unsynchronisation runs over the finished frames, as a version 2.3 writer does it, so the
  // inserted zero bytes also fall between frame parts. Flag 0x80 in the tag header announces it.
  GenericTag got = decoded(tag(3, testing::id3v2::unsynchronise(body), 0x80));
  ASSERT_EQ(got.pictures().size(), 1u);
  EXPECT_EQ(got.pictures()[0].data, (Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0x00}));
  EXPECT_EQ(summary(got), (Lines{"Title=\xC3\xBF"
                                 "A"}));

  // 0xFF 0xFF needs a zero behind the first byte, and version 2.2 takes the same path as 2.3. In
  // Latin-1 each 0xFF is U+00FF, hence two bytes apiece in UTF-8.
  Bytes v22 = tag(2, testing::id3v2::unsynchronise(frame(2, "TT2", latin1("\xFF\xFF"))), 0x80);
  EXPECT_EQ(summary(decoded(v22)), (Lines{"Title=\xC3\xBF\xC3\xBF"}));
}

TEST(Id3v2Reading, Version24UnsynchronisesFramesOneByOne) {
  // Holds both pairs that unsynchronisation breaks up: 0xFF followed by 0xE0, and 0xFF followed by
  // 0.
  Bytes raw = {0xFF, 0xE0, 0xFF, 0x00, 0x01};
  Bytes flagged = frame(4, "PRIV", testing::id3v2::unsynchronise(cat({str("o\0"sv), raw})), 0x0002);
  // This frame has no flag, so its 0xFF 0x00 is real data. Undoing unsynchronisation on it would
  // lose the zero.
  Bytes plain = frame(4, "XPLN", {0xFF, 0x00});
  GenericTag got = decoded(tag(4, cat({flagged, plain})));
  ASSERT_EQ(got.items().size(), 2u);
  EXPECT_EQ(got.items()[0].binary, cat({str("o\0"sv), raw}));
  EXPECT_EQ(got.items()[1].binary, (Bytes{0xFF, 0x00}));

  // The header's flag stands for the flag on every frame.
  Bytes all = tag(4, frame(4, "XALL", testing::id3v2::unsynchronise({0xFF, 0x00})), 0x80);
  EXPECT_EQ(decoded(all).items().at(0).binary, (Bytes{0xFF, 0x00}));
}

TEST(Id3v2Reading, InvalidUnsynchronisationFails) {
  // In unsynchronised data 0xFF is not followed by a byte of 0xE0 or more. Such a pair means that
  // the flag or the data is wrong, so it fails and is not passed through.
  EXPECT_EQ(errorOf(tag(3, cat({frame(3, "XBAD", {0xFF, 0xE0})}), 0x80)),
            "ID3v2: Encountered an invalid unsynchronisation");
  EXPECT_EQ(errorOf(tag(4, frame(4, "XBAD", {0xFF, 0xFF, 0x00}, 0x0002))),
            "ID3v2: Encountered an invalid unsynchronisation");
}

TEST(Id3v2Reading, ExtendedHeadersAreSkippedWhenTheirSizeIsValid) {
  Bytes title = frame(3, "TIT2", latin1("T"));
  // In version 2.3 the size leaves out its own four bytes: 6 stands for two flag bytes and the
  // padding size. The CRC in the next header adds four and makes it 10.
  Bytes v23Short = cat({testing::id3v2::be32(6), {0, 0}, testing::id3v2::be32(0)});
  Bytes v23Crc = cat({testing::id3v2::be32(10), {0x80, 0}, testing::id3v2::be32(0), {1, 2, 3, 4}});
  EXPECT_EQ(summary(decoded(tag(3, cat({v23Short, title}), 0x40))), (Lines{"Title=T"}));
  EXPECT_EQ(summary(decoded(tag(3, cat({v23Crc, title}), 0x40))), (Lines{"Title=T"}));
  // Unsynchronisation covers the extended header too.
  Bytes crcWithSync =
      cat({testing::id3v2::be32(10), {0x80, 0}, testing::id3v2::be32(0), {0xFF, 0xE1, 0, 0}});
  // Flags 0xC0 are 0x80 for unsynchronisation and 0x40 for the extended header. The CRC holds 0xFF
  // 0xE1 and so gets a zero inserted; skipping the header before undoing that would miss the first
  // frame by one byte.
  EXPECT_EQ(
      summary(decoded(tag(3, testing::id3v2::unsynchronise(cat({crcWithSync, title})), 0xC0))),
      (Lines{"Title=T"}));

  Bytes v24Title = frame(4, "TIT2", utf8("T"));
  // In version 2.4 the size is synchsafe and counts itself: 4 + 1 + 1 = 6, and 7 with the one
  // extra byte of the next header.
  Bytes v24Ext = cat({testing::id3v2::synchsafe(6), {1, 0}});
  Bytes v24Restricted = cat({testing::id3v2::synchsafe(7), {1, 0x10, 0}});
  EXPECT_EQ(summary(decoded(tag(4, cat({v24Ext, v24Title}), 0x40))), (Lines{"Title=T"}));
  EXPECT_EQ(summary(decoded(tag(4, cat({v24Restricted, v24Title}), 0x40))), (Lines{"Title=T"}));
}

TEST(Id3v2Reading, ExtendedHeadersWithABadSizeFail) {
  const std::string want = "ID3v2: Found an extended header with an invalid size";
  Bytes title3 = frame(3, "TIT2", latin1("T"));
  Bytes title4 = frame(4, "TIT2", utf8("T"));
  // Version 2.3 allows 6 or 10, so 7 fails, as does a size past the tag or a tag too short to hold
  // the size. For version 2.4, 5 is below the minimum of 6, 200 runs past the tag, and 0x80 has
  // the high bit that a synchsafe byte may not have.
  const Bytes cases[] = {
      tag(3, cat({testing::id3v2::be32(7), Bytes(7, 0), title3}), 0x40),
      tag(3, cat({testing::id3v2::be32(0x7FFFFFFF), title3}), 0x40),
      tag(3, {0, 0}, 0x40),
      tag(4, cat({testing::id3v2::synchsafe(5), {1}, title4}), 0x40),
      tag(4, cat({testing::id3v2::synchsafe(200), {1, 0}, title4}), 0x40),
      tag(4, cat({{0x80, 0, 0, 6}, {1, 0}, title4}), 0x40),
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(errorOf(cases[i]), want) << i;
}

TEST(Id3v2Reading, CompressedFramesAreInflated) {
  Bytes title = latin1(std::string(300, 'a'));
  // Flag 0x0080 marks compression in version 2.3. The inflated size, 301 with the encoding byte,
  // comes in front as a plain number.
  Bytes v23 = frame(
      3, "TIT2", cat({testing::id3v2::be32(uint32_t(title.size())), zlibCompress(title)}), 0x0080);
  EXPECT_EQ(summary(decoded(tag(3, v23))), (Lines{"Title=" + std::string(300, 'a')}));

  // 0x0009 joins 0x0008 for compression and 0x0001 for the data length indicator, which takes the
  // place of the size in front and is synchsafe.
  Bytes v24 =
      frame(4, "TIT2",
            cat({testing::id3v2::synchsafe(uint32_t(title.size())), zlibCompress(title)}), 0x0009);
  EXPECT_EQ(summary(decoded(tag(4, v24))), (Lines{"Title=" + std::string(300, 'a')}));
  // Compression without the data length indicator still inflates.
  Bytes v24Bare = frame(4, "TIT2", zlibCompress(title), 0x0008);
  EXPECT_EQ(summary(decoded(tag(4, v24Bare))), (Lines{"Title=" + std::string(300, 'a')}));
}

TEST(Id3v2Reading, CompressedFramesAreNotTrustedBeyondTheirDeclaredSize) {
  Bytes title = latin1(std::string(300, 'a'));
  Bytes packed = zlibCompress(title);
  auto v23 = [&](uint32_t declared, const Bytes& data) {
    return tag(3, frame(3, "TIT2", cat({testing::id3v2::be32(declared), data}), 0x0080));
  };
  // The data inflates to 301 bytes but 100 are declared, so the difference is an error and the
  // text is not cut to fit.
  EXPECT_EQ(errorOf(v23(100, packed)), EngineError::sizeMismatch().text());
  // A declared size of almost 4 GiB gets the limit error, not the mismatch, although the data
  // itself would inflate to just 301 bytes.
  EXPECT_EQ(errorOf(v23(0xFFFFFFFF, packed)), EngineError::tooMuchData().text());
  // Declares a size that would be right, so the failure comes from zlib itself.
  EXPECT_EQ(errorOf(v23(301, str("not zlib at all"))),
            "ID3v2: Failed to decompress frame: incorrect header check");
  // Half of the zlib data starts correctly and then runs out, which zlib reports in another way
  // than a bad header.
  Bytes cut(packed.begin(), packed.begin() + long(packed.size() / 2));
  EXPECT_EQ(errorOf(v23(301, cut)), "ID3v2: Failed to decompress frame: buffer error");
}

TEST(Id3v2Reading, CompressedFramesOfATagShareOneBoundOnTheirInflatedSize) {
  // 24 MiB each: under the bound alone, over it three together, wherever the third one sits.
  const uint32_t inflated = 24u << 20;
  // The encoding byte and inflated - 1 letters make exactly the declared size, so no mismatch
  // error can get in before the limit.
  Bytes packed = zlibCompress(cat({{0}, Bytes(inflated - 1, 'a')}));
  Bytes v23 = frame(3, "TIT2", cat({testing::id3v2::be32(inflated), packed}), 0x0080);
  // A chapter holds an element id, 16 bytes of times and offsets, and then frames of its own. The
  // compressed title inside has to count towards the same total as the outer ones.
  Bytes chapter = frame(3, "CHAP", cat({str("ch0"), {0}, Bytes(16, 0), v23}));
  // States no inflated size, so the bound has to work from what really comes out.
  Bytes v24Bare = frame(4, "TIT2", packed, 0x0008);

  // Three times 24 MiB is 72 MiB. The total has to be carried from frame to frame, because a limit
  // applied to single frames would let this tag through.
  EXPECT_EQ(errorOf(tag(3, cat({v23, v23, v23}))), EngineError::tooMuchData().text());
  EXPECT_EQ(errorOf(tag(3, cat({v23, v23, chapter}))), EngineError::tooMuchData().text());
  EXPECT_EQ(errorOf(tag(4, cat({v24Bare, v24Bare, v24Bare}))), EngineError::tooMuchData().text());
}

TEST(Id3v2Reading, DataLengthIndicatorOnAPlainFrameIsSkipped) {
  // The indicator states 2, the encoding byte and "T". Were it not skipped, its first byte would
  // be taken for the encoding.
  Bytes bytes = tag(4, frame(4, "TIT2", cat({testing::id3v2::synchsafe(2), utf8("T")}), 0x0001));
  EXPECT_EQ(summary(decoded(bytes)), (Lines{"Title=T"}));
  // With the group byte first, as the flag order puts it.
  Bytes grouped =
      tag(4, frame(4, "TIT2", cat({{0x81}, testing::id3v2::synchsafe(2), utf8("T")}), 0x0041));
  // 0x0041 is 0x0040 for the group byte and 0x0001 for the indicator.
  EXPECT_EQ(summary(decoded(grouped)), (Lines{"Title=T"}));
}

TEST(Id3v2Reading, EncryptedFramesNeedADataLength) {
  // The encryption flag is 0x0004 in version 2.4 and 0x0040 in version 2.3, and both versions give
  // the same error without a length.
  EXPECT_EQ(errorOf(tag(4, frame(4, "TIT2", str("\x80secret"), 0x0004))),
            "ID3v2: Encountered an encrypted frame without a data length indicator");
  EXPECT_EQ(errorOf(tag(3, frame(3, "TIT2", str("\x80secret"), 0x0040))),
            "ID3v2: Encountered an encrypted frame without a data length indicator");

  Bytes stored = cat({{0x80}, testing::id3v2::synchsafe(9), str("secret")});
  GenericTag got = decoded(tag(4, frame(4, "TIT2", stored, 0x0005)));
  // The six bytes behind the method byte and the length stay unread and are kept under the frame
  // id. A Title lookup finds nothing, so encrypted bytes cannot pass for text.
  EXPECT_EQ(summary(got), (Lines{"TIT2=<6 bytes>"}));
  EXPECT_EQ(got.find(ItemId::Title), nullptr);

  // A reserved method symbol, or a length no version 2.4 frame can state: dropped, since
  // neither could be written back.
  Bytes reserved = cat({{0x10}, testing::id3v2::synchsafe(9), str("secret")});
  // 0x10000000 is one more than the 28 bits a synchsafe number can hold. In version 2.3 the size
  // comes before the method byte, and flags 0x00C0 announce compression and encryption.
  Bytes huge = cat({testing::id3v2::be32(0x10000000), {0x80}, str("secret")});
  EXPECT_TRUE(decoded(tag(4, frame(4, "TIT2", reserved, 0x0005))).empty());
  EXPECT_TRUE(decoded(tag(3, frame(3, "TIT2", huge, 0x00C0))).empty());
}

TEST(Id3v2Reading, Version24ToleratesPlainFrameSizes) {
  std::string long1(200, 'a');  // 200 is not synchsafe as a byte (0xC8)
  std::string long2(256, 'b');  // 256 read as synchsafe would be 128
  Bytes bytes =
      tag(4, cat({frame(4, "TIT2", utf8(long1), 0, true), frame(4, "TALB", utf8(long2), 0, true),
                  frame(4, "TPE1", utf8("c"), 0, true)}));
  // Finding all three frames shows that the sizes were read right, because a wrong size would send
  // the search for the next frame into the middle of a text.
  EXPECT_EQ(summary(decoded(bytes)), (Lines{"Title=" + long1, "Album=" + long2, "Artist=c"}));
}

TEST(Id3v2Reading, PaddingEndsTheFrames) {
  // The TALB frame behind the zeros is intact, yet it must not be read: the first zero where a
  // frame id is due ends the search.
  Bytes bytes =
      tag(4, cat({frame(4, "TIT2", utf8("T")), Bytes(20, 0), frame(4, "TALB", utf8("A"))}));
  EXPECT_EQ(summary(decoded(bytes)), (Lines{"Title=T"}));
  // A tag of nothing but padding is valid and empty.
  EXPECT_TRUE(decoded(tag(4, Bytes(100, 0))).empty());
  // A fragment too short to be a frame is left over like padding.
  EXPECT_EQ(summary(decoded(tag(4, cat({frame(4, "TIT2", utf8("T")), str("TAL")})))),
            (Lines{"Title=T"}));
}

TEST(Id3v2Reading, EmptyFramesAreSkipped) {
  // The empty TALB gives neither an error nor an empty Album, and the frame behind it is still
  // found.
  Bytes bytes = tag(3, cat({frame(3, "TALB", {}), frame(3, "TIT2", latin1("T"))}));
  EXPECT_EQ(summary(decoded(bytes)), (Lines{"Title=T"}));
}

TEST(Id3v2Reading, FrameIdsMustBeUpperCaseLettersAndDigits) {
  // The message shows the id as raw bytes, so one that cannot be printed stays readable: 'T' is
  // 0x54, 'i' 0x69, then 0xFF and '2' as 0x32.
  EXPECT_EQ(errorOf(tag(4, frame(4,
                                 "Ti\xFF"
                                 "2",
                                 utf8("T")))),
            "ID3v2: Failed to parse a frame ID: 0x5469FF32");
  EXPECT_EQ(errorOf(tag(2, frame(2, "T-2", latin1("T")))),
            "ID3v2: Failed to parse a frame ID: 0x542D32");
  // Version 2.2 ids padded with a zero byte turn up in version 2.3 tags.
  EXPECT_EQ(summary(decoded(tag(3, frame(3, "TT2\0"sv, latin1("T"))))), (Lines{"Title=T"}));
}

TEST(Id3v2Reading, HeaderErrorsHaveTheirMessages) {
  // The last argument is the revision, which the message gives behind the major version.
  EXPECT_EQ(errorOf(tag(5, {}, 0, 1)),
            "ID3v2: Found an invalid version (v5.1), expected any major revision in: (2, 3, 4)");
  // In version 2.2 the bit 0x40 means compression of the whole tag, while later versions use it
  // for the extended header. The version has to be known before the flags are read.
  EXPECT_EQ(errorOf(tag(2, frame(2, "TT2", latin1("T")), 0x40)),
            "ID3v2: Encountered a compressed ID3v2.2 tag");
  // A size byte with its high bit set is not synchsafe, so this is treated as something that just
  // looks like a tag.
  EXPECT_EQ(errorOf(str("ID3\x04\x00\x00\x00\x00\x80\x00"sv)), EngineError::fakeTag().text());
  EXPECT_EQ(errorOf(str("TAG")), EngineError::fakeTag().text());
}

TEST(Id3v2Reading, SizesBeyondTheDataFailWithoutAllocating) {
  Bytes title = frame(4, "TIT2", utf8("T"));
  Bytes whole = tag(4, title);
  // A header claiming more body than there is.
  Bytes cut(whole.begin(), whole.end() - 1);
  EXPECT_EQ(errorOf(cut), EngineError::sizeMismatch().text());
  // Four bytes of 0x7F are the largest size a header can state, 268435455 bytes. It has to be
  // checked against the data before memory is reserved for it.
  Bytes huge = cat({str("ID3\x04\x00\x00\x7F\x7F\x7F\x7F"sv), title});
  EXPECT_EQ(errorOf(huge), EngineError::sizeMismatch().text());
  // A frame claiming more than its tag holds.
  Bytes hostile = tag(3, cat({str("TIT2"), {0xFF, 0xFF, 0xFF, 0xF0}, {0, 0}, latin1("T")}));
  EXPECT_EQ(errorOf(hostile), EngineError::sizeMismatch().text());
}

TEST(Id3v2Reading, DamagedTagsNeverCrash) {
  Bytes picture = cat({{0}, str("image/png\0"sv), {3}, {0}, Bytes(40, 0xAB)});
  Bytes chapter = cat({str("ch1\0"sv), Bytes(16, 0), frame(3, "TIT2", latin1("Intro"))});
  // Mixes frames that take different paths, with a chapter that has a frame inside, so damage
  // reaches the nested reading too.
  Bytes body = cat({frame(3, "TIT2", text(1, utf16le(u"Title"))), frame(3, "APIC", picture),
                    frame(3, "COMM", latin1("eng\0c"sv)), frame(3, "CHAP", chapter),
                    frame(3, "TXXX", latin1("A\0B"sv)), frame(3, "TRCK", latin1("1/2"))});
  Bytes whole = tag(3, body);
  // Starts behind the ten header bytes, so the version and the size stay valid and the damage gets
  // as far as the frames.
  for (size_t i = 10; i < whole.size(); ++i) {
    // Changes the lowest bit, the highest bit and then all eight. The result may be a tag or an
    // error; what counts is that decode returns.
    for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
      Bytes damaged = whole;
      damaged[i] ^= flip;
      (void)decode(damaged);
    }
    Bytes cut = whole;
    cut.resize(i);
    // With i bytes left the header still states the full size, so each cut, even one between two
    // frames, has to fail.
    EXPECT_FALSE(decode(cut).ok());
  }
}

}  // namespace
}  // namespace tagsmith::id3v2
