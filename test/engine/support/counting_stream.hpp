#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "engine/io/stream.hpp"

namespace tagsmith::testing {

// Forwards to another stream, counting the bytes read through it and the ranges replaced in it.
// Reads can be made to fail after a number of calls, to check that I/O errors propagate.
class CountingStream final : public Stream {
 public:
  explicit CountingStream(Stream& inner) : inner_(inner) {}

  EngineResult<size_t> read(std::span<uint8_t> out) override {
    if (failReadsAfter_ && readCalls_ >= *failReadsAfter_) return fail(EngineError::io(5));
    ++readCalls_;
    auto got = inner_.read(out);
    if (got) bytesRead_ += *got;
    return got;
  }
  EngineResult<void> write(std::span<const uint8_t> bytes) override { return inner_.write(bytes); }
  EngineResult<void> seek(uint64_t position) override { return inner_.seek(position); }
  uint64_t tell() const override { return inner_.tell(); }
  EngineResult<uint64_t> length() override { return inner_.length(); }
  EngineResult<void> replace(uint64_t offset, uint64_t oldLength,
                             std::span<const uint8_t> newBytes) override {
    ++replaces_;
    return inner_.replace(offset, oldLength, newBytes);
  }
  EngineResult<void> replaceWith(uint64_t offset, uint64_t oldLength,
                                 std::vector<uint8_t>&& newBytes) override {
    ++replaces_;
    return inner_.replaceWith(offset, oldLength, std::move(newBytes));
  }
  void rewritingContent() override { inner_.rewritingContent(); }

  uint64_t bytesRead() const { return bytesRead_; }
  size_t replaces() const { return replaces_; }
  size_t readCalls() const { return readCalls_; }
  void failReadsAfter(size_t calls) { failReadsAfter_ = calls; }

 private:
  Stream& inner_;
  uint64_t bytesRead_ = 0;
  size_t replaces_ = 0;
  size_t readCalls_ = 0;
  std::optional<size_t> failReadsAfter_;
};

}  // namespace tagsmith::testing
