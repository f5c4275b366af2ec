#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/base/error.hpp"
#include "engine/id3v2/id3v2.hpp"

namespace tagsmith::id3v2 {

inline constexpr uint8_t kTagUnsynchronised = 0x80;
inline constexpr uint8_t kTagExtendedHeader = 0x40;  // versions 2.3 and 2.4
inline constexpr uint8_t kV22TagCompressed = 0x40;

// The frame list of a tag body, with tag-level unsynchronisation undone and the extended header
// skipped. It views either the caller's body or bytes of its own.
class FrameArea {
 public:
  static EngineResult<FrameArea> of(const Header& header, std::span<const uint8_t> body);

  std::span<const uint8_t> bytes() const {
    return (ownsBytes_ ? std::span<const uint8_t>(owned_) : source_).subspan(offset_);
  }

 private:
  FrameArea() = default;
  std::span<const uint8_t> source_;
  std::vector<uint8_t> owned_;
  bool ownsBytes_ = false;
  size_t offset_ = 0;
};

}  // namespace tagsmith::id3v2
