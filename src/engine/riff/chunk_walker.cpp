#include "engine/riff/chunk_walker.hpp"

#include <algorithm>
#include <array>

#include "engine/base/byte_reader.hpp"
#include "engine/base/endian.hpp"
#include "engine/io/save.hpp"

namespace tagsmith::riff {
namespace {

uint32_t readSize(ByteReader& reader, ChunkOrder order) {
  return order == ChunkOrder::Little ? reader.u32le() : reader.u32be();
}

void appendSize(std::vector<uint8_t>& out, uint32_t size, ChunkOrder order) {
  if (order == ChunkOrder::Little) {
    appendLe32(out, size);
  } else {
    appendBe32(out, size);
  }
}

// Chunk ids are four printable ASCII characters; past the declared form this tells chunks that
// were left out of the form size from junk appended to the file.
bool looksLikeChunkId(std::string_view id) {
  return std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

}  // namespace

const Chunk* ChunkForm::find(std::string_view id) const {
  auto it = std::find_if(chunks.begin(), chunks.end(),
                         [id](const Chunk& chunk) { return chunk.id == id; });
  return it == chunks.end() ? nullptr : &*it;
}

EngineResult<std::optional<ChunkForm>> walkChunks(Stream& stream, ChunkOrder order) {
  TRY_ASSIGN(uint64_t length, stream.length());
  if (length < kFormHeaderSize) return std::optional<ChunkForm>();
  std::array<uint8_t, kFormHeaderSize> header{};
  TRY(stream.readExactAt(0, header));
  ByteReader reader(header);
  ChunkForm form;
  form.magic = std::string(reader.text(4));
  form.declaredSize = readSize(reader, order);
  form.formType = std::string(reader.text(4));
  uint64_t declaredEnd = uint64_t(form.declaredSize) + 8;

  uint64_t position = kFormHeaderSize;
  while (length - position >= kChunkHeaderSize) {
    std::array<uint8_t, kChunkHeaderSize> bytes{};
    TRY(stream.readExactAt(position, bytes));
    ByteReader chunkReader(bytes);
    Chunk chunk;
    chunk.id = std::string(chunkReader.text(4));
    chunk.declared = readSize(chunkReader, order);
    chunk.offset = position;
    uint64_t contentEnd = chunk.dataOffset() + chunk.declared;
    if (position >= declaredEnd && (!looksLikeChunkId(chunk.id) || contentEnd > length)) break;
    chunk.truncated = contentEnd > length;
    chunk.size = std::min<uint64_t>(chunk.declared, length - chunk.dataOffset());
    chunk.end = std::min<uint64_t>(contentEnd + (chunk.declared & 1), length);
    position = chunk.end;
    form.chunks.push_back(std::move(chunk));
    if (form.chunks.back().truncated) break;
  }
  form.end = form.chunks.empty() ? kFormHeaderSize : form.chunks.back().end;
  return std::optional<ChunkForm>(std::move(form));
}

void appendChunk(std::vector<uint8_t>& out, std::string_view id, std::span<const uint8_t> content,
                 ChunkOrder order) {
  out.insert(out.end(), id.begin(), id.end());
  appendSize(out, uint32_t(content.size()), order);
  out.insert(out.end(), content.begin(), content.end());
  if (content.size() % 2 != 0) out.push_back(0);
}

EngineResult<void> replaceChunks(Stream& stream, const ChunkForm& form, ChunkOrder order,
                                 const std::vector<size_t>& indices,
                                 std::span<const uint8_t> newBytes) {
  if (indices.empty() && newBytes.empty()) return {};

  std::vector<uint8_t> region;
  uint64_t regionStart = form.end;
  uint64_t regionEnd = form.end;
  if (indices.empty()) {
    if (!form.chunks.empty()) {
      const Chunk& last = form.chunks.back();
      // The new chunk would become part of a chunk whose size runs past the end of the file.
      if (last.truncated) return fail(EngineError::sizeMismatch());
      // An odd last chunk may lack its pad byte at the very end of the file.
      if (last.end < last.dataOffset() + last.size + (last.size & 1)) region.push_back(0);
    }
    region.insert(region.end(), newBytes.begin(), newBytes.end());
  } else {
    regionStart = form.chunks[indices.front()].offset;
    regionEnd = form.chunks[indices.back()].end;
    region.assign(newBytes.begin(), newBytes.end());
  }
  // The chunks kept between the replaced ones, which the region carries along.
  std::vector<const Chunk*> kept;
  uint64_t keptBytes = 0;
  for (size_t i = 1; i < indices.size(); ++i) {
    for (size_t k = indices[i - 1] + 1; k < indices[i]; ++k) {
      kept.push_back(&form.chunks[k]);
      keptBytes += form.chunks[k].end - form.chunks[k].offset;
    }
  }
  uint64_t removed = regionEnd - regionStart - keptBytes;
  uint64_t newEnd = form.end - removed + (indices.empty() ? region.size() : newBytes.size());
  if (newEnd - 8 > UINT32_MAX) return fail(EngineError::tooMuchData());

  if (keptBytes <= kShiftBlockSize) {
    // One edit, so the tail after the last replaced chunk moves once.
    for (const Chunk* chunk : kept) {
      TRY_ASSIGN(std::vector<uint8_t> bytes,
                 stream.readVectorAt(chunk->offset, chunk->end - chunk->offset));
      region.insert(region.end(), bytes.begin(), bytes.end());
    }
    TRY(replaceRange(stream, regionStart, regionEnd - regionStart, region));
  } else {
    // Chunks too large to carry through memory (the audio itself) stay where they are; each
    // replaced range is edited on its own, from the back so the earlier ones keep their offsets.
    for (size_t i = indices.size(); i-- > 1;) {
      const Chunk& chunk = form.chunks[indices[i]];
      TRY(replaceRange(stream, chunk.offset, chunk.end - chunk.offset, {}));
    }
    const Chunk& first = form.chunks[indices.front()];
    TRY(replaceRange(stream, first.offset, first.end - first.offset, newBytes));
  }

  // The form is the parent of every chunk: its size follows the chunk list.
  std::vector<uint8_t> size;
  appendSize(size, uint32_t(newEnd - 8), order);
  TRY(stream.seek(4));
  return stream.write(size);
}

}  // namespace tagsmith::riff
