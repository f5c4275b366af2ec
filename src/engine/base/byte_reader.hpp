#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/base/endian.hpp"

namespace tagsmith {

// A bounds-checked cursor over bytes with a sticky error: once a read runs past the end, it and
// every later read return zero or an empty span without moving, so a run of header fields can be
// read in a straight line and checked once with ok().
class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}

  bool ok() const { return !failed_; }
  size_t position() const { return pos_; }
  size_t remaining() const { return failed_ ? 0 : data_.size() - pos_; }
  bool atEnd() const { return remaining() == 0; }
  std::span<const uint8_t> data() const { return data_; }

  std::span<const uint8_t> bytes(size_t count) {
    if (failed_ || count > data_.size() - pos_) {
      failed_ = true;
      return {};
    }
    auto out = data_.subspan(pos_, count);
    pos_ += count;
    return out;
  }
  std::span<const uint8_t> rest() { return bytes(remaining()); }
  void skip(size_t count) { (void)bytes(count); }
  // Moves to an absolute offset within the data; past the end fails.
  void seek(size_t offset) {
    if (failed_ || offset > data_.size()) {
      failed_ = true;
      return;
    }
    pos_ = offset;
  }
  std::string_view text(size_t count) {
    auto b = bytes(count);
    return {reinterpret_cast<const char*>(b.data()), b.size()};
  }
  // True, and consumed, when the next bytes equal the magic; otherwise nothing moves.
  bool consumeIf(std::string_view magic) {
    if (failed_ || magic.size() > data_.size() - pos_) return false;
    if (std::string_view(reinterpret_cast<const char*>(data_.data() + pos_), magic.size()) !=
        magic) {
      return false;
    }
    pos_ += magic.size();
    return true;
  }

  uint8_t u8() {
    auto b = bytes(1);
    return b.empty() ? 0 : b[0];
  }
  uint16_t u16be() { return fixed<2>(loadBe16); }
  uint32_t u24be() { return fixed<3>(loadBe24); }
  uint32_t u32be() { return fixed<4>(loadBe32); }
  uint64_t u64be() { return fixed<8>(loadBe64); }
  uint16_t u16le() { return fixed<2>(loadLe16); }
  uint32_t u24le() { return fixed<3>(loadLe24); }
  uint32_t u32le() { return fixed<4>(loadLe32); }
  uint64_t u64le() { return fixed<8>(loadLe64); }
  uint32_t synchsafe32() { return fixed<4>(loadSynchsafe32); }

 private:
  template <size_t N, class T>
  T fixed(T (*load)(std::span<const uint8_t, N>)) {
    auto b = bytes(N);
    if (b.size() != N) return 0;
    return load(b.template first<N>());
  }

  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  bool failed_ = false;
};

inline std::span<const uint8_t> asBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}
inline std::string_view asText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace tagsmith
