/*
 * Translates both ways between the format-independent property keys and the names under which each
 * tag format stores them, from one constant table with a row per key. Lookups go through sorted
 * indexes over that table, one by key and one per format by place, each built on first use and
 * unchanged afterwards. Both kinds of lookup ignore ASCII case, and a search by place can also
 * insist on the exact spelling. Results are pointers and views into the constant table, so callers
 * own nothing and may keep them for the life of the program.
 */
#include "engine/properties/key_places.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "engine/base/ascii.hpp"

namespace tagsmith::properties {
namespace {

// Columns: key, ID3v2, MP4, APE, RIFF INFO, AIFF, ID3v1. A key with no place in MP4 is stored as
// an iTunes freeform atom of its name, one with none in ID3v2 as a TXXX frame of its name.
// TRACKNUMBER comes before TRACKTOTAL (and DISCNUMBER before DISCTOTAL): where the two share a
// place, a number half that is not a number is the number's.
// clang-format off
constexpr auto kKeyPlaces = std::to_array<KeyPlaces>({
    {"TITLE", "TIT2", "\u00A9nam", "", "INAM", "NAME", "title"},
    {"ARTIST", "TPE1", "\u00A9ART", "", "IART", "AUTH", "artist"},
    {"ARTISTS", "TXXX:ARTISTS", "----:com.apple.iTunes:ARTISTS", "", "", "", ""},
    {"ALBUM", "TALB", "\u00A9alb", "", "IPRD", "", "album"},
    {"ALBUMARTIST", "TPE2", "aART", "ALBUM ARTIST", "", "", ""},
    {"SUBTITLE", "TIT3", "----:com.apple.iTunes:SUBTITLE", "", "", "", ""},
    {"TRACKNUMBER", "TRCK", "trkn", "TRACK", "IPRT", "", "track"},
    {"TRACKTOTAL", "TRCK", "trkn", "TRACK", "IFRM", "", ""},
    {"DISCNUMBER", "TPOS", "disk", "DISC", "", "", ""},
    {"DISCTOTAL", "TPOS", "disk", "DISC", "", "", ""},
    {"DATE", "TDRC", "\u00A9day", "YEAR", "ICRD", "", "year"},
    {"ORIGINALDATE", "TDOR", "----:com.apple.iTunes:ORIGINALDATE", "", "", "", ""},
    {"RELEASEDATE", "TDRL", "----:com.apple.iTunes:RELEASEDATE", "", "", "", ""},
    {"GENRE", "TCON", "\u00A9gen", "", "IGNR", "", "genre"},
    {"COMMENT", "COMM", "\u00A9cmt", "", "ICMT", "ANNO", "comment"},
    {"LYRICS", "USLT", "\u00A9lyr", "", "", "", ""},
    {"TITLESORT", "TSOT", "sonm", "", "", "", ""},
    {"ALBUMSORT", "TSOA", "soal", "", "", "", ""},
    {"ARTISTSORT", "TSOP", "soar", "", "", "", ""},
    {"ALBUMARTISTSORT", "TSO2", "soaa", "", "", "", ""},
    {"COMPOSERSORT", "TSOC", "soco", "", "", "", ""},
    {"COMPOSER", "TCOM", "\u00A9wrt", "", "IMUS", "", ""},
    {"LYRICIST", "TEXT", "----:com.apple.iTunes:LYRICIST", "", "IWRI", "", ""},
    {"CONDUCTOR", "TPE3", "----:com.apple.iTunes:CONDUCTOR", "", "", "", ""},
    {"REMIXER", "TPE4", "----:com.apple.iTunes:REMIXER", "MIXARTIST", "IEDT", "", ""},
    {"ARRANGER", "TIPL:arranger", "----:com.apple.iTunes:ARRANGER", "", "IENG", "", ""},
    {"ENGINEER", "TIPL:engineer", "----:com.apple.iTunes:ENGINEER", "", "", "", ""},
    {"PRODUCER", "TIPL:producer", "----:com.apple.iTunes:PRODUCER", "", "", "", ""},
    {"DJMIXER", "TIPL:DJ-mix", "----:com.apple.iTunes:DJMIXER", "", "", "", ""},
    {"MIXER", "TIPL:mix", "----:com.apple.iTunes:MIXER", "", "", "", ""},
    {"PERFORMER", "TXXX:PERFORMER", "", "", "ISTR", "", ""},
    {"WORK", "TIT1", "\u00A9wrk", "", "", "", ""},
    {"GROUPING", "GRP1", "\u00A9grp", "", "", "", ""},
    {"MOVEMENTNAME", "MVNM", "\u00A9mvn", "", "", "", ""},
    {"MOVEMENTNUMBER", "MVIN", "\u00A9mvi", "", "", "", ""},
    {"MOVEMENTCOUNT", "TXXX:MOVEMENTCOUNT", "\u00A9mvc", "", "", "", ""},
    {"SHOWWORKMOVEMENT", "TXXX:SHOWWORKMOVEMENT", "shwm", "", "", "", ""},
    {"COMPILATION", "TCMP", "cpil", "", "", "", ""},
    {"BPM", "TBPM", "tmpo", "", "IBPM", "", ""},
    {"ISRC", "TSRC", "----:com.apple.iTunes:ISRC", "", "ISRC", "", ""},
    {"ASIN", "TXXX:ASIN", "----:com.apple.iTunes:ASIN", "", "", "", ""},
    {"BARCODE", "TXXX:BARCODE", "----:com.apple.iTunes:BARCODE", "", "", "", ""},
    {"CATALOGNUMBER", "TXXX:CATALOGNUMBER", "----:com.apple.iTunes:CATALOGNUMBER", "", "", "", ""},
    {"LABEL", "TPUB", "----:com.apple.iTunes:LABEL", "", "IPUB", "", ""},
    {"MEDIA", "TMED", "----:com.apple.iTunes:MEDIA", "", "IMED", "", ""},
    {"MOOD", "TMOO", "----:com.apple.iTunes:MOOD", "", "", "", ""},
    {"COPYRIGHT", "TCOP", "cprt", "", "ICOP", "", ""},
    {"ENCODEDBY", "TENC", "\u00A9enc", "", "ITCH", "", ""},
    {"ENCODING", "TSSE", "\u00A9too", "", "ISFT", "", ""},
    {"ENCODINGTIME", "TDEN", "", "", "IDIT", "", ""},
    {"LANGUAGE", "TLAN", "----:com.apple.iTunes:LANGUAGE", "", "ILNG", "", ""},
    {"SCRIPT", "TXXX:SCRIPT", "----:com.apple.iTunes:SCRIPT", "", "", "", ""},
    {"LICENSE", "TXXX:LICENSE", "----:com.apple.iTunes:LICENSE", "", "", "", ""},
    {"INITIALKEY", "TKEY", "----:com.apple.iTunes:initialkey", "", "", "", ""},
    {"DISCSUBTITLE", "TSST", "----:com.apple.iTunes:DISCSUBTITLE", "", "PRT1", "", ""},
    {"RELEASECOUNTRY", "TXXX:MusicBrainz Album Release Country", "----:com.apple.iTunes:MusicBrainz Album Release Country", "", "ICNT", "", ""},
    {"RELEASESTATUS", "TXXX:MusicBrainz Album Status", "----:com.apple.iTunes:MusicBrainz Album Status", "MUSICBRAINZ_ALBUMSTATUS", "", "", ""},
    {"RELEASETYPE", "TXXX:MusicBrainz Album Type", "----:com.apple.iTunes:MusicBrainz Album Type", "MUSICBRAINZ_ALBUMTYPE", "", "", ""},
    {"MUSICBRAINZ_TRACKID", "UFID:http://musicbrainz.org", "----:com.apple.iTunes:MusicBrainz Track Id", "", "", "", ""},
    {"MUSICBRAINZ_ALBUMID", "TXXX:MusicBrainz Album Id", "----:com.apple.iTunes:MusicBrainz Album Id", "", "", "", ""},
    {"MUSICBRAINZ_ARTISTID", "TXXX:MusicBrainz Artist Id", "----:com.apple.iTunes:MusicBrainz Artist Id", "", "", "", ""},
    {"MUSICBRAINZ_ALBUMARTISTID", "TXXX:MusicBrainz Album Artist Id", "----:com.apple.iTunes:MusicBrainz Album Artist Id", "", "", "", ""},
    {"MUSICBRAINZ_RELEASEGROUPID", "TXXX:MusicBrainz Release Group Id", "----:com.apple.iTunes:MusicBrainz Release Group Id", "", "", "", ""},
    {"MUSICBRAINZ_RELEASETRACKID", "TXXX:MusicBrainz Release Track Id", "----:com.apple.iTunes:MusicBrainz Release Track Id", "", "", "", ""},
    {"MUSICBRAINZ_WORKID", "TXXX:MusicBrainz Work Id", "----:com.apple.iTunes:MusicBrainz Work Id", "", "", "", ""},
    {"ACOUSTID_ID", "TXXX:Acoustid Id", "----:com.apple.iTunes:Acoustid Id", "", "", "", ""},
    {"ACOUSTID_FINGERPRINT", "TXXX:Acoustid Fingerprint", "----:com.apple.iTunes:Acoustid Fingerprint", "", "", "", ""},
    {"MUSICIP_PUID", "TXXX:MusicIP PUID", "----:com.apple.iTunes:MusicIP PUID", "", "", "", ""},
    {"REPLAYGAIN_TRACK_GAIN", "TXXX:REPLAYGAIN_TRACK_GAIN", "----:com.apple.iTunes:replaygain_track_gain", "", "", "", ""},
    {"REPLAYGAIN_TRACK_PEAK", "TXXX:REPLAYGAIN_TRACK_PEAK", "----:com.apple.iTunes:replaygain_track_peak", "", "", "", ""},
    {"REPLAYGAIN_ALBUM_GAIN", "TXXX:REPLAYGAIN_ALBUM_GAIN", "----:com.apple.iTunes:replaygain_album_gain", "", "", "", ""},
    {"REPLAYGAIN_ALBUM_PEAK", "TXXX:REPLAYGAIN_ALBUM_PEAK", "----:com.apple.iTunes:replaygain_album_peak", "", "", "", ""},
    {"ORIGINALALBUM", "TOAL", "", "", "", "", ""},
    {"ORIGINALARTIST", "TOPE", "", "", "", "", ""},
    {"ORIGINALLYRICIST", "TOLY", "", "", "", "", ""},
    {"ORIGINALFILENAME", "TOFN", "", "", "", "", ""},
    {"OWNER", "TOWN", "ownr", "", "", "", ""},
    {"TAGGINGDATE", "TDTG", "", "", "", "", ""},
    {"PRODUCEDNOTICE", "TPRO", "", "", "", "", ""},
    {"RADIOSTATION", "TRSN", "", "", "", "", ""},
    {"RADIOSTATIONOWNER", "TRSO", "", "", "", "", ""},
    {"PLAYLISTDELAY", "TDLY", "", "", "", "", ""},
    {"LENGTH", "TLEN", "", "", "", "", ""},
    {"FILETYPE", "TFLT", "", "", "", "", ""},
    {"ARTISTWEBPAGE", "WOAR", "", "", "IBSU", "", ""},
    {"AUDIOSOURCEWEBPAGE", "WOAS", "", "", "", "", ""},
    {"COPYRIGHTURL", "WCOP", "", "", "", "", ""},
    {"FILEWEBPAGE", "WOAF", "", "", "", "", ""},
    {"PAYMENTWEBPAGE", "WPAY", "", "", "", "", ""},
    {"PUBLISHERWEBPAGE", "WPUB", "", "", "", "", ""},
    {"RADIOSTATIONWEBPAGE", "WORS", "", "", "", "", ""},
    {"URL", "WXXX", "", "", "", "", ""},
    {"PODCAST", "", "pcst", "", "", "", ""},
    {"PODCASTCATEGORY", "TCAT", "catg", "", "", "", ""},
    {"PODCASTDESC", "TDES", "desc", "", "", "", ""},
    {"PODCASTID", "TGID", "egid", "", "", "", ""},
    {"PODCASTURL", "WFED", "purl", "", "", "", ""},
    {"TVSHOW", "TXXX:TVSHOW", "tvsh", "", "", "", ""},
    {"TVNETWORK", "TXXX:TVNETWORK", "tvnn", "", "", "", ""},
    {"TVEPISODEID", "TXXX:TVEPISODEID", "tven", "", "", "", ""},
    {"TVSEASON", "TXXX:TVSEASON", "tvsn", "", "", "", ""},
    {"TVEPISODE", "TXXX:TVEPISODE", "tves", "", "", "", ""},
    {"SHOWSORT", "TXXX:SHOWSORT", "sosn", "", "", "", ""},
    {"GAPLESSPLAYBACK", "TXXX:GAPLESSPLAYBACK", "pgap", "", "", "", ""},
});
// clang-format on

std::string_view column(const KeyPlaces& row, TagFormat format) {
  // An empty result means that the format has no place of its own for the key; makeIndex and
  // placeOf both rely on that. The switch has no default, so that a compiler can warn when a new
  // format lacks a case.
  switch (format) {
    case TagFormat::Id3v2:
      return row.id3v2;
    case TagFormat::Mp4Ilst:
      return row.mp4;
    case TagFormat::Ape:
      // An empty APE cell means the key itself is the item name, not that there is no place: TITLE
      // is stored as "TITLE", while ALBUMARTIST is stored as "ALBUM ARTIST". Filling a cell
      // replaces the key as a place, so "TRACKNUMBER" finds no row in the APE index, only "TRACK"
      // does.
      return row.ape.empty() ? row.key : row.ape;
    case TagFormat::VorbisComments:
      return row.key;
    case TagFormat::RiffInfo:
      return row.riffInfo;
    case TagFormat::AiffText:
      return row.aiffText;
    case TagFormat::Id3v1:
      return row.id3v1;
  }
  // Reached only by a value outside the enumerators handled above, which then counts as having no
  // place.
  return {};
}

// The one order used for both sorting and searching an index; if the two differed, the binary
// searches would miss rows. Texts that differ only in ASCII case are neither less nor greater, so
// "trck" and "TRCK" fall into one range.
constexpr bool lessIgnoreAsciiCase(std::string_view a, std::string_view b) {
  size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    char x = toAsciiLower(a[i]);
    char y = toAsciiLower(b[i]);
    if (x != y) return x < y;
  }
  // With the common part equal, the shorter text comes first, and equal lengths give false, as a
  // strict ordering needs.
  return a.size() < b.size();
}

// The places of one column and their rows, in order without regard to ASCII case; rows of equal
// places keep the table's order, so that the first row of a shared place is found first.
using Place = std::pair<std::string_view, const KeyPlaces*>;

// Holds views and row pointers only, so it depends on the table outliving it.
struct ColumnIndex {
  std::vector<Place> places;

  // The run of entries that match the text without regard to case, empty when there is none. For
  // ID3v2, "trck" gives two entries, TRACKNUMBER and then TRACKTOTAL. The span points into this
  // index and must not outlive it.
  std::span<const Place> equalTo(std::string_view text) const {
    auto first = std::lower_bound(places.begin(), places.end(), text,
                                  [](const Place& place, std::string_view value) {
                                    return lessIgnoreAsciiCase(place.first, value);
                                  });
    // The search starts at the lower bound, since nothing before it can match. upper_bound passes
    // the value first and the element second, the reverse of lower_bound, hence the swapped
    // parameters.
    auto last = std::upper_bound(first, places.end(), text,
                                 [](std::string_view value, const Place& place) {
                                   return lessIgnoreAsciiCase(value, place.first);
                                 });
    return {first, last};
  }
};

// Builds an index from whatever text the given function picks out of a row.
template <class Column>
ColumnIndex makeIndex(Column column) {
  ColumnIndex index;
  // The row has to be taken by reference: its address is stored, and the address of a loop copy
  // would dangle.
  for (const KeyPlaces& row : kKeyPlaces) {
    std::string_view place = column(row);
    // Rows without a place are left out; otherwise a search for an empty text would return an
    // unrelated key.
    if (!place.empty()) index.places.emplace_back(place, &row);
  }
  // A plain sort could put TRACKTOTAL ahead of TRACKNUMBER under "TRCK", and keyOfPlace would then
  // name the wrong half of the pair.
  std::stable_sort(index.places.begin(), index.places.end(), [](const Place& a, const Place& b) {
    return lessIgnoreAsciiCase(a.first, b.first);
  });
  return index;
}

const ColumnIndex& keyIndex() {
  // A function-local static is initialised once, even when several threads make the first call
  // together. Keys are distinct in the table, so a search here yields one row at most.
  static const ColumnIndex index = makeIndex([](const KeyPlaces& row) { return row.key; });
  return index;
}

const ColumnIndex& placeIndex(TagFormat format) {
  // The indexes of all formats are built together on the first call for any of them.
  static const auto indexes = [] {
    std::array<ColumnIndex, kTagFormatCount> built;
    for (size_t i = 0; i < kTagFormatCount; ++i) {
      // The loop counter is cast to a format here and the format back to an array position below,
      // so the enumerators must run from 0 to kTagFormatCount - 1 without gaps.
      built[i] = makeIndex([i](const KeyPlaces& row) { return column(row, TagFormat(i)); });
    }
    return built;
  }();
  return indexes[size_t(format)];
}

}  // namespace

// Rows come in the order of the table, not sorted, so a caller that scans them and stops at the
// first match sees TRACKNUMBER before TRACKTOTAL.
std::span<const KeyPlaces> keyPlaces() {
  return kKeyPlaces;
}

// Takes the key in any ASCII case. Null means the key is not in the vocabulary, which the ID3v2
// rules treat like a row with an empty place.
const KeyPlaces* placesOfKey(std::string_view key) {
  auto rows = keyIndex().equalTo(key);
  return rows.empty() ? nullptr : rows.front().second;
}

// Turns the empty cell into nullopt. For APE and Vorbis comments there is always a value, because
// column falls back to the key.
std::optional<std::string_view> placeOf(const KeyPlaces& row, TagFormat format) {
  std::string_view place = column(row, format);
  if (place.empty()) return std::nullopt;
  return place;
}

// Where keys share a place, the first row wins: "TRCK" and "trkn" give TRACKNUMBER and never
// TRACKTOTAL, so a caller must split number and total by other means. RIFF INFO has separate
// places, and there "IFRM" does give TRACKTOTAL.
const KeyPlaces* keyOfPlace(TagFormat format, std::string_view place, bool exact) {
  for (const auto& [stored, row] : placeIndex(format).equalTo(place)) {
    // The range was found without regard to case, so an exact search still has to compare
    // spellings: "trck" finds TRACKNUMBER in a loose search and null in an exact one. The ID3v2
    // rules ask for exact matches on frame ids.
    if (!exact || stored == place) return row;
  }
  return nullptr;
}

// Changes the letters a to z only, whatever the locale, and keeps the byte length, so offsets into
// the result also hold for the original text.
std::string upperKey(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Bytes of multi-byte UTF-8 characters lie outside this range and pass through unchanged:
    // "Café" becomes "CAFé".
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return out;
}

}  // namespace tagsmith::properties
