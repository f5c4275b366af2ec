#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/base/error.hpp"
#include "engine/model/generic_tag.hpp"

namespace tagsmith::ape {

inline constexpr size_t kFooterSize = 32;

struct Footer {
  uint32_t version = 2000;
  uint32_t size = 0;  // items and footer, without a header
  uint32_t itemCount = 0;
  uint32_t flags = 0;

  bool hasHeader() const { return (flags & 0x80000000u) != 0; }
  // Set in the header's copy of these fields, clear in the footer's.
  bool isHeader() const { return (flags & 0x20000000u) != 0; }
  uint64_t totalSize() const { return uint64_t(size) + (hasHeader() ? kFooterSize : 0); }
};

// Parses the 32 bytes of an APE footer (or header) starting "APETAGEX". An APEv1 footer (version
// 1000) has no flags and never a header; its flags read as 0.
EngineResult<Footer> parseFooter(std::span<const uint8_t> bytes);

// Decodes a complete tag (optional header, items, footer). Text items become items (keys looked
// up with itemIdOf, "Track" and "Disc" split into number and total); binary and locator items are
// carried as custom items. An item's flags besides its type (the read-only bit) are kept in its
// formatData as four little-endian bytes, so a save writes them back.
EngineResult<GenericTag> decode(std::span<const uint8_t> tag);

// Encodes an APEv2 tag with header and footer; empty when the tag gives no items. Pictures are
// not written.
EngineResult<std::vector<uint8_t>> encode(const GenericTag& tag);

}  // namespace tagsmith::ape
