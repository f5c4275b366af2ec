#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/file_type.hpp"
#include "engine/id3v2/id3v2.hpp"
#include "engine/io/stream.hpp"
#include "engine/layout/trailing_tags.hpp"

namespace tagsmith::fuzz {

inline std::optional<AudioFileType> detect(std::vector<uint8_t> bytes) {
  MemoryStream stream(std::move(bytes));
  auto type = detectFileType(stream);
  return type ? *type : std::nullopt;
}

// Whether the type detected for the bytes rests on their leading ID3v2 tag, so that a save that
// rewrites or removes the tag may rightly leave a file of another type. Detection skips the tag's
// header and body but not its footer, whose bytes, when malformed, can decide the type (a footer
// holding FF F1 reads as ADTS), and steps over the tags stacked behind it only while they fit in
// the file; and what follows a removed tag is detected on its own, where its first bytes may
// carry another type's magic ("wvpk", "ftyp" at offset 4).
inline bool typeRestsOnLeadingTag(std::span<const uint8_t> bytes) {
  if (bytes.size() < id3v2::kHeaderSize) return false;
  auto header = id3v2::parseHeader(bytes.first(id3v2::kHeaderSize));
  if (!header || !header->has_value()) return false;
  const std::vector<uint8_t> original(bytes.begin(), bytes.end());
  auto type = detect(original);

  uint64_t footer = id3v2::kHeaderSize + uint64_t((*header)->bodySize);
  if ((*header)->hasFooter() && footer < bytes.size()) {
    std::vector<uint8_t> blanked = original;
    auto from = blanked.begin() + static_cast<ptrdiff_t>(footer);
    std::fill(from, from + static_cast<ptrdiff_t>(std::min<uint64_t>(10, bytes.size() - footer)),
              0);
    if (detect(std::move(blanked)) != type) return true;
  }
  // A write replaces the first tag alone; a clear removes it with the tags stacked behind it.
  MemoryStream stream(original);
  auto stackEnd = id3v2::leadingTagsEnd(stream);
  for (uint64_t end : {(*header)->totalSize(), stackEnd ? *stackEnd : uint64_t(0)}) {
    end = std::min<uint64_t>(end, bytes.size());
    if (end == 0) continue;
    if (detect(std::vector<uint8_t>(original.begin() + static_cast<ptrdiff_t>(end),
                                    original.end())) != type) {
      return true;
    }
  }
  return false;
}

// Whether the type detected for the bytes rests on the bytes of their trailing tags (an ID3v1
// trailer, an APE tag): the frame-sync search confirms a frame by the header that follows it, and
// in a short file both may lie in a trailer that a save rewrites.
inline bool typeRestsOnTrailingTags(std::span<const uint8_t> bytes) {
  const std::vector<uint8_t> original(bytes.begin(), bytes.end());
  MemoryStream stream(original);
  auto trailing = locateTrailingTags(stream);
  if (!trailing || trailing->contentEnd >= original.size()) return false;
  std::vector<uint8_t> blanked = original;
  std::fill(blanked.begin() + static_cast<ptrdiff_t>(trailing->contentEnd), blanked.end(), 0);
  return detect(std::move(blanked)) != detect(original);
}

}  // namespace tagsmith::fuzz
