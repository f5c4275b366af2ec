#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/base/error.hpp"
#include "engine/io/stream.hpp"
#include "engine/model/generic_tag.hpp"
#include "engine/model/tagged_file.hpp"

namespace tagsmith::id3v2 {

inline constexpr size_t kHeaderSize = 10;

struct Header {
  uint8_t major = 4;
  uint8_t revision = 0;
  uint8_t flags = 0;
  uint32_t bodySize = 0;  // the synchsafe size: extended header, frames and padding

  bool hasFooter() const { return major == 4 && (flags & 0x10) != 0; }
  // Header, body and footer.
  uint64_t totalSize() const { return kHeaderSize + uint64_t(bodySize) + (hasFooter() ? 10 : 0); }
};

// The header at the start of bytes (at least 10 of them), or none when they do not start "ID3".
// A bad version or a size that is not synchsafe fails.
EngineResult<std::optional<Header>> parseHeader(std::span<const uint8_t> bytes);

// Decodes a complete tag (header, body, footer) into the generic model: items for text, comment
// and user text frames, pictures for APIC frames, and every other frame carried as a custom item
// that encode() writes back unchanged.
EngineResult<GenericTag> decode(std::span<const uint8_t> tag);

// Reads and decodes the tag at offset of the stream, within available bytes, as decode() would
// decode those bytes. A large picture's data is read straight into the picture.
EngineResult<GenericTag> readTag(Stream& stream, uint64_t offset, uint64_t available);

// Encodes as version 2.4 with UTF-8 frames followed by settings.preferredPadding zero bytes of
// padding (counted in the size). Empty when the tag gives no frames at all.
EngineResult<std::vector<uint8_t>> encode(const GenericTag& tag, const WriteSettings& settings);

// The ID3v2 tag at the very start of a stream (offset 0): its total size, or 0 when there is none.
EngineResult<uint64_t> leadingTagSize(Stream& stream);

struct LeadingTag {
  GenericTag tag;
  uint64_t size;  // header, body and footer
};
// Reads and decodes the tag at the start of the stream, if there is one.
EngineResult<std::optional<LeadingTag>> readLeadingTag(Stream& stream);

// Some taggers stack further tags right behind the first; readers use the first and step over
// at most this many more.
inline constexpr int kMaxStackedTags = 4;
// Where the tag at the start of the stream and the tags stacked behind it end; 0 without a tag.
EngineResult<uint64_t> leadingTagsEnd(Stream& stream);

// Replaces the tag at the start of the stream by the encoding of tag, keeping the tags stacked
// behind it, or removes it together with them when the tag gives no frames; the rest of the
// stream is kept. A removal that would leave the stream starting with a damaged tag fails before
// writing.
EngineResult<void> saveLeadingTag(Stream& stream, const GenericTag& tag,
                                  const WriteSettings& settings);

}  // namespace tagsmith::id3v2
