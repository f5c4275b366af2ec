/*
 * Holds the fixed texts that the MP4 code passes to EngineError. Each is a string_view over a
 * literal, which lives as long as the program, so a view of it never dangles. The item list code
 * gives the first group to badAtom; the file code and the cover writer give texts of the second to
 * fileDecoding or fileEncoding.
 */
#pragma once

#include <string_view>

// The texts of the MP4 errors: the atom messages (after "MP4 Atom: "), then the descriptions of
// the file errors, which name the Mp4 file type.
namespace tagsmith::mp4::message {

inline constexpr std::string_view kInvalidAtomName = "Encountered an atom with invalid characters";
inline constexpr std::string_view kShortAtomLength = "Found an invalid length (< 8)";
inline constexpr std::string_view kNoDataAtom = "Expected atom \"data\" to follow name";
inline constexpr std::string_view kShortDataAtom = "Data atom is too small";
inline constexpr std::string_view kUnknownTypeSet = "Unknown type set in data atom";
// Raised when "----" has under 8 content bytes, too few for one child header; the next text is for
// a mean or name with under 4.
inline constexpr std::string_view kIncompleteFreeform = "Found an incomplete freeform identifier";
inline constexpr std::string_view kIncompleteFreeformChunk =
    "Found an incomplete freeform identifier chunk";
inline constexpr std::string_view kFreeformNotUtf8 =
    "Found a non UTF-8 string while reading freeform identifier";
inline constexpr std::string_view kFreeformWithoutParts =
    "Found freeform identifier \"----\" with no trailing \"mean\" or \"name\" atoms";
// Covers a known item without a name in this format, a "----:" key lacking its second colon, and
// any other key that is not four Latin-1 characters.
inline constexpr std::string_view kNoAtomName =
    "Attempted to store an item identifier that has no freeform or four-character atom name";

inline constexpr std::string_view kIncompleteContainer = "Unable to read entire container";
inline constexpr std::string_view kShortFtyp = "\"ftyp\" atom too short";
inline constexpr std::string_view kBadMajorBrand = "Unable to parse \"ftyp\"'s major brand";
inline constexpr std::string_view kNoMoov = "No \"moov\" atom found";
// Used in place of kNoMoov when the same search runs for a save.
inline constexpr std::string_view kNoMoovInTarget = "Could not find \"moov\" atom in target file";
inline constexpr std::string_view kNoMdat = "Failed to find \"mdat\" atom";
inline constexpr std::string_view kNoFourcc = "Expected fourcc atom in `stsd` atom";
inline constexpr std::string_view kNoSampleEntry = "Expected sample entry atom in `stsd` atom";
inline constexpr std::string_view kNoMdhd = "Expected atom \"trak.mdia.mdhd\"";
inline constexpr std::string_view kNoAudioTracks = "File contains no audio tracks";
inline constexpr std::string_view kExtendedTfhd = "Found an extended `tfhd` atom";
inline constexpr std::string_view kExtendedStco = "Found an extended `stco` atom";
inline constexpr std::string_view kShortCo64 = "Expected `co64` atom to be extended";
// Comes from appendCover when kCoverTypes has no entry for a picture's type.
inline constexpr std::string_view kUnsupportedPictureFormat =
    "Attempted to write an unsupported picture format";

}  // namespace tagsmith::mp4::message
