/*
 * Reads and writes an ID3v2 tag stored as a chunk, leaving the tag's own layout to id3v2 and the
 * moving of file data to replaceChunks.
 */
#include "engine/riff/id3_chunk.hpp"

#include "engine/id3v2/id3v2.hpp"

namespace tagsmith::riff {

bool isId3Chunk(std::string_view id) {
  return id == "ID3 " || id == "id3 ";
}

EngineResult<std::optional<GenericTag>> readId3Chunk(Stream& stream, const ChunkForm& form) {
  for (const Chunk& chunk : form.chunks) {
    if (!isId3Chunk(chunk.id)) continue;
    TRY_ASSIGN(GenericTag tag, id3v2::readTag(stream, chunk.dataOffset(), chunk.size));
    // An empty first ID3 chunk ends the search; later ones are not tried.
    if (tag.empty()) break;
    return std::optional<GenericTag>(std::move(tag));
  }
  return std::optional<GenericTag>();
}

EngineResult<void> saveId3Chunk(Stream& stream, const ChunkForm& form, ChunkOrder order,
                                const GenericTag& tag, const WriteSettings& settings) {
  auto indices = chunkIndices(form, [](const Chunk& c) { return isId3Chunk(c.id); });
  // Encoding comes before any write, so a tag that cannot be encoded leaves the stream's content
  // as it was.
  TRY_ASSIGN(std::vector<uint8_t> encoded, id3v2::encode(tag, settings));
  std::vector<uint8_t> chunk;
  if (!encoded.empty()) {
    appendChunk(chunk, settings.upperCaseId3ChunkId ? "ID3 " : "id3 ", encoded, order);
  }
  return replaceChunks(stream, form, order, indices, chunk);
}

}  // namespace tagsmith::riff
