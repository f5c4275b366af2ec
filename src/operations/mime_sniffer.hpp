#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tagsmith {

// One file type the sniffer knows: its MIME text, its usual extension and the test of its
// signature on the leading bytes of a block (false when the block is too short for it).
struct SniffEntry {
  std::string_view mime;
  std::string_view extension;
  bool (*matches)(std::span<const uint8_t> data);
};

// The file types in the order they are tried; the first whose test passes names the block.
std::span<const SniffEntry> sniffTable();

// The MIME text of the first entry whose signature the bytes carry, or none.
std::optional<std::string_view> sniffMimeType(std::span<const uint8_t> data);

}  // namespace tagsmith
