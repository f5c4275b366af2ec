#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tagsmith::id3v2 {

// The format flags of a frame header (its second flag byte), which tell how the body is stored.
inline constexpr uint8_t kV23Compressed = 0x80;
inline constexpr uint8_t kV23Encrypted = 0x40;
inline constexpr uint8_t kV23Grouped = 0x20;
inline constexpr uint8_t kV23FormatFlags = kV23Compressed | kV23Encrypted | kV23Grouped;

inline constexpr uint8_t kV24Grouped = 0x40;
inline constexpr uint8_t kV24Compressed = 0x08;
inline constexpr uint8_t kV24Encrypted = 0x04;
inline constexpr uint8_t kV24Unsynchronised = 0x02;
inline constexpr uint8_t kV24DataLength = 0x01;
inline constexpr uint8_t kV24FormatFlags =
    kV24Grouped | kV24Compressed | kV24Encrypted | kV24Unsynchronised | kV24DataLength;

// Method symbols below 0x80 and above 0xF0 are reserved.
constexpr bool isMethodSymbol(uint8_t symbol) {
  return symbol >= 0x80 && symbol <= 0xF0;
}

// How an encrypted frame was stored. Nothing here can decrypt it, so it is carried as it was read
// and written back encrypted.
struct Encryption {
  uint8_t method = 0;
  std::optional<uint8_t> group;
  bool compressed = false;
  uint32_t dataLength = 0;  // the size of the frame once decrypted and decompressed
  bool operator==(const Encryption&) const = default;
};

// One frame as read from a tag, its format flags undone.
struct Frame {
  Frame(std::string frameId, uint8_t version) : id(std::move(frameId)), idVersion(version) {}

  std::string id;     // as stored: three characters when idVersion is 2
  uint8_t idVersion;  // the version the id belongs to (a 2.3 tag may hold 2.2 ids)
  std::optional<Encryption> encryption;  // set when the body is still encrypted

  // The body without unsynchronisation or compression. A body stored plainly is a view of the
  // bytes the frame was read from, valid while they are; an undone one is the frame's own.
  std::span<const uint8_t> body() const { return owned_ ? std::span<const uint8_t>(*owned_) : view_; }
  void setBody(std::span<const uint8_t> view) {
    view_ = view;
    owned_.reset();
  }
  void setBody(std::vector<uint8_t> bytes) { owned_ = std::move(bytes); }
  std::vector<uint8_t> takeBody() && {
    if (owned_) return std::move(*owned_);
    return {view_.begin(), view_.end()};
  }

 private:
  std::span<const uint8_t> view_;
  std::optional<std::vector<uint8_t>> owned_;
};

}  // namespace tagsmith::id3v2
