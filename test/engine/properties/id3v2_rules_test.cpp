// How ID3v2 frames show in the property map, byte-built, and how a write treats the frames it
// shares with keys it does not change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/id3v2/id3v2.hpp"
#include "engine/id3v2/tag_builder.hpp"
#include "engine/properties/property_map.hpp"

namespace tagsmith {
namespace {

using testing::Bytes;
using testing::cat;
using testing::str;
using namespace testing::id3v2;

// Builds a text frame body: the byte 3 that marks UTF-8, then the values with one zero byte
// between them and none after the last. The values "a" and "b" give 03 61 00 62. A single empty
// value gives just the marker, and a leading empty value, as in the orphan case below, gives the
// marker followed by a zero.
Bytes utf8Values(std::initializer_list<std::string_view> values) {
  Bytes body = {3};
  bool first = true;
  for (std::string_view value : values) {
    if (!first) body.push_back(0);
    first = false;
    testing::append(body, value);
  }
  return body;
}

Bytes frame4(std::string_view id, const Bytes& body) {
  return frame(4, id, body);
}

// A tag that fails to decode records a test failure and yields an empty map, so the caller goes on
// to its next case instead of reading a missing result.
PropertyMap mapOf(const Bytes& frames, uint8_t major = 4) {
  auto decoded = id3v2::decode(tag(major, frames));
  EXPECT_TRUE(decoded) << decoded.error().text();
  return decoded ? propertiesOf(*decoded) : PropertyMap();
}

// One row of the table: the frames as bytes, the exact map they must give, and a name that is
// printed when the row fails.
struct Case {
  const char* name;
  Bytes frames;
  PropertyMap want;
};

TEST(Id3v2Properties, framesShowAsTheirKeys) {
  // Each row is compared with the whole map, so a key that shows without being wanted fails as
  // much as a missing one. TIPL and TMCL bodies alternate role and names, and names split at
  // commas: "Producer", "P1,P2" gives PRODUCER two values. TRCK and TPOS split at the slash:
  // "A1/12" gives number A1 and total 12, while "0/2" gives a total alone.
  const std::vector<Case> cases = {
      {"a pair of a role without a key is not shown beside the ones with keys",
       frame4("TIPL", utf8Values({"composer", "C", "Producer", "P1,P2"})),
       {{"PRODUCER", {"P1", "P2"}}}},
      {"an odd count leaves the last role without names",
       frame4("TIPL", utf8Values({"mix", "M", "engineer"})), {{"MIXER", {"M"}}}},
      {"musicians give performer keys with the instrument in upper case",
       frame4("TMCL", utf8Values({"bass guitar", "B"})), {{"PERFORMER:BASS GUITAR", {"B"}}}},
      {"a user text without a description is not shown",
       frame4("TXXX", utf8Values({"", "orphan"})), {}},
      {"descriptions translate whatever their case; the track id lives in UFID",
       cat({frame4("TXXX", utf8Values({"musicbrainz album id", "a"})),
            frame4("TXXX", utf8Values({"MusicBrainz Track Id", "t"}))}),
       {{"MUSICBRAINZ_ALBUMID", {"a"}}, {"MUSICBRAINZ TRACK ID", {"t"}}}},
      {"comments described \"comment\" or nothing merge, whatever their language",
       cat({frame4("COMM", cat({{3}, str("eng"), str("Comment"), {0}, str("one")})),
            frame4("COMM", cat({{3}, str("deu"), {0}, str("two")}))}),
       {{"COMMENT", {"one", "two"}}}},
      {"a unique file id of another owner is not shown",
       frame4("UFID", cat({str("http://other.example"), {0}, str("x")})), {}},
      {"WFED as a URL frame",
       frame4("WFED", str("https://feed.example/")),
       {{"PODCASTURL", {"https://feed.example/"}}}},
      {"WFED in the text layout of iTunes", frame4("WFED", utf8Values({"https://feed.example/"})),
       {{"PODCASTURL", {"https://feed.example/"}}}},
      {"a URL ends at its first zero byte",
       frame4("WXXX", cat({{0}, str("Shop"), {0}, str("https://shop.example/"), {0}, str("junk")})),
       {{"URL:SHOP", {"https://shop.example/"}}}},
      {"genre numbers become names and a recording time keeps its time after a space",
       cat({frame4("TCON", utf8Values({"(17)", "Jazz"})),
            frame4("TDRC", utf8Values({"2020-05-06T12:30"}))}),
       {{"GENRE", {"Rock", "Jazz"}}, {"DATE", {"2020-05-06 12:30"}}}},
      {"only the T between a date and a time becomes a space",
       frame4("TDRC", utf8Values({"YTIT3"})), {{"DATE", {"YTIT3"}}}},
      {"a disc number of 0 is a total without its number",
       frame4("TPOS", utf8Values({"0/2"})), {{"DISCTOTAL", {"2"}}}},
      {"a track that is no number is still the track number",
       frame4("TRCK", utf8Values({"A1/12"})), {{"TRACKNUMBER", {"A1"}}, {"TRACKTOTAL", {"12"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mapOf(c.frames), c.want);
  }
}

TEST(Id3v2Properties, aVersion23DateOfYearDayAndTimeIsOneDate) {
  // TDAT holds the day before the month, so "0605" is 6 May. With the year from TYER and "1230"
  // from TIME, the three frames join to "2020-05-06 12:30"; TORY goes to a key of its own.
  Bytes frames = cat({frame(3, "TYER", latin1("2020")), frame(3, "TDAT", latin1("0605")),
                      frame(3, "TIME", latin1("1230")), frame(3, "TORY", latin1("1999"))});
  EXPECT_EQ(mapOf(frames, 3),
            (PropertyMap{{"DATE", {"2020-05-06 12:30"}}, {"ORIGINALDATE", {"1999"}}}));
}

TEST(Id3v2Properties, aWriteOfOneRoleKeepsThePairsOfTheOthersAndOfRolesWithoutKeys) {
  auto decoded = id3v2::decode(
      tag(4, frame4("TIPL", utf8Values({"composer", "C", "producer", "P", "mix", "M"}))));
  ASSERT_TRUE(decoded);
  // MIXER is not named in the change, nor can the composer pair be, since no key shows it. Both
  // share the TIPL frame with PRODUCER, so a write that rebuilt the frame from the changed keys
  // alone would lose them.
  ASSERT_TRUE(applyProperties(*decoded, {{"PRODUCER", {"New"}}, {"ARRANGER", {"A1", "A2"}}}));
  auto bytes = id3v2::encode(*decoded, WriteSettings{});
  ASSERT_TRUE(bytes);
  auto again = id3v2::decode(*bytes);
  ASSERT_TRUE(again);
  EXPECT_EQ(propertiesOf(*again), (PropertyMap{{"PRODUCER", {"New"}},
                                               {"MIXER", {"M"}},
                                               {"ARRANGER", {"A1", "A2"}}}));
  // The map hides the composer pair, so the raw items are checked too. Each TIPL item holds one
  // string, role and name in turn. The new producer name takes the old one's place under the old
  // spelling of the role, and ARRANGER, which had no pair, is added at the end with one pair for
  // each value.
  std::vector<std::string> pairs;
  for (const TagItem& item : again->items()) {
    if (item.key.custom == "TIPL") pairs.push_back(item.text);
  }
  EXPECT_EQ(pairs, (std::vector<std::string>{"composer", "C", "producer", "New", "mix", "M",
                                             "ARRANGER", "A1", "ARRANGER", "A2"}));
}

TEST(Id3v2Properties, aDateWithATimeIsWrittenAsATimestamp) {
  GenericTag fresh(TagFormat::Id3v2);
  ASSERT_TRUE(applyProperties(fresh, {{"DATE", {"2020-05-06 12:30"}}}));
  ASSERT_NE(fresh.find(ItemId::RecordingDate), nullptr);
  // The space of the map becomes the T of the stored timestamp, and reading turns it back into a
  // space.
  EXPECT_EQ(fresh.find(ItemId::RecordingDate)->text, "2020-05-06T12:30");
  EXPECT_EQ(propertiesOf(fresh), (PropertyMap{{"DATE", {"2020-05-06 12:30"}}}));
}

TEST(Id3v2Properties, keysOfOneValueFramesTakeAUserTextFrameForSeveralValuesOrNoLatin1) {
  // The first three keys are given two values each, and the web page holds U+2603, which Latin-1
  // cannot encode, so none of the four fits the frame made for it.
  GenericTag fresh(TagFormat::Id3v2);
  ASSERT_TRUE(applyProperties(fresh, {{"LYRICS", {"one", "two"}},
                                    {"URL:Shop", {"https://a.example/", "https://b.example/"}},
                                    {"MUSICBRAINZ_TRACKID", {"t1", "t2"}},
                                    {"ARTISTWEBPAGE", {"https://snow.example/\u2603"}}}));
  auto bytes = id3v2::encode(fresh, WriteSettings{});
  ASSERT_TRUE(bytes);
  auto again = id3v2::decode(*bytes);
  ASSERT_TRUE(again);
  EXPECT_EQ(propertiesOf(*again),
            (PropertyMap{{"LYRICS", {"one", "two"}},
                         {"URL:SHOP", {"https://a.example/", "https://b.example/"}},
                         {"MUSICBRAINZ_TRACKID", {"t1", "t2"}},
                         {"ARTISTWEBPAGE", {"https://snow.example/\u2603"}}}));
  // The string is built from the iterators so that it takes in zero bytes. Reading back the right
  // map would not tell which frames hold the values, so the encoded tag is searched for the four
  // frame ids that must be absent.
  const std::string frames(bytes->begin(), bytes->end());
  for (std::string_view id : {"USLT", "WXXX", "UFID", "WOAR"}) {
    EXPECT_EQ(frames.find(id), std::string::npos) << id;
  }
}

}  // namespace
}  // namespace tagsmith
