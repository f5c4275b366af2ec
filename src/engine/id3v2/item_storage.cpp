/*
 * Turns the way a frame was stored into a few bytes kept with its item, and back again. The first
 * byte is the Storage letter; only an encrypted frame has more behind it. frameStorage and
 * storedAs must agree on the order and width of these fields.
 */
#include "engine/id3v2/item_storage.hpp"

#include "engine/base/byte_reader.hpp"
#include "engine/base/endian.hpp"

namespace tagsmith::id3v2 {

std::vector<uint8_t> userTextStorage() {
  return {uint8_t(Storage::UserText)};
}

std::vector<uint8_t> frameStorage(const std::optional<Encryption>& encryption) {
  if (!encryption) return {uint8_t(Storage::RawFrame)};
  // Nine bytes in all. The flag ahead of the group byte tells group 0 from no group.
  std::vector<uint8_t> data = {uint8_t(Storage::EncryptedFrame), encryption->method,
                               uint8_t(encryption->group ? 1 : 0), encryption->group.value_or(0),
                               uint8_t(encryption->compressed ? 1 : 0)};
  appendBe32(data, encryption->dataLength);
  return data;
}

std::optional<StoredAs> storedAs(std::span<const uint8_t> formatData) {
  ByteReader reader(formatData);
  auto storage = Storage(reader.u8());
  switch (storage) {
    case Storage::UserText:
    case Storage::RawFrame:
      if (!reader.ok() || !reader.atEnd()) return std::nullopt;
      return StoredAs{storage, std::nullopt};
    case Storage::EncryptedFrame: {
      Encryption encryption;
      encryption.method = reader.u8();
      bool grouped = reader.u8() != 0;
      uint8_t group = reader.u8();
      if (grouped) encryption.group = group;
      encryption.compressed = reader.u8() != 0;
      encryption.dataLength = reader.u32be();
      // Data that is too short or has bytes left over is rejected whole, never half used.
      if (!reader.ok() || !reader.atEnd()) return std::nullopt;
      return StoredAs{storage, encryption};
    }
    case Storage::CommentFrame:
      return std::nullopt;
  }
  // Reached when the first byte matches no Storage letter.
  return std::nullopt;
}

}  // namespace tagsmith::id3v2
