/*
 * Converts between AIFF text chunks and the items of a GenericTag. Decoding takes one chunk at a
 * time and adds to the tag passed in, so a caller can feed it chunk after chunk; encoding returns
 * one run of complete chunks. COMT is read but not written: comments go out as ANNO.
 */
#include "engine/riff/aiff_text.hpp"

#include <algorithm>
#include <array>

#include "engine/base/byte_reader.hpp"
#include "engine/model/item_keys.hpp"
#include "engine/riff/chunk_text.hpp"
#include "engine/riff/chunk_walker.hpp"

namespace tagsmith::riff {
namespace {

constexpr std::array<std::string_view, 4> kTextChunkIds = {"NAME", "AUTH", "ANNO", "COMT"};

void pushText(GenericTag& tag, std::string_view id, std::span<const uint8_t> bytes) {
  tag.push(chunkTextItem(itemIdOf(TagFormat::AiffText, id), bytes));
}

void appendText(std::vector<uint8_t>& out, std::string_view id, const TagItem& item) {
  // No NUL is added to new text, since the chunk size already marks its end.
  appendChunk(out, id, chunkTextBytes(item, false), ChunkOrder::Big);
}

}  // namespace

bool isAiffTextChunk(std::string_view id) {
  return std::find(kTextChunkIds.begin(), kTextChunkIds.end(), id) != kTextChunkIds.end();
}

void decodeAiffText(std::string_view id, std::span<const uint8_t> content, GenericTag& tag) {
  if (id != "COMT") {
    pushText(tag, id, content);
    return;
  }
  // A damaged comment list gives the comments that are whole.
  ByteReader reader(content);
  uint16_t count = reader.u16be();
  for (uint16_t i = 0; i < count && reader.ok(); ++i) {
    reader.skip(4 + 2);  // time stamp and marker id
    uint16_t length = reader.u16be();
    auto text = reader.bytes(length);
    if (!reader.ok()) break;
    // The pad byte is not counted in length: a 5-byte text takes 6 bytes, and without the skip the
    // next entry would be read one byte early.
    if (length % 2 != 0 && reader.remaining() > 0) reader.skip(1);
    pushText(tag, id, text);
  }
}

std::vector<uint8_t> encodeAiffText(const GenericTag& tag) {
  std::vector<uint8_t> out;
  if (const TagItem* title = tag.find(ItemId::Title)) appendText(out, "NAME", *title);
  if (const TagItem* artist = tag.find(ItemId::Artist)) appendText(out, "AUTH", *artist);
  for (const TagItem& item : tag.items()) {
    if (item.key.is(ItemId::Comment) && item.isText()) appendText(out, "ANNO", item);
  }
  return out;
}

}  // namespace tagsmith::riff
