#include "engine/vorbis/vorbis_comments.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/ascii.hpp"
#include "engine/base/byte_reader.hpp"
#include "engine/base/endian.hpp"
#include "engine/io/byte_blocks.hpp"
#include "engine/model/item_keys.hpp"
#include "engine/model/picture_block.hpp"
#include "engine/model/text_encoding.hpp"
#include "engine/vorbis/base64.hpp"

namespace tagsmith::vorbis {
namespace {

constexpr std::string_view kPictureField = "METADATA_BLOCK_PICTURE";
constexpr std::string_view kLegacyCoverField = "COVERART";

// Marks in TagItem::formatData for the encoder-software item, so that a save gives back the
// vendor string it was read with: the item came from the vendor string (it is not a field), or
// it is an ENCODER field and the vendor string follows the mark.
constexpr uint8_t kFromVendor = 1;
constexpr uint8_t kVendorFollows = 2;

// A legacy COVERART field carries bare image bytes; its MIME type is told by their first bytes.
struct CoverSignature {
  std::string_view magic;
  MimeKind kind;
};
constexpr std::array<CoverSignature, 7> kCoverSignatures = {{
    {"BM", MimeKind::Bmp},
    {"GIF87a", MimeKind::Gif},
    {"GIF89a", MimeKind::Gif},
    {"\x89PNG\r\n\x1A\n", MimeKind::Png},
    {"\xFF\xD8", MimeKind::Jpeg},
    {std::string_view("MM\x00\x2A", 4), MimeKind::Tiff},
    {std::string_view("II\x2A\x00", 4), MimeKind::Tiff},
}};
constexpr size_t kMinCoverSize = 8;

// Vorbis comment field names end at '=' and must be printable ASCII without '~'.
bool isValidFieldName(std::string_view name) {
  for (char c : name) {
    if (uint8_t(c) < 0x20 || uint8_t(c) > 0x7D || c == '=') return false;
  }
  return true;
}

// Values are UTF-8 by the format; a writer that got that wrong most likely meant Latin-1.
std::string textOf(std::span<const uint8_t> bytes) {
  auto text = utf8FromBytes(bytes);
  return text ? std::move(*text) : latin1ToUtf8(bytes);
}

std::optional<Picture> legacyCover(std::string_view value) {
  auto data = base64Decode(value);
  if (!data || data->size() < kMinCoverSize) return std::nullopt;
  Picture picture;
  picture.mime = MimeType::other("image/");
  for (const CoverSignature& signature : kCoverSignatures) {
    if (asText(std::span<const uint8_t>(*data).first(signature.magic.size())) == signature.magic) {
      picture.mime = MimeType::known(signature.kind);
      break;
    }
  }
  picture.data = std::move(*data);
  return picture;
}

// How much of a picture block is decoded to find its head: MIME types and descriptions are short.
constexpr size_t kHeadPrefix = 512;

std::optional<Picture> wholeBlockPicture(std::string_view value) {
  auto block = base64Decode(value);
  if (!block) return std::nullopt;
  auto picture = decodePictureBlock(*block);
  if (!picture) return std::nullopt;
  return std::move(*picture);
}

// The image data is decoded straight into the picture; only the head goes through a buffer.
std::optional<Picture> blockPicture(std::string_view value) {
  auto base64 = Base64Text::of(value);
  if (!base64) return std::nullopt;
  std::array<uint8_t, kHeadPrefix> buffer{};
  std::span<uint8_t> prefix = std::span(buffer).first(std::min(kHeadPrefix, base64->size()));
  if (!base64->decode(0, prefix)) return std::nullopt;
  auto head = decodePictureBlockHead(prefix);
  if (!head) {
    if (prefix.size() < base64->size()) return wholeBlockPicture(value);
    return std::nullopt;
  }
  if (head->dataSize > base64->size() - head->dataOffset) return std::nullopt;
  // Decoded whole, or dropped.
  std::vector<uint8_t> data = byte_blocks::forOverwrite(head->dataSize);
  if (!base64->decode(head->dataOffset, data) ||
      !base64->validFrom(head->dataOffset + head->dataSize)) {
    return std::nullopt;
  }
  auto picture = pictureOf(*head, std::move(data));
  if (!picture) return std::nullopt;
  return std::move(*picture);
}

// "TRACKNUMBER=5/9" and "DISCNUMBER=1/2" hold the total too; each is read as two fields.
void pushNumberPair(GenericTag& tag, ItemId numberId, ItemId totalId, std::string value) {
  size_t slash = value.find('/');
  std::string_view number = std::string_view(value).substr(0, slash);
  if (slash == std::string::npos || !isAsciiDigits(number)) {
    tag.push(TagItem::makeText(ItemKey::known(numberId), std::move(value)));
    return;
  }
  std::string_view total = std::string_view(value).substr(slash + 1);
  tag.push(TagItem::makeText(ItemKey::known(numberId), std::string(number)));
  if (isAsciiDigits(total)) {
    tag.push(TagItem::makeText(ItemKey::known(totalId), std::string(total)));
  }
}

// The vendor string, the field count and every field length are 32-bit fields.
EngineResult<void> appendString(std::vector<uint8_t>& out, std::string_view text) {
  if (text.size() > UINT32_MAX) return fail(EngineError::tooMuchData());
  appendLe32(out, uint32_t(text.size()));
  out.insert(out.end(), text.begin(), text.end());
  return {};
}

EngineResult<void> appendField(std::vector<uint8_t>& out, std::string_view name,
                               std::string_view value) {
  uint64_t length = uint64_t(name.size()) + 1 + value.size();
  if (length > UINT32_MAX) return fail(EngineError::tooMuchData());
  appendLe32(out, uint32_t(length));
  out.insert(out.end(), name.begin(), name.end());
  out.push_back('=');
  out.insert(out.end(), value.begin(), value.end());
  return {};
}

std::optional<std::string_view> fieldNameOf(const TagItem& item) {
  if (item.key.id) return storageKeyOf(*item.key.id, TagFormat::VorbisComments);
  if (!isValidFieldName(item.key.custom)) return std::nullopt;
  return std::string_view(item.key.custom);
}

}  // namespace

EngineResult<GenericTag> decode(std::span<const uint8_t> body) {
  ByteReader reader(body);
  std::string vendor = textOf(reader.bytes(reader.u32le()));
  uint32_t count = reader.u32le();
  if (!reader.ok()) return fail(EngineError::sizeMismatch());

  GenericTag tag(TagFormat::VorbisComments);
  for (uint32_t i = 0; i < count; ++i) {
    std::string_view field = reader.text(reader.u32le());
    if (!reader.ok()) return fail(EngineError::sizeMismatch());
    size_t equals = field.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view name = field.substr(0, equals);
    if (!isValidFieldName(name)) continue;
    std::string_view rawValue = field.substr(equals + 1);

    if (equalsIgnoreAsciiCase(name, kPictureField)) {
      if (auto picture = blockPicture(rawValue)) tag.pictures().push_back(std::move(*picture));
      continue;
    }
    if (equalsIgnoreAsciiCase(name, kLegacyCoverField)) {
      if (auto picture = legacyCover(rawValue)) tag.pictures().push_back(std::move(*picture));
      continue;
    }
    std::string value = textOf(asBytes(rawValue));
    ItemKey key = itemIdOf(TagFormat::VorbisComments, name);
    if (key.is(ItemId::TrackNumber)) {
      pushNumberPair(tag, ItemId::TrackNumber, ItemId::TrackTotal, std::move(value));
    } else if (key.is(ItemId::DiscNumber)) {
      pushNumberPair(tag, ItemId::DiscNumber, ItemId::DiscTotal, std::move(value));
    } else {
      tag.push(TagItem::makeText(std::move(key), std::move(value)));
    }
  }

  auto& items = tag.items();
  auto encoder = std::find_if(items.begin(), items.end(), [](const TagItem& item) {
    return item.key.is(ItemId::EncoderSoftware);
  });
  if (encoder != items.end()) {
    encoder->formatData = {kVendorFollows};
    encoder->formatData.insert(encoder->formatData.end(), vendor.begin(), vendor.end());
  } else if (!vendor.empty()) {
    TagItem item = TagItem::makeText(ItemKey::known(ItemId::EncoderSoftware), std::move(vendor));
    item.formatData = {kFromVendor};
    items.insert(items.begin(), std::move(item));
  }
  return tag;
}

EngineResult<std::vector<uint8_t>> encode(const GenericTag& tag, PictureFields pictures) {
  std::string_view vendor;
  const TagItem* vendorItem = nullptr;
  if (const TagItem* encoder = tag.find(ItemId::EncoderSoftware)) {
    const auto& mark = encoder->formatData;
    if (!mark.empty() && mark[0] == kVendorFollows) {
      vendor = asText(std::span<const uint8_t>(mark).subspan(1));
    } else {
      vendor = encoder->text;
      if (!mark.empty() && mark[0] == kFromVendor) vendorItem = encoder;
    }
  }

  // The fields go straight behind the vendor string and the count, filled in once known.
  std::vector<uint8_t> out;
  out.reserve(8 + vendor.size());
  TRY(appendString(out, vendor));
  const size_t countAt = out.size();
  appendLe32(out, 0);
  uint64_t count = 0;
  for (const TagItem& item : tag.items()) {
    if (&item == vendorItem || item.kind == ValueKind::Binary) continue;
    auto name = fieldNameOf(item);
    if (!name) continue;
    TRY(appendField(out, *name, item.text));
    ++count;
  }
  if (pictures == PictureFields::Write) {
    for (const Picture& picture : tag.pictures()) {
      TRY_ASSIGN(std::vector<uint8_t> block, encodePictureBlock(picture));
      TRY(appendField(out, kPictureField, base64Encode(block)));
      ++count;
    }
  }
  if (count > UINT32_MAX) return fail(EngineError::tooMuchData());
  storeLe32(std::span<uint8_t, 4>(out.data() + countAt, 4), uint32_t(count));
  return out;
}

}  // namespace tagsmith::vorbis
