/*
 * Converts pictures to and from picture block bytes and finds an image's size, depth and palette
 * count by walking its JPEG or PNG structure. Decoding has two stages: decodePictureBlockHead
 * parses the fields as views into the block, then pictureOf interprets them and takes over the
 * data, so a caller may load the data separately. Encoding derives the properties from the image
 * bytes, and an unrecognised image simply gets zeros.
 */
#include "engine/model/picture_block.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/byte_reader.hpp"
#include "engine/io/byte_blocks.hpp"
#include "engine/model/text_encoding.hpp"

namespace tagsmith {
namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1A\n";

// JPEG markers that stand alone, without a length field.
bool isStandaloneMarker(uint8_t marker) {
  return marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7);
}

ImageProperties jpegProperties(std::span<const uint8_t> image) {
  ByteReader reader(image);
  // The caller has already matched the start-of-image marker, so the walk begins at the first
  // segment.
  reader.skip(2);
  while (reader.ok() && !reader.atEnd()) {
    if (reader.u8() != 0xFF) return {};
    uint8_t marker = reader.u8();
    // Any number of 0xFF fill bytes may precede a marker.
    while (reader.ok() && marker == 0xFF) marker = reader.u8();
    // Compressed data follows start of scan (0xDA) and has no segment lengths to walk, so the
    // search gives up if no frame header came before it.
    if (!reader.ok() || marker == 0xDA || marker == 0xD9) return {};
    if (isStandaloneMarker(marker)) continue;
    uint16_t length = reader.u16be();
    // The length counts its own two bytes: 17 means 15 bytes of payload. A value below 2 would
    // make the subtraction below go negative and turn into a huge size.
    if (!reader.ok() || length < 2) return {};
    ByteReader segment(reader.bytes(length - 2));
    if (!reader.ok()) return {};
    if (marker == 0xC0 || marker == 0xC2) {
      uint32_t precision = segment.u8();
      uint32_t height = segment.u16be();
      uint32_t width = segment.u16be();
      uint32_t components = segment.u8();
      if (!segment.ok()) return {};
      // Depth is bits per sample times components, so 8 bits and 3 components give 24.
      return {width, height, precision * components, 0};
    }
  }
  return {};
}

// Samples per pixel by PNG colour type; 0 for an undefined type.
constexpr uint32_t samplesPerPixel(uint8_t colourType) {
  constexpr uint32_t kSamples[] = {1, 0, 3, 1, 2, 0, 4};
  return colourType < std::size(kSamples) ? kSamples[colourType] : 0;
}

ImageProperties pngProperties(std::span<const uint8_t> image) {
  ByteReader reader(image);
  reader.skip(kPngSignature.size());
  uint32_t length = reader.u32be();
  // The IHDR fields take 13 bytes. A longer chunk is accepted, because the whole chunk is consumed
  // before the CRC is skipped.
  if (!reader.consumeIf("IHDR") || length < 13) return {};
  ByteReader header(reader.bytes(length));
  reader.skip(4);  // CRC
  uint32_t width = header.u32be();
  uint32_t height = header.u32be();
  uint32_t bitDepth = header.u8();
  uint8_t colourType = header.u8();
  if (!header.ok()) return {};
  ImageProperties props{width, height, bitDepth * samplesPerPixel(colourType), 0};
  // Only colour type 3 indexes a palette; a PLTE chunk in any other image is not counted.
  if (colourType != 3) return props;

  // The palette follows IHDR somewhere before the image data.
  while (reader.ok() && !reader.atEnd()) {
    uint32_t chunkLength = reader.u32be();
    std::string_view type = reader.text(4);
    if (!reader.ok() || type == "IDAT" || type == "IEND") break;
    if (type == "PLTE") {
      // Each palette entry is three bytes, so a 768-byte chunk holds 256 colours.
      props.paletteColours = chunkLength / 3;
      break;
    }
    // The sum is widened to 64 bits because a length near UINT32_MAX plus the 4 CRC bytes would
    // wrap to a small skip. A chunk running past the end stops the search but keeps the properties
    // already read.
    if (uint64_t(chunkLength) + 4 > reader.remaining()) break;
    reader.skip(size_t(chunkLength) + 4);
  }
  return props;
}

bool startsWith(std::span<const uint8_t> bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && asText(bytes.first(magic.size())) == magic;
}

// Every length of a picture block is a 32-bit field.
bool fitsLength(uint64_t size) {
  return size <= UINT32_MAX;
}

void appendText(std::vector<uint8_t>& out, std::string_view text) {
  appendBe32(out, uint32_t(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

ImageProperties imagePropertiesOf(std::span<const uint8_t> image) {
  if (image.size() < 8) return {};
  if (startsWith(image, "\xFF\xD8\xFF")) return jpegProperties(image);
  if (startsWith(image, kPngSignature)) return pngProperties(image);
  return {};
}

EngineResult<PictureBlockHead> decodePictureBlockHead(std::span<const uint8_t> bytes) {
  ByteReader reader(bytes);
  PictureBlockHead head;
  head.type = reader.u32be();
  head.mime = reader.bytes(reader.u32be());
  head.description = reader.bytes(reader.u32be());
  reader.skip(16);  // width, height, depth, palette: recomputed from the image on save
  head.dataSize = reader.u32be();
  if (!reader.ok()) return fail(EngineError::notAPicture());
  // This equals 32 plus the lengths of the MIME text and description.
  head.dataOffset = reader.position();
  return head;
}

EngineResult<Picture> pictureOf(const PictureBlockHead& head, std::vector<uint8_t> data) {
  // The block stores the type in 32 bits but the model in 8; a plain cast would turn 259 into 3, a
  // front cover.
  if (head.type > 255) return fail(EngineError::notAPicture());
  Picture picture;
  picture.picType = uint8_t(head.type);
  if (!head.mime.empty()) {
    // MIME texts are meant to be ASCII; other bytes are taken as Latin-1 rather than refused.
    auto text = utf8FromBytes(head.mime);
    picture.mime = MimeType::fromText(text ? *text : latin1ToUtf8(head.mime));
  }
  if (!head.description.empty()) {
    // Unlike the MIME text, a description that is not valid UTF-8 fails the whole picture.
    TRY_ASSIGN(std::string text, utf8FromBytes(head.description));
    picture.description = std::move(text);
  }
  picture.data = std::move(data);
  return picture;
}

EngineResult<Picture> decodePictureBlock(std::span<const uint8_t> body) {
  TRY_ASSIGN(PictureBlockHead head, decodePictureBlockHead(body));
  // The head was read from this body, so the offset cannot exceed its size and the subtraction
  // cannot wrap. Bytes left over after the data are ignored.
  if (head.dataSize > body.size() - head.dataOffset) return fail(EngineError::notAPicture());
  auto data = body.subspan(head.dataOffset, head.dataSize);
  return pictureOf(head, byte_blocks::copyOf(data));
}

EngineResult<std::vector<uint8_t>> encodePictureBlock(const Picture& picture) {
  std::string_view description = picture.description ? *picture.description : std::string_view();
  // These checks must come before the casts to uint32_t below, which would silently cut a larger
  // size.
  if (!fitsLength(picture.mime.text().size()) || !fitsLength(description.size()) ||
      !fitsLength(picture.data.size())) {
    return fail(EngineError::tooMuchData());
  }
  std::vector<uint8_t> out;
  out.reserve(32 + picture.mime.text().size() + description.size() + picture.data.size());
  appendBe32(out, picture.picType);
  appendText(out, picture.mime.text());
  appendText(out, description);
  ImageProperties props = imagePropertiesOf(picture.data);
  appendBe32(out, props.width);
  appendBe32(out, props.height);
  appendBe32(out, props.colourDepth);
  appendBe32(out, props.paletteColours);
  appendBe32(out, uint32_t(picture.data.size()));
  out.insert(out.end(), picture.data.begin(), picture.data.end());
  return out;
}

}  // namespace tagsmith
