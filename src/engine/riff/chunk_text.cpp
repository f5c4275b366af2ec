/*
 * Turns the bytes of a text chunk into a tag item and back, keeping the raw bytes in the item's
 * formatData beside the decoded text.
 */
#include "engine/riff/chunk_text.hpp"

#include "engine/base/byte_reader.hpp"
#include "engine/model/text_encoding.hpp"

namespace tagsmith::riff {

std::string chunkText(std::span<const uint8_t> bytes) {
  size_t length = bytes.size();
  while (length > 0 && bytes[length - 1] == 0) --length;
  auto text = bytes.first(length);
  // UTF-8 is tried first because Latin-1 accepts any byte: C3 A9 is kept as one letter, while a
  // lone E9 fails the check and is converted.
  if (validateUtf8(text)) return std::string(asText(text));
  return latin1ToUtf8(text);
}

TagItem chunkTextItem(ItemKey key, std::span<const uint8_t> bytes) {
  TagItem item = TagItem::makeText(std::move(key), chunkText(bytes));
  item.formatData.assign(bytes.begin(), bytes.end());
  return item;
}

std::vector<uint8_t> chunkTextBytes(const TagItem& item, bool nulTerminated) {
  // Decoding the kept bytes again shows whether the text was edited; if not, they are returned
  // whatever nulTerminated says.
  if (!item.formatData.empty() && chunkText(item.formatData) == item.text) return item.formatData;
  std::vector<uint8_t> bytes(item.text.begin(), item.text.end());
  if (nulTerminated) bytes.push_back(0);
  return bytes;
}

}  // namespace tagsmith::riff
