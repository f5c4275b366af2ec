#pragma once

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "engine/io/stream.hpp"

namespace tagsmith::testing {

// Forwards to another stream (an overlay a save edits) and counts the calls that change it. The
// Nth of them can be made to fail with ENOSPC, changing nothing, as a full disk would.
class FailingStream final : public Stream {
 public:
  explicit FailingStream(Stream& inner, std::optional<size_t> failAt = std::nullopt)
      : inner_(inner), failAt_(failAt) {}

  EngineResult<size_t> read(std::span<uint8_t> out) override { return inner_.read(out); }
  EngineResult<void> write(std::span<const uint8_t> bytes) override {
    TRY(change());
    return inner_.write(bytes);
  }
  EngineResult<void> seek(uint64_t position) override { return inner_.seek(position); }
  uint64_t tell() const override { return inner_.tell(); }
  EngineResult<uint64_t> length() override { return inner_.length(); }
  EngineResult<void> replace(uint64_t offset, uint64_t oldLength,
                             std::span<const uint8_t> newBytes) override {
    TRY(change());
    return inner_.replace(offset, oldLength, newBytes);
  }
  EngineResult<void> replaceWith(uint64_t offset, uint64_t oldLength,
                                 std::vector<uint8_t>&& newBytes) override {
    TRY(change());
    return inner_.replaceWith(offset, oldLength, std::move(newBytes));
  }
  void rewritingContent() override { inner_.rewritingContent(); }

  // Changes attempted so far, the failing one included.
  size_t changes() const { return changes_; }
  bool failed() const { return failed_; }

 private:
  EngineResult<void> change() {
    ++changes_;
    if (failAt_ && changes_ == *failAt_) {
      failed_ = true;
      return fail(EngineError::io(ENOSPC));
    }
    return {};
  }

  Stream& inner_;
  std::optional<size_t> failAt_;
  size_t changes_ = 0;
  bool failed_ = false;
};

}  // namespace tagsmith::testing
