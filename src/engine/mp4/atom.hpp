#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/base/error.hpp"
#include "engine/io/stream.hpp"

namespace tagsmith::mp4 {

inline constexpr uint64_t kHeaderSize = 8;
inline constexpr uint64_t kLongHeaderSize = 16;
inline constexpr uint64_t kMaxShortSize = 0xFFFFFFFF;

// One atom's place: where its header starts, how long the header is (16 with a 64-bit size) and
// the whole length. Offsets are absolute in the stream or buffer the atom was found in.
struct Atom {
  std::array<uint8_t, 4> name{};
  uint64_t offset = 0;
  uint64_t headerSize = kHeaderSize;
  uint64_t size = 0;

  uint64_t contentOffset() const { return offset + headerSize; }
  uint64_t contentSize() const { return size - headerSize; }
  uint64_t end() const { return offset + size; }
  bool is(std::string_view fourcc) const;
};

// The atoms directly inside a container. A container may close with fewer than 8 zero bytes
// (QuickTime ends user data with a 32-bit zero); those are left after childrenEnd.
struct Children {
  std::vector<Atom> atoms;
  uint64_t childrenEnd = 0;

  const Atom* find(std::string_view fourcc) const;
};

// Whether the walker checks names: the structural atoms must have printable names (ASCII or the
// '©' byte 0xA9); the names of ilst items are the items' keys and are never checked.
enum class Names : uint8_t { Checked, Unchecked };

// The children of bytes[begin, end). Every child lies inside the range: a size below 8 (0
// included), a child running past its parent, a truncated 64-bit size and a misnamed structural
// atom each fail.
EngineResult<Children> walkChildren(std::span<const uint8_t> bytes, uint64_t begin, uint64_t end,
                                    Names names);

// The children of an atom held in bytes (the walk above over its content).
EngineResult<Children> childrenOf(std::span<const uint8_t> bytes, const Atom& atom,
                                  Names names = Names::Checked);

// The children of the atom reached from `start` through a path of names (the first child of each
// name), or none when an atom of the path is missing.
EngineResult<std::optional<Children>> childrenAt(std::span<const uint8_t> bytes, const Atom& start,
                                                 std::initializer_list<std::string_view> path);

// The top-level atoms of the stream, from the headers alone (the media data is never read). The
// last one may give its size as 0, running to the end of the stream. The walk ends at bytes that
// do not form an atom that fits in the stream (a size below 8, one past the end, a name that is
// not printable, fewer than 8 bytes): those and everything after them are the file's trailing
// bytes, after the last atom returned; only an I/O error fails.
EngineResult<std::vector<Atom>> walkTopLevel(Stream& stream);

// Appends a complete atom with a 32-bit size; content too long for it fails with TooMuchData.
EngineResult<void> appendAtom(std::vector<uint8_t>& out, std::string_view fourcc,
                              std::span<const uint8_t> content);
// Starts an atom with a 32-bit size at the end of out and returns where it starts; its content is
// then appended to out, and closeAtom fills in its size.
size_t openAtom(std::vector<uint8_t>& out, std::string_view fourcc);
// Fails with TooMuchData when the atom begun at start has grown too long for its size.
EngineResult<void> closeAtom(std::vector<uint8_t>& out, size_t start);
// Appends a "free" atom of the given payload, the room of later edits.
void appendFreeAtom(std::vector<uint8_t>& out, uint64_t payload);

// Rewrites the size field of an atom whose length changed (kept in its 32- or 64-bit form).
EngineResult<void> storeSize(std::span<uint8_t> bytes, const Atom& atom, uint64_t newSize);

}  // namespace tagsmith::mp4
