#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/io/edit_overlay.hpp"
#include "engine/io/stream.hpp"

namespace tagsmith::testing {

// Bytes to save into as a save of a buffer does: the edits are laid over the original bytes in an
// EditOverlay, and the saved file is the overlay's content read out whole.
class SaveTarget {
 public:
  explicit SaveTarget(std::vector<uint8_t> bytes)
      : original_(std::move(bytes)),
        source_(original_),
        overlay_(EditOverlay::over(source_).value()) {}
  SaveTarget(const SaveTarget&) = delete;
  SaveTarget& operator=(const SaveTarget&) = delete;

  EditOverlay& stream() { return overlay_; }
  // Reads (of the saved content) take the target as the stream it is.
  operator EditOverlay&() { return overlay_; }  // NOLINT(google-explicit-constructor)
  // The content with the edits (nothing, and a failed test, when it cannot be read out).
  std::vector<uint8_t> bytes() {
    auto content = overlay_.materialize();
    EXPECT_TRUE(content) << content.error().text();
    return content ? std::move(content).value() : std::vector<uint8_t>();
  }

 private:
  const std::vector<uint8_t> original_;
  SpanStream source_;
  EditOverlay overlay_;
};

}  // namespace tagsmith::testing
