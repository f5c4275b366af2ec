#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

// The byte-vector basics every builder in the tests uses.
namespace tagsmith::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes str(std::string_view text) {
  return Bytes(text.begin(), text.end());
}
inline Bytes bytesOf(std::string_view text) {
  return str(text);
}

inline void append(Bytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}
inline void append(Bytes& out, const Bytes& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// A copy of the first length bytes. A truncation case parses the copy, not a view into the whole
// buffer, so a read past the cut leaves the allocation and the address sanitizer sees it.
inline Bytes cut(const Bytes& bytes, size_t length) {
  return Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(length));
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) append(out, part);
  return out;
}

}  // namespace tagsmith::testing
