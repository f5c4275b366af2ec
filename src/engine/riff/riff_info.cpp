/*
 * Parses the content of a LIST chunk of type INFO into a GenericTag and builds such content again.
 * Both directions apply the same key check, so a key that decoding would reject is not written. A
 * bad key or size fails the whole decode instead of giving a partial tag.
 */
#include "engine/riff/riff_info.hpp"

#include <algorithm>

#include "engine/base/byte_reader.hpp"
#include "engine/model/item_keys.hpp"
#include "engine/riff/chunk_text.hpp"
#include "engine/riff/chunk_walker.hpp"
#include "engine/riff/messages.hpp"

namespace tagsmith::riff {
namespace {

bool validKey(std::string_view key) {
  return key.size() == 4 &&
         std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

}  // namespace

EngineResult<GenericTag> decodeInfo(std::span<const uint8_t> listContent) {
  ByteReader reader(listContent);
  if (!reader.consumeIf(kInfoListType)) {
    return fail(EngineError::fileDecoding(AudioFileType::Wav, message::kInvalidListSize));
  }
  GenericTag tag(TagFormat::RiffInfo);
  // Fewer bytes than a sub-chunk header at the end are slack some writers leave.
  while (reader.remaining() >= kChunkHeaderSize) {
    std::string_view key = reader.text(4);
    uint32_t size = reader.u32le();
    if (!validKey(key)) {
      return fail(EngineError::fileDecoding(AudioFileType::Wav, message::kInfoKeyCharacters));
    }
    if (size > reader.remaining()) {
      return fail(EngineError::fileDecoding(AudioFileType::Wav, message::kInfoValue));
    }
    auto value = reader.bytes(size);
    // The pad byte of the last sub-chunk is sometimes missing.
    if (size % 2 != 0 && reader.remaining() > 0) reader.skip(1);
    tag.push(chunkTextItem(itemIdOf(TagFormat::RiffInfo, key), value));
  }
  return tag;
}

EngineResult<std::vector<uint8_t>> encodeInfo(const GenericTag& tag) {
  std::vector<uint8_t> out(kInfoListType.begin(), kInfoListType.end());
  for (const TagItem& item : tag.items()) {
    if (!item.isText()) continue;
    std::string_view key;
    if (item.key.id) {
      auto stored = storageKeyOf(*item.key.id, TagFormat::RiffInfo);
      // An item whose id has no INFO key is left out without an error, whereas a custom key of the
      // wrong form fails the whole encode.
      if (!stored) continue;
      key = *stored;
    } else {
      key = item.key.custom;
    }
    if (!validKey(key)) {
      return fail(EngineError::fileEncoding(AudioFileType::Wav, message::kInfoKeyInvalid));
    }
    // New text gets a NUL that counts in the size: "Rock" is stored as 5 bytes plus a pad byte, 14
    // with the header.
    appendChunk(out, key, chunkTextBytes(item, true), ChunkOrder::Little);
  }
  // Only the list type is there, so no sub-chunk was added; saving then drops the LIST chunk
  // instead of storing an empty one.
  if (out.size() == kInfoListType.size()) out.clear();
  return out;
}

}  // namespace tagsmith::riff
