#pragma once

#include <optional>

#include "engine/model/tagged_file.hpp"
#include "engine/riff/chunk_walker.hpp"

namespace tagsmith::riff {

// Both spellings of the chunk holding a whole ID3v2 tag are read and replaced.
bool isId3Chunk(std::string_view id);

// The first ID3 chunk decoded, or none when there is none or it holds no frames.
EngineResult<std::optional<GenericTag>> readId3Chunk(Stream& stream, const ChunkForm& form);

// Replaces every ID3 chunk by one holding the encoded tag (appended when there was none), or
// removes them when the tag gives no frames.
EngineResult<void> saveId3Chunk(Stream& stream, const ChunkForm& form, ChunkOrder order,
                                const GenericTag& tag, const WriteSettings& settings);

// The indices of the chunks with these ids, in file order.
template <class Predicate>
std::vector<size_t> chunkIndices(const ChunkForm& form, Predicate matches) {
  std::vector<size_t> indices;
  for (size_t i = 0; i < form.chunks.size(); ++i) {
    if (matches(form.chunks[i])) indices.push_back(i);
  }
  return indices;
}

}  // namespace tagsmith::riff
