#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tagsmith::vorbis {

// Standard alphabet, with '=' padding.
std::string base64Encode(std::span<const uint8_t> bytes);
// None for a character outside the alphabet, misplaced padding or a length that cannot be Base64.
// Padding may be left out.
std::optional<std::vector<uint8_t>> base64Decode(std::string_view text);

// Base64 text whose length and padding have been checked, decoded a range at a time, so that a
// large value can be decoded straight into the memory that keeps it. Its characters are checked
// as they are decoded.
class Base64Text {
 public:
  // None when the length or the padding cannot be Base64.
  static std::optional<Base64Text> of(std::string_view text);

  // How many bytes the whole text decodes to.
  size_t size() const { return size_; }
  // Decodes the bytes [offset, offset + out.size()), which lie within size(); false when a
  // character they come from is outside the alphabet.
  bool decode(size_t offset, std::span<uint8_t> out) const;
  // Whether every character the bytes from offset on come from is in the alphabet.
  bool validFrom(size_t offset) const;

 private:
  Base64Text(std::string_view digits, size_t size) : digits_(digits), size_(size) {}
  std::string_view digits_;  // the text without its padding
  size_t size_;
};

}  // namespace tagsmith::vorbis
