// Writing through the property map: every key of the vocabulary and custom keys stored in each
// primary tag format, saved, and read back; what the map cannot show kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/file_type.hpp"
#include "engine/properties/key_places.hpp"
#include "engine/properties/property_map.hpp"
#include "engine/support/save_target.hpp"
#include "engine/support/tagged_bytes.hpp"

namespace tagsmith {
namespace {

using testing::Bytes;
using testing::fixture;
using testing::readBytes;

// A file of each container whose primary tag the map writes.
constexpr const char* kContainers[] = {
    "metadata/id3v24-kid3.mp3",        "metadata/adts-mutagen.aac",
    "metadata/wav-id3-and-info.wav",   "metadata/aiff-id3-mutagen.aiff",
    "metadata/flac-metaflac.flac",     "metadata/vorbis-vorbiscomment.ogg",
    "metadata/opus-mutagen.opus",      "metadata/speex-mutagen.spx",
    "metadata/m4a-ffmpeg.m4a",         "metadata/wavpack-ape-mutagen.wv",
    "metadata/musepack-ape-mutagen.mpc",
};

std::vector<std::string> valuesFor(std::string_view key) {
  struct Value {
    std::string_view key;
    std::vector<std::string> values;
  };
  static const std::vector<Value> kValues = {
      {"TRACKNUMBER", {"3"}},   {"TRACKTOTAL", {"12"}},       {"DISCNUMBER", {"1"}},
      {"DISCTOTAL", {"2"}},     {"BPM", {"120"}},             {"COMPILATION", {"1"}},
      {"MOVEMENTNUMBER", {"2"}}, {"MOVEMENTCOUNT", {"5"}},    {"SHOWWORKMOVEMENT", {"1"}},
      {"TVSEASON", {"2"}},      {"TVEPISODE", {"5"}},         {"GAPLESSPLAYBACK", {"1"}},
      {"PODCAST", {"1"}},       {"DATE", {"2020-05-06"}},     {"ORIGINALDATE", {"1999"}},
      {"GENRE", {"Jazz"}},      {"ARTIST", {"First", "Second"}},
      {"ARTISTS", {"First", "Second"}},
      {"LYRICS", {"La la la\nla la"}},
  };
  for (const Value& value : kValues) {
    if (value.key == key) return value.values;
  }
  if (key.ends_with("WEBPAGE") || key.ends_with("URL")) {
    return {"https://example.com/" + properties::upperKey(key)};
  }
  return {"Value of " + std::string(key)};
}

// Every key of the vocabulary, two custom keys and two described keys.
PropertyChange everyKey() {
  PropertyChange change;
  for (const properties::KeyPlaces& row : properties::keyPlaces()) {
    change.emplace_back(std::string(row.key), valuesFor(row.key));
  }
  // The custom and described keys have small letters on purpose: the map shows keys in upper case,
  // so these also check that the change of case does not lose them.
  change.emplace_back("My Custom Key", std::vector<std::string>{"custom one"});
  change.emplace_back("SECOND_CUSTOM", std::vector<std::string>{"custom two", "and three"});
  change.emplace_back("COMMENT:Liner Notes", std::vector<std::string>{"described"});
  change.emplace_back("PERFORMER:cello", std::vector<std::string>{"The Cellist"});
  return change;
}

// Works out the map a write should give without using the write itself: a key with no values is
// erased, another replaces what was there, and keys not in the change stay. Keys are put in upper
// case first, because that is how propertiesOf names them.
PropertyMap changed(PropertyMap map, const PropertyChange& change) {
  for (const auto& [key, values] : change) {
    if (values.empty()) {
      map.erase(properties::upperKey(key));
    } else {
      map[properties::upperKey(key)] = values;
    }
  }
  return map;
}

// The saved bytes, for tests that look at the stored layout, beside the file read from them, for
// tests that look at the map. Both stay empty when the original cannot be read.
struct Saved {
  Bytes bytes;
  TaggedAudioFile file;
};

// Applies the change to the file's primary tag, saves it into the bytes and reads them again.
Saved saveChanged(const Bytes& original, const PropertyChange& change) {
  Saved saved;
  auto read = readBytes(original);
  EXPECT_TRUE(read) << read.error().text();
  if (!read) return saved;
  GenericTag* tag = primaryTag(*read);
  // When the file has no primary tag the change goes into this empty one, made in the format its
  // type calls for. It is declared out here, not inside the if, because tag may point to it until
  // saveTag is done.
  GenericTag fresh(primaryTagFormat(read->type));
  if (tag == nullptr) tag = &fresh;
  auto applied = applyProperties(*tag, change);
  EXPECT_TRUE(applied) << applied.error().text();
  // The tag is saved into a target holding the original bytes, so what surrounds the tag goes
  // through the save as well.
  testing::SaveTarget target(original);
  auto written = saveTag(*tag, target.stream(), WriteSettings{});
  EXPECT_TRUE(written) << written.error().text();
  saved.bytes = target.bytes();
  auto again = readBytes(saved.bytes);
  EXPECT_TRUE(again) << again.error().text();
  if (again) saved.file = std::move(*again);
  return saved;
}

// A file without a primary tag counts as an empty map, so callers need not tell the two apart.
PropertyMap primaryMap(const TaggedAudioFile& file) {
  const GenericTag* tag = primaryTag(file);
  return tag ? propertiesOf(*tag) : PropertyMap();
}

// Finds a run of bytes anywhere in the file. The text may hold zero bytes if the view was built
// with an explicit length, as the checks of frame and atom layouts do.
bool holds(const Bytes& bytes, std::string_view text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

TEST(PropertyMapWrite, everyKeyOfTheVocabularyAndCustomKeysReadBackInEveryContainer) {
  const PropertyChange change = everyKey();
  for (const char* name : kContainers) {
    SCOPED_TRACE(name);
    Bytes original = fixture(name);
    auto before = readBytes(original);
    ASSERT_TRUE(before);
    // The expected map starts from what the file already held, so a save that dropped an untouched
    // key fails here as well.
    PropertyMap want = changed(primaryMap(*before), change);
    Saved saved = saveChanged(original, change);
    EXPECT_EQ(primaryMap(saved.file), want);
  }
}

TEST(PropertyMapWrite, removingAKeyLeavesTheKeysBesideIt) {
  const PropertyChange change = {
      {"ARTIST", {}},           {"TRACKTOTAL", {}},   {"PERFORMER:GUITAR", {}},
      {"ENGINEER", {}},         {"COMMENT:FOO BAR", {}}, {"LYRICS:VERSE", {}},
      {"MUSICBRAINZ_TRACKID", {}}, {"URL", {}},        {"TITLE", {""}},
  };
  Bytes original = fixture("metadata/id3v24-mutagen-vocabulary.mp3");
  auto before = readBytes(original);
  ASSERT_TRUE(before);
  PropertyMap want = changed(primaryMap(*before), change);
  // TITLE was given one empty string, not an empty list, so changed() put it into the map and it
  // has to be taken out by hand.
  want.erase("TITLE");  // an empty value stores nothing
  Saved saved = saveChanged(original, change);
  PropertyMap got = primaryMap(saved.file);
  EXPECT_EQ(got, want);
  // These values are spelled out so that the test does not rest on the computed map alone. Each
  // key sits beside a removed one: the track number beside its total, vocals beside guitar, the
  // arranger beside the engineer, and the plain comment beside a described one.
  EXPECT_EQ(got["TRACKNUMBER"], std::vector<std::string>{"3"});
  EXPECT_EQ(got["PERFORMER:VOCALS"], std::vector<std::string>{"Singer"});
  EXPECT_EQ(got["ARRANGER"], std::vector<std::string>{"The Arranger"});
  EXPECT_EQ(got["COMMENT"], std::vector<std::string>{"Plain comment"});
}

// The items of a tag the map does not show, as they are held.
std::vector<TagItem> unshown(const GenericTag& tag) {
  std::vector<TagItem> items;
  PropertyMap map = propertiesOf(tag);
  for (const TagItem& item : tag.items()) {
    // Each item is tried alone in an otherwise empty tag of the same format. An item that gives no
    // key by itself therefore counts as unshown, even if it would show together with others.
    GenericTag one(tag.format());
    one.push(item);
    if (propertiesOf(one).empty()) items.push_back(item);
  }
  return items;
}

bool sameItems(const std::vector<TagItem>& a, const std::vector<TagItem>& b) {
  // With both ends given, std::equal also returns false for lists of different length. The order
  // of the items counts too.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TagItem& x, const TagItem& y) {
    return x.key == y.key && x.kind == y.kind && x.text == y.text && x.binary == y.binary;
  });
}

TEST(PropertyMapWrite, whatTheMapCannotShowStaysThroughASave) {
  const PropertyChange change = {{"TITLE", {"New"}}, {"COMMENT", {}}, {"MY NEW KEY", {"x"}}};
  for (const char* name :
       {"metadata/id3v24-mutagen-vocabulary.mp3", "metadata/m4a-mutagen-freeform.m4a",
        "metadata/m4a-atomicparsley.m4a", "metadata/wavpack-ape-mutagen.wv"}) {
    SCOPED_TRACE(name);
    Bytes original = fixture(name);
    auto before = readBytes(original);
    ASSERT_TRUE(before);
    std::vector<TagItem> kept = unshown(*primaryTag(*before));
    // An empty list would make the comparison after the save pass without checking anything, so
    // each file must hold at least one unshown item.
    ASSERT_FALSE(kept.empty());
    Saved saved = saveChanged(original, change);
    ASSERT_NE(primaryTag(saved.file), nullptr);
    EXPECT_TRUE(sameItems(unshown(*primaryTag(saved.file)), kept));
    // Pictures are held apart from the items, so they are compared separately.
    EXPECT_EQ(primaryTag(saved.file)->pictures(), primaryTag(*before)->pictures());
  }
}

TEST(PropertyMapWrite, musicBrainzAndAcoustIdFramesTakeTheDescriptionsOfPicardAndMutagen) {
  const PropertyChange change = {
      {"MUSICBRAINZ_ALBUMID", {"album-id"}},     {"ACOUSTID_ID", {"acoustid"}},
      {"MUSICBRAINZ_TRACKID", {"track-id"}},     {"RELEASETYPE", {"album"}},
      {"REPLAYGAIN_TRACK_GAIN", {"-1.00 dB"}},    {"MUSICBRAINZ_ARTISTID", {"artist-id"}},
  };
  // kid3 wrote its artist id under "musicbrainz artist id"; the new frame takes Picard's name.
  Bytes mp3 = saveChanged(fixture("metadata/id3v24-kid3.mp3"), change).bytes;
  for (std::string_view text : {"TXXX", "MusicBrainz Album Id", "Acoustid Id",
                                "MusicBrainz Album Type", "REPLAYGAIN_TRACK_GAIN",
                                "MusicBrainz Artist Id"}) {
    EXPECT_TRUE(holds(mp3, text)) << text;
  }
  // The old spelling must be gone, or the file would hold the artist id twice, once under each
  // description.
  EXPECT_FALSE(holds(mp3, "musicbrainz artist id"));
  // The size byte 0x1F is 31: 22 bytes of owner address, a zero byte and the 8 bytes of
  // "track-id".
  EXPECT_TRUE(holds(mp3, std::string_view("UFID\0\0\0\x1F\0\0http://musicbrainz.org\0track-id", 37)));

  Bytes m4a = saveChanged(fixture("metadata/m4a-ffmpeg.m4a"), change).bytes;
  for (std::string_view text :
       {"com.apple.iTunes", "MusicBrainz Album Id", "Acoustid Id", "MusicBrainz Track Id",
        "replaygain_track_gain"}) {
    EXPECT_TRUE(holds(m4a, text)) << text;
  }
}

TEST(PropertyMapWrite, severalValuesAreOneFrameOneItemOrSeveralFieldsAsEachFormatKeepsThem) {
  const PropertyChange change = {{"ARTIST", {"First", "Second"}}};
  // The size 0x0D is 13: the encoding byte, 5 for "First", a zero byte and 6 for "Second". The
  // literal is split after \x03 because the F of "First" is a hex digit and would be read as part
  // of the escape.
  EXPECT_TRUE(holds(saveChanged(fixture("metadata/id3v24-kid3.mp3"), change).bytes,
                    std::string_view("TPE1\0\0\0\x0D\0\0\x03" "First\0Second", 23)));
  // The APE item has its key, a zero byte, then both values parted by another zero.
  EXPECT_TRUE(holds(saveChanged(fixture("metadata/wavpack-ape-mutagen.wv"), change).bytes,
                    std::string_view("Artist\0First\0Second", 19)));
  Bytes flac = saveChanged(fixture("metadata/flac-metaflac.flac"), change).bytes;
  EXPECT_TRUE(holds(flac, "ARTIST=First") && holds(flac, "ARTIST=Second"));
  // Two data atoms in one ©ART atom.
  Bytes m4a = saveChanged(fixture("metadata/m4a-ffmpeg.m4a"), change).bytes;
  // Each data atom counts 16 bytes before its text, so "First" gives 21, or 0x15, and "Second"
  // gives 22, or 0x16.
  EXPECT_TRUE(holds(m4a, std::string_view("\0\0\0\x15" "data\0\0\0\x01\0\0\0\0First\0\0\0\x16"
                                          "data\0\0\0\x01\0\0\0\0Second",
                                          35)));
}

TEST(PropertyMapWrite, numbersOfMp4AreIntegerAtomsAndTextThatIsNoNumberFailsUnchanged) {
  Bytes m4a = saveChanged(fixture("metadata/m4a-ffmpeg.m4a"), {{"BPM", {"120"}}}).bytes;
  // The data atom is 0x12, or 18, bytes long: 16 before the value and a two-byte number, 0x0078,
  // which is 120.
  EXPECT_TRUE(holds(m4a, std::string_view("tmpo\0\0\0\x12" "data\0\0\0\x15\0\0\0\0\0\x78", 22)));

  auto read = readBytes(fixture("metadata/m4a-ffmpeg.m4a"));
  ASSERT_TRUE(read);
  GenericTag& tag = *primaryTag(*read);
  std::vector<TagItem> before = tag.items();
  // TITLE comes first and would be accepted by itself. It must not stay changed when BPM then
  // fails, so a change is applied whole or not at all.
  auto applied = applyProperties(tag, {{"TITLE", {"changed"}}, {"BPM", {"fast"}}});
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().text(), "Mp4: The value of BPM must be a whole number");
  EXPECT_TRUE(sameItems(tag.items(), before));
}

TEST(PropertyMapWrite, aCustomKeyKeepsItsSpellingAndOneReadKeepsTheSpellingItWasReadWith) {
  // "My Own" is new to these files and must be stored as spelled here. "CUSTOM KEY" is already in
  // them, so its value is replaced under the spelling the file used, which is "Custom Key" in two
  // of them.
  const PropertyChange change = {{"My Own", {"new"}}, {"CUSTOM KEY", {"replaced"}}};
  struct Case {
    const char* file;
    std::string_view fresh;
    std::string_view replaced;
  };
  for (const Case& c : {Case{"metadata/id3v23-eyed3-id3v1-ape.mp3", "My Own", "Custom Key"},
                        Case{"metadata/wavpack-ape-mutagen.wv", "My Own", "Custom Key"},
                        Case{"metadata/vorbis-vorbiscomment.ogg", "My Own=new", "CUSTOM KEY"},
                        Case{"metadata/m4a-mutagen-freeform.m4a", "My Own", "CUSTOM KEY"}}) {
    SCOPED_TRACE(c.file);
    Saved saved = saveChanged(fixture(c.file), change);
    EXPECT_TRUE(holds(saved.bytes, c.fresh));
    EXPECT_TRUE(holds(saved.bytes, c.replaced));
    // The map gives both keys in upper case whatever the stored spelling, which is why the
    // spelling is looked for in the bytes above.
    PropertyMap map = primaryMap(saved.file);
    EXPECT_EQ(map["MY OWN"], std::vector<std::string>{"new"});
    EXPECT_EQ(map["CUSTOM KEY"], std::vector<std::string>{"replaced"});
  }
}

TEST(PropertyMapWrite, tagsWithoutPlacesForAKeyRefuseIt) {
  for (TagFormat format : {TagFormat::RiffInfo, TagFormat::AiffText, TagFormat::Id3v1}) {
    GenericTag tag(format);
    // The accepted TITLE shows that the tag can be written at all, and gives the refused change
    // something it must leave alone.
    ASSERT_TRUE(applyProperties(tag, {{"TITLE", {"t"}}}));
    auto refused = applyProperties(tag, {{"MOOD", {"calm"}}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "The tag has no place for the key MOOD");
    EXPECT_EQ(propertiesOf(tag), (PropertyMap{{"TITLE", {"t"}}}));
  }
  // The refusal depends on the key and not just on the format: RIFF INFO takes the four-letter id
  // IKEY as a key and shows it under the same name.
  GenericTag info(TagFormat::RiffInfo);
  ASSERT_TRUE(applyProperties(info, {{"IKEY", {"keywords"}}}));
  EXPECT_EQ(propertiesOf(info), (PropertyMap{{"IKEY", {"keywords"}}}));
}

}  // namespace
}  // namespace tagsmith
