#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/base/error.hpp"
#include "engine/model/generic_tag.hpp"

// What the item list's reader and writer share: the data atom's type codes, and the decoding of
// one item atom, which the writer repeats to tell whether an atom read can be copied unchanged.
namespace tagsmith::mp4 {

inline constexpr std::string_view kFreeformPrefix = "----:";
inline constexpr std::string_view kCoverKey = "covr";
// A data atom: header, a type-set byte, a 24-bit type code, a 32-bit locale, the payload.
inline constexpr uint64_t kDataPrefixSize = 8;
inline constexpr uint32_t kImplicitType = 0;
inline constexpr uint32_t kUtf8Type = 1;
inline constexpr uint32_t kUtf16Type = 2;
inline constexpr uint32_t kMaxTypeCode = 0xFFFFFF;

struct CoverType {
  uint32_t code;
  MimeKind mime;
};
inline constexpr std::array<CoverType, 5> kCoverTypes = {{
    {13, MimeKind::Jpeg},
    {14, MimeKind::Png},
    {27, MimeKind::Bmp},
    {12, MimeKind::Gif},
    {kImplicitType, MimeKind::None},
}};

// A picture of a covr atom, as it lies in the atom's bytes.
struct CoverValue {
  MimeKind mime = MimeKind::None;
  std::span<const uint8_t> data;
};

// What one item atom gives the model. The pictures point into the atom's bytes; the items do
// not hold those bytes in formatData.
struct DecodedAtom {
  std::vector<TagItem> items;
  std::vector<CoverValue> pictures;
};

// Decodes one complete item atom; raw holds exactly the atom, its header first.
EngineResult<DecodedAtom> decodeItemAtom(std::span<const uint8_t> raw);

// The item a covr atom leaves in the item list, holding the atom's bytes.
bool isCoverMarker(const TagItem& item);

}  // namespace tagsmith::mp4
