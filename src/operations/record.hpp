/*
 * Plain data types for a tag record that passes between the JavaScript side and the tag code. The
 * picture type is an enum whose numeric values index a name table, so the two must change
 * together. Records compare member by member, and an absent field differs from one that holds zero
 * or an empty string.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tagsmith {

// The picture type exchanged with JavaScript, in declaration order (Other is last, index 20).
enum class ApiAudioImageType : uint8_t {
  Icon,
  OtherIcon,
  CoverFront,
  CoverBack,
  Leaflet,
  Media,
  LeadArtist,
  Artist,
  Conductor,
  Band,
  Composer,
  Lyricist,
  RecordingLocation,
  DuringRecording,
  DuringPerformance,
  ScreenCapture,
  BrightFish,
  Illustration,
  BandLogo,
  PublisherLogo,
  Other,
};

// Counts the enumerators by way of the last one, so a new picture type has to go before Other.
inline constexpr size_t kAudioImageTypeCount = size_t(ApiAudioImageType::Other) + 1;

// Listed in enumerator order, since imageTypeName indexes it by value; the assert below compares
// only the counts, not the order.
inline constexpr auto kAudioImageTypeNames = std::to_array<std::string_view>({
    "Icon",
    "OtherIcon",
    "CoverFront",
    "CoverBack",
    "Leaflet",
    "Media",
    "LeadArtist",
    "Artist",
    "Conductor",
    "Band",
    "Composer",
    "Lyricist",
    "RecordingLocation",
    "DuringRecording",
    "DuringPerformance",
    "ScreenCapture",
    "BrightFish",
    "Illustration",
    "BandLogo",
    "PublisherLogo",
    "Other",
});
static_assert(kAudioImageTypeNames.size() == kAudioImageTypeCount, "one name per picture type");

// The index is not range-checked, so type must be a declared enumerator.
constexpr std::string_view imageTypeName(ApiAudioImageType type) {
  return kAudioImageTypeNames[static_cast<size_t>(type)];
}

// The two halves are independent: either may be present without the other.
struct ApiPosition {
  std::optional<uint32_t> no;
  std::optional<uint32_t> of;
  bool operator==(const ApiPosition&) const = default;
};

struct ApiImage {
  std::vector<uint8_t> data;
  ApiAudioImageType picType = ApiAudioImageType::Other;
  std::optional<std::string> mimeType;
  std::optional<std::string> description;
  bool operator==(const ApiImage&) const = default;
};

// The tag record. Every field is optional; absent is not null.
struct ApiAudioTags {
  std::optional<std::string> title;
  std::optional<std::vector<std::string>> artists;
  std::optional<std::string> album;
  std::optional<uint32_t> year;
  std::optional<std::string> genre;
  std::optional<ApiPosition> track;
  std::optional<std::vector<std::string>> albumArtists;
  std::optional<std::string> comment;
  std::optional<ApiPosition> disc;
  std::optional<ApiImage> image;
  std::optional<std::vector<ApiImage>> allImages;
  bool operator==(const ApiAudioTags&) const = default;
};

}  // namespace tagsmith
