#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.hpp"
#include "engine/io/stream.hpp"

namespace tagsmith::riff {

// RIFF (WAV) stores its sizes little-endian, IFF (AIFF) big-endian; the layout is otherwise the
// same: a 12-byte form header, then chunks of id, size and content, each padded to an even length.
enum class ChunkOrder : uint8_t { Little, Big };

inline constexpr size_t kChunkHeaderSize = 8;
inline constexpr size_t kFormHeaderSize = 12;

struct Chunk {
  std::string id;
  uint64_t offset = 0;    // of the chunk header
  uint32_t declared = 0;  // the size field
  uint64_t size = 0;      // the content size, cut at the end of the file
  uint64_t dataOffset() const { return offset + kChunkHeaderSize; }
  // Header, content and the pad byte, as far as the file holds them.
  uint64_t end = 0;
  // The size field runs past the end of the file.
  bool truncated = false;
};

struct ChunkForm {
  std::string magic;  // "RIFF" or "FORM"
  uint32_t declaredSize = 0;
  std::string formType;  // "WAVE", "AIFF", "AIFC"
  std::vector<Chunk> chunks;
  // Where the chunk list ends: after the last chunk, or at the form header without chunks.
  uint64_t end = kFormHeaderSize;

  const Chunk* find(std::string_view id) const;
};

// Reads the form header and the chunk headers (never their content). A form size that disagrees
// with the file is tolerated: chunks are walked to the end of the file, but past the declared
// size only while they look like chunks, so trailing junk is left outside. A chunk whose size runs
// past the end of the file is cut there. Fewer than 12 bytes fail with "None" (the caller names
// the error).
EngineResult<std::optional<ChunkForm>> walkChunks(Stream& stream, ChunkOrder order);

// Appends a complete chunk: header, content and a pad byte when the content size is odd.
void appendChunk(std::vector<uint8_t>& out, std::string_view id, std::span<const uint8_t> content,
                 ChunkOrder order);

// Replaces the chunks at the given indices of the form (in file order) by newBytes: the first
// one's range takes the bytes and the others are removed; with no index the bytes are appended at
// the end of the chunk list. The form size is then written to match. Empty bytes only remove.
// The change is one replaced range (the chunks kept between the replaced ones are carried along),
// so the rest of the file moves once; only kept chunks larger than one shift block make it one
// range per replaced chunk.
EngineResult<void> replaceChunks(Stream& stream, const ChunkForm& form, ChunkOrder order,
                                 const std::vector<size_t>& indices,
                                 std::span<const uint8_t> newBytes);

}  // namespace tagsmith::riff
