#include <algorithm>
#include <array>
#include <charconv>
#include <string>

#include "engine/base/ascii.hpp"
#include "engine/base/byte_reader.hpp"
#include "engine/base/endian.hpp"
#include "engine/id3v2/chapters.hpp"
#include "engine/id3v2/comment_frame.hpp"
#include "engine/id3v2/frame_ids.hpp"
#include "engine/id3v2/frame_reader.hpp"
#include "engine/id3v2/frame_text.hpp"
#include "engine/id3v2/frame_writer.hpp"
#include "engine/id3v2/id3v2.hpp"
#include "engine/id3v2/item_storage.hpp"
#include "engine/id3v2/messages.hpp"
#include "engine/id3v2/number_pairs.hpp"
#include "engine/id3v2/tag_body.hpp"
#include "engine/io/byte_blocks.hpp"
#include "engine/model/genres.hpp"
#include "engine/model/item_keys.hpp"

namespace tagsmith::id3v2 {
namespace {

struct PictureFormat {
  std::string_view format;
  MimeKind mime;
};

// The three-letter image formats of version 2.2 picture frames.
constexpr std::array<PictureFormat, 4> kPictureFormats = {{
    {"JPG", MimeKind::Jpeg},
    {"PNG", MimeKind::Png},
    {"GIF", MimeKind::Gif},
    {"BMP", MimeKind::Bmp},
}};

struct GenreCode {
  std::string_view code;
  std::string_view genre;
};

constexpr std::array<GenreCode, 2> kGenreCodes = {{{"RX", "Remix"}, {"CR", "Cover"}}};

// A TCON token: a genre number (below 192, at most three digits, perhaps after "+"), RX or CR,
// each perhaps in parentheses; any other token stays as it is.
std::string genreOf(std::string_view token) {
  std::string_view inner = token;
  if (inner.size() >= 2 && inner.front() == '(' && inner.back() == ')') {
    inner = inner.substr(1, inner.size() - 2);
  }
  for (const GenreCode& code : kGenreCodes) {
    if (inner == code.code) return std::string(code.genre);
  }
  std::string_view digits = inner.starts_with('+') ? inner.substr(1) : inner;
  size_t index = 0;
  if (digits.size() <= 3 && isAsciiDigits(digits)) {
    std::from_chars(digits.data(), digits.data() + digits.size(), index);
    auto genres = id3v1Genres();
    if (index < genres.size()) return std::string(genres[index]);
  }
  return std::string(token);
}

// The date parts of version 2.3, which version 2.4 holds in TDRC alone.
struct DateParts {
  std::optional<size_t> yearItem;
  std::string dayMonth;  // DDMM
  std::string time;      // HHMM
};

class TagReader {
 public:
  TagReader(uint8_t major, InflateBudget& budget) : major_(major), budget_(budget) {}

  EngineResult<void> add(Frame&& frame);
  GenericTag finish();

 private:
  void addText(const ItemKey& key, std::vector<std::string> values) {
    for (std::string& value : values) tag_.push(TagItem::makeText(key, std::move(value)));
  }
  void addRaw(std::string id, std::vector<uint8_t> body,
              const std::optional<Encryption>& encryption) {
    TagItem item;
    item.key = ItemKey::customKey(std::move(id));
    item.kind = ValueKind::Binary;
    item.binary = std::move(body);
    item.formatData = frameStorage(encryption);
    tag_.push(std::move(item));
  }

  EngineResult<void> addTextFrame(const std::string& id, std::span<const uint8_t> body);
  EngineResult<void> addUserText(std::span<const uint8_t> body);
  EngineResult<void> addComment(std::span<const uint8_t> body);
  EngineResult<void> addPicture(std::span<const uint8_t> body, bool v22Layout);

  uint8_t major_;
  InflateBudget& budget_;
  GenericTag tag_{TagFormat::Id3v2};
  DateParts date_;
};

EngineResult<void> TagReader::add(Frame&& frame) {
  std::string id = frame.id;
  bool v22Picture = frame.idVersion == 2 && id == "PIC";
  if (frame.idVersion == 2) {
    auto renamed = v23IdOfV22(id);
    if (!renamed) return {};
    id = std::string(*renamed);
  }
  auto renamed = v24IdOfV23(id);
  if (!renamed) return {};
  id = std::string(*renamed);

  if (frame.encryption) {
    // Nothing could decrypt a frame with a reserved method symbol, and a version 2.4 frame
    // cannot state a length this large: neither could be written back.
    if (isMethodSymbol(frame.encryption->method) && frame.encryption->dataLength <= kMaxSynchsafe) {
      std::optional<Encryption> encryption = frame.encryption;
      addRaw(std::move(id), std::move(frame).takeBody(), encryption);
    }
    return {};
  }
  if (id == "APIC") return addPicture(frame.body(), v22Picture);
  if (id == "TXXX") return addUserText(frame.body());
  if (id == "COMM") return addComment(frame.body());
  if (id.starts_with('T')) return addTextFrame(id, frame.body());
  if (major_ == 3 && isChapterFrame(id)) {
    TRY_ASSIGN(std::vector<uint8_t> converted, chapterBodyForV24(id, frame.body(), budget_));
    frame.setBody(std::move(converted));
  }
  addRaw(std::move(id), std::move(frame).takeBody(), std::nullopt);
  return {};
}

EngineResult<void> TagReader::addTextFrame(const std::string& id, std::span<const uint8_t> body) {
  ByteReader reader(body);
  TRY_ASSIGN(TextEncoding encoding, readEncoding(reader));
  std::optional<ByteOrder> order;
  TRY_ASSIGN(std::vector<std::string> values, decodeValues(reader.rest(), encoding, order));

  if (const NumberPairFrame* pairFrame = numberPairFrameWithId(id)) {
    NumberPair pair = splitPairFrameValues(values);
    auto push = [this](ItemKey key, std::string_view text) {
      if (!text.empty()) tag_.push(TagItem::makeText(std::move(key), std::string(text)));
    };
    push(ItemKey::known(pairFrame->number), pair.number);
    push(ItemKey::customKey(id), pair.otherNumber);
    push(ItemKey::known(pairFrame->total), pair.total);
    return {};
  }
  if (id == "TCON") {
    for (std::string& value : values) value = genreOf(value);
    addText(ItemKey::known(ItemId::Genre), std::move(values));
    return {};
  }
  if (id == "TYER") {
    if (!date_.yearItem) date_.yearItem = tag_.items().size();
    addText(ItemKey::known(ItemId::RecordingDate), std::move(values));
    return {};
  }
  if (id == "TDAT" || id == "TIME") {
    std::string& part = id == "TDAT" ? date_.dayMonth : date_.time;
    if (part.empty()) part = values[0];
    return {};
  }
  addText(itemIdOf(TagFormat::Id3v2, id), std::move(values));
  return {};
}

EngineResult<void> TagReader::addUserText(std::span<const uint8_t> body) {
  ByteReader reader(body);
  TRY_ASSIGN(TextEncoding encoding, readEncoding(reader));
  std::optional<ByteOrder> order;
  TRY_ASSIGN(std::string description, readTerminated(reader, encoding, order));
  TRY_ASSIGN(std::vector<std::string> values, decodeValues(reader.rest(), encoding, order));

  // Only identifiers that live in TXXX frames are named by a description; one that names a
  // frame ("TIT2") stays a user text so that a save does not turn it into that frame.
  ItemKey key = itemIdOf(TagFormat::Id3v2, description);
  std::optional<std::string_view> stored;
  if (key.id) stored = storageKeyOf(*key.id, TagFormat::Id3v2);
  bool namesUserText = stored && !isFrameId(*stored);
  if (namesUserText) {
    addText(key, std::move(values));
    return {};
  }
  for (std::string& value : values) {
    TagItem item = TagItem::makeText(ItemKey::customKey(description), std::move(value));
    item.formatData = userTextStorage();
    tag_.push(std::move(item));
  }
  return {};
}

EngineResult<void> TagReader::addComment(std::span<const uint8_t> body) {
  TRY_ASSIGN(CommentFields fields, decodeComment(body));
  std::vector<uint8_t> storage;
  if (!fields.description.empty()) storage = commentStorage(body);
  for (std::string& value : fields.values) {
    TagItem item = TagItem::makeText(ItemKey::known(ItemId::Comment), std::move(value));
    if (fields.language) item.language = *fields.language;
    item.description = fields.description;
    item.formatData = storage;
    tag_.push(std::move(item));
  }
  return {};
}

// The fields of a picture frame in front of its data: all of the picture but the data.
EngineResult<Picture> readPictureFields(ByteReader& reader, bool v22Layout) {
  TRY_ASSIGN(TextEncoding encoding, readEncoding(reader));
  Picture picture;
  if (v22Layout) {
    std::string_view format = reader.text(3);
    if (!reader.ok()) return fail(EngineError::id3v2(message::kFrameTooShort));
    auto known = std::find_if(
        kPictureFormats.begin(), kPictureFormats.end(),
        [&](const PictureFormat& f) { return equalsIgnoreAsciiCase(f.format, format); });
    if (known == kPictureFormats.end()) {
      return fail(message::unexpectedPictureFormat(latin1ToUtf8(asBytes(format))));
    }
    picture.mime = MimeType::known(known->mime);
  } else {
    std::optional<ByteOrder> latin1;
    TRY_ASSIGN(std::string mime, readTerminated(reader, TextEncoding::Latin1, latin1));
    if (!mime.empty()) picture.mime = MimeType::fromText(mime);
  }
  picture.picType = reader.u8();
  if (!reader.ok()) return fail(EngineError::id3v2(message::kFrameTooShort));
  std::optional<ByteOrder> order;
  TRY_ASSIGN(std::string description, readTerminated(reader, encoding, order));
  if (!description.empty()) picture.description = std::move(description);
  return picture;
}

EngineResult<void> TagReader::addPicture(std::span<const uint8_t> body, bool v22Layout) {
  ByteReader reader(body);
  TRY_ASSIGN(Picture picture, readPictureFields(reader, v22Layout));
  picture.data = byte_blocks::copyOf(reader.rest());
  tag_.pictures().push_back(std::move(picture));
  return {};
}

GenericTag TagReader::finish() {
  if (date_.yearItem && date_.dayMonth.size() == 4 && isAsciiDigits(date_.dayMonth)) {
    std::string& date = tag_.items()[*date_.yearItem].text;
    if (date.size() == 4 && isAsciiDigits(date)) {
      std::string_view dayMonth = date_.dayMonth;
      date.append("-").append(dayMonth.substr(2, 2)).append("-").append(dayMonth.substr(0, 2));
      if (date_.time.size() == 4 && isAsciiDigits(date_.time)) {
        std::string_view time = date_.time;
        date.append("T").append(time.substr(0, 2)).append(":").append(time.substr(2, 2));
      }
    }
  }
  return std::move(tag_);
}

// A large picture is read straight into its own block instead of with the rest of the tag and
// then copied out of it. This takes the first APIC frame of a plain tag when nothing before it
// needs more than its header to be stepped over; anything else is read whole.
constexpr uint64_t kStraightPictureFrom = uint64_t(16) << 10;
// The picture's fields (encoding, type, MIME type, description) are looked for in this much of
// its body.
constexpr uint64_t kPictureFieldBytes = 1024;

// Where an APIC frame's data lies in a tag, relative to the tag's start.
struct StraightPicture {
  uint64_t frameStart = 0;  // its header
  uint64_t dataStart = 0;
  uint64_t dataEnd = 0;     // the end of the frame
  uint32_t fieldBytes = 0;  // the frame's body without the data
};

// The frame list of a tag in a stream, read a frame header at a time.
class StreamFrameBytes final : public FrameBytes {
 public:
  StreamFrameBytes(Stream& stream, uint64_t offset, uint64_t size)
      : stream_(stream), offset_(offset), size_(size) {}

  uint64_t size() const override { return size_; }
  EngineResult<std::span<const uint8_t>> at(uint64_t offset, size_t count) override {
    if (offset >= size_) return std::span<const uint8_t>();
    const size_t fetched = size_t(std::min<uint64_t>({count, size_ - offset, buffer_.size()}));
    std::span<uint8_t> out = std::span(buffer_).first(fetched);
    TRY(stream_.readExactAt(offset_ + offset, out));
    return std::span<const uint8_t>(out);
  }

 private:
  Stream& stream_;
  uint64_t offset_;
  uint64_t size_;
  std::array<uint8_t, kMaxFrameHeaderSize> buffer_{};
};

// Steps over the frames in front of the first APIC frame, reading their headers only, and finds
// that frame's data. Nothing when the tag is not one this applies to, so that it is read whole and
// decoded as always: a frame size guessed at could be guessed otherwise once the picture's data is
// taken out.
EngineResult<std::optional<StraightPicture>> findStraightPicture(Stream& stream, uint64_t offset,
                                                                 const Header& header) {
  std::optional<StraightPicture> none;
  if (header.major < 3 || (header.flags & (kTagUnsynchronised | kTagExtendedHeader)) != 0) {
    return none;
  }
  StreamFrameBytes bytes(stream, offset + kHeaderSize, header.bodySize);
  FrameWalker walker(bytes, header.major);
  FrameHeader frame;
  while (true) {
    TRY_ASSIGN(bool found, walker.next(frame));
    if (!found || !frame.sizeAsStored) return none;
    if (frame.id() != "APIC") continue;
    const uint8_t formatFlags = header.major == 3 ? kV23FormatFlags : kV24FormatFlags;
    if (frame.size < kStraightPictureFrom || (frame.formatFlags & formatFlags) != 0) return none;
    const uint64_t bodyStart = kHeaderSize + frame.bodyStart;
    TRY_ASSIGN(std::vector<uint8_t> head,
               stream.readVectorAt(offset + bodyStart, std::min(frame.size, kPictureFieldBytes)));
    ByteReader reader(head);
    // Fields that fail to read, or run past what was looked at, are left to the whole tag.
    if (!readPictureFields(reader, false)) return none;
    return std::optional<StraightPicture>(
        StraightPicture{kHeaderSize + frame.start, bodyStart + reader.position(),
                        bodyStart + frame.size, uint32_t(reader.position())});
  }
}

// The tag without the picture's data, its frame and tag sizes set to match, decoded; then the
// data read straight into the picture. Nothing where that tag does not decode.
EngineResult<std::optional<GenericTag>> readWithStraightPicture(Stream& stream, uint64_t offset,
                                                                const Header& header,
                                                                const StraightPicture& picture) {
  const uint64_t dataLength = picture.dataEnd - picture.dataStart;
  const uint64_t total = header.totalSize();
  // Both reads below fill it whole, or it is dropped.
  std::vector<uint8_t> rest = byte_blocks::forOverwrite(size_t(total - dataLength));
  std::span<uint8_t> out(rest);
  TRY(stream.readExactAt(offset, out.first(size_t(picture.dataStart))));
  TRY(stream.readExactAt(offset + picture.dataEnd, out.subspan(size_t(picture.dataStart))));
  storeSynchsafe32(out.subspan<6, 4>(), uint32_t(header.bodySize - dataLength));
  auto frameSize = out.subspan(size_t(picture.frameStart) + 4).first<4>();
  if (header.major == 4) {
    storeSynchsafe32(frameSize, picture.fieldBytes);
  } else {
    storeBe32(frameSize, picture.fieldBytes);
  }
  auto tag = decode(rest);
  byte_blocks::keep(rest);
  // The first picture is the frame's: nothing in front of it was an APIC frame.
  if (!tag || tag->pictures().empty() || !tag->pictures().front().data.empty()) {
    return std::optional<GenericTag>();
  }
  TRY_ASSIGN(tag->pictures().front().data,
             stream.readBlockAt(offset + picture.dataStart, dataLength));
  return std::optional<GenericTag>(std::move(tag).value());
}

EngineResult<std::optional<GenericTag>> readWithStraightPicture(Stream& stream, uint64_t offset,
                                                                uint64_t available) {
  TRY_ASSIGN(std::vector<uint8_t> head, stream.readVectorAt(offset, kHeaderSize));
  TRY_ASSIGN(std::optional<Header> header, parseHeader(head));
  if (!header || header->totalSize() > available) return std::optional<GenericTag>();
  TRY_ASSIGN(std::optional<StraightPicture> picture, findStraightPicture(stream, offset, *header));
  if (!picture) return std::optional<GenericTag>();
  return readWithStraightPicture(stream, offset, *header, *picture);
}

}  // namespace

EngineResult<GenericTag> readTag(Stream& stream, uint64_t offset, uint64_t available) {
  // Whatever the picture's way does not take, a failure included, is read whole, so that every
  // tag decodes, or fails, exactly as it always has.
  if (available >= kStraightPictureFrom) {
    auto straight = readWithStraightPicture(stream, offset, available);
    if (straight && *straight) return std::move(**straight);
  }
  TRY_ASSIGN(std::vector<uint8_t> bytes, stream.readBlockAt(offset, available));
  auto tag = decode(bytes);
  byte_blocks::keep(bytes);
  return tag;
}

EngineResult<GenericTag> decode(std::span<const uint8_t> tag) {
  TRY_ASSIGN(std::optional<Header> header, parseHeader(tag));
  if (!header) return fail(EngineError::fakeTag());
  if (header->totalSize() > tag.size()) return fail(EngineError::sizeMismatch());
  TRY_ASSIGN(FrameArea area, FrameArea::of(*header, tag.subspan(kHeaderSize, header->bodySize)));
  bool allUnsynchronised = header->major == 4 && (header->flags & kTagUnsynchronised) != 0;
  InflateBudget budget;
  TRY_ASSIGN(std::vector<Frame> frames,
             readFrames(area.bytes(), header->major, allUnsynchronised, budget));

  TagReader reader(header->major, budget);
  for (Frame& frame : frames) TRY(reader.add(std::move(frame)));
  return reader.finish();
}

}  // namespace tagsmith::id3v2
